/*
 * Turns a search into compact JSON bytes and back. Both directions must agree on the short keys,
 * and values that may be absent are written as null or left out, which the reader treats alike.
 * Bytes of the wrong shape give an absent result instead of an exception.
 */
#include "core/engine/search_cache.h"

#include <nlohmann/json.hpp>

namespace tarnwick::engine {

namespace {

using Json = nlohmann::json;

template <class T> Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// A missing key and a null both read as absent, but a value of the wrong type throws, which
// decode_search catches.
template <class T> std::optional<T> optional_from(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    return it->get<T>();
}

} // namespace

QByteArray encode_search(const SearchResult& result) {
    Json lines = Json::array();
    for (const auto& [number, line] : result.lines) {
        Json pv = Json::array();
        for (const QString& move : line.pv) {
            pv.push_back(move.toStdString());
        }
        Json entry{{"n", number},
                   {"depth", optional_json(line.depth)},
                   {"white", line.white_to_move},
                   {"pv", pv}};
        // A line without a score gets neither key, and that is how the reader tells it from a line
        // whose score is present.
        if (line.score) {
            entry["cp"] = optional_json(line.score->cp);
            entry["mate"] = optional_json(line.score->mate);
        }
        lines.push_back(entry);
    }
    const Json json{{"lines", lines},
                    {"best", result.best_move ? Json(result.best_move->toStdString()) : Json()},
                    {"ms", result.engine_time_ms}};
    return QByteArray::fromStdString(json.dump());
}

std::optional<SearchResult> decode_search(const QByteArray& bytes) {
    // With exceptions turned off, unreadable text parses to a discarded value, which is not an
    // object and so fails the next check.
    const Json json = Json::parse(bytes.toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains("lines") || !json["lines"].is_array()) {
        return std::nullopt;
    }
    try {
        SearchResult result;
        for (const Json& entry : json["lines"]) {
            InfoReport line;
            line.multipv = entry.at("n").get<int>();
            line.depth = optional_from<int>(entry, "depth");
            line.white_to_move = entry.value("white", true);
            for (const Json& move : entry.at("pv")) {
                line.pv.append(QString::fromStdString(move.get<std::string>()));
            }
            if (entry.contains("cp") || entry.contains("mate")) {
                // The last two fields of the score are not stored, so they come back false
                // whatever they were.
                line.score = UciScore{optional_from<int>(entry, "cp"),
                                      optional_from<int>(entry, "mate"), false, false};
            }
            // Filed under its stored number, the map key at encoding; if a number occurs twice,
            // the later entry replaces the earlier.
            result.lines[*line.multipv] = line;
        }
        if (const auto best = optional_from<std::string>(json, "best")) {
            result.best_move = QString::fromStdString(*best);
        }
        result.engine_time_ms = json.value("ms", qint64(0));
        return result;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

} // namespace tarnwick::engine
