#pragma once

#include "core/engine/uci_engine.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarnwick::engine {

// Searches kept from earlier reviews, so that a position reached again (an opening played in
// many games) is not searched again. One cache serves one engine at one depth: its owner
// binds those, the analyzer asks by position only.
class SearchCache {
public:
    virtual ~SearchCache() = default;
    virtual std::optional<SearchResult> find(const QString& fen) = 0;
    virtual void store(const QString& fen, const SearchResult& result) = 0;
};

// The part of a FEN that decides a search: placement, side to move, castling and en passant.
// The move counters are left out, so a position reached by another move order counts as
// the same one.
QString search_cache_position(const QString& fen);

// A search as stored bytes and back; absent for bytes that do not read.
QByteArray encode_search(const SearchResult& result);
std::optional<SearchResult> decode_search(const QByteArray& bytes);

} // namespace tarnwick::engine
