#pragma once

#include "core/engine/uci_engine.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarnwick::engine {

// Searches kept from earlier reviews, so that a stretch of positions met again (an opening
// played in many games) is not searched again. A search is asked for by its context
// (search_contexts: the positions from its run's start up to it), so what the cache gives is
// exactly what the engine would. One cache serves one engine at one depth: its owner binds
// those.
class SearchCache {
public:
    virtual ~SearchCache() = default;
    virtual std::optional<SearchResult> find(const QString& context) = 0;
    virtual void store(const QString& context, const SearchResult& result) = 0;
};

// A search as stored bytes and back; absent for bytes that do not read.
QByteArray encode_search(const SearchResult& result);
std::optional<SearchResult> decode_search(const QByteArray& bytes);

} // namespace tarnwick::engine
