/*
 * Converts puzzle records and collection descriptors to JSON and back, and builds the key that
 * identifies a puzzle. Reading goes through small field helpers that check a value's type before
 * taking it, so a wrong type gives an empty value instead of an exception; only input that is not
 * a JSON object is refused. Several fields are left out when they hold their default and reading
 * puts that default back, so the two directions have to be changed together.
 */
#include "data/puzzles_record.h"

namespace tarnwick {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString text_field(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// Items that are not strings are dropped singly, so ["a", 3, "b"] gives two entries and the rest
// of the list survives.
QStringList list_field(const Json& object, const char* key) {
    QStringList out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return out;
    }
    for (const Json& item : *it) {
        if (item.is_string()) {
            out.append(QString::fromStdString(item.get_ref<const std::string&>()));
        }
    }
    return out;
}

std::optional<qint64> integer_field(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    // The JSON parser stores non-negative integers as unsigned, and is_number_integer is true for
    // those too, so this branch is for signed values such as -5; a parsed 1500 takes the next one.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        return it->get<qint64>();
    }
    // The bound is checked before the cast, since a larger number would not fit qint64. Such a
    // number counts as absent, and so does a fraction like 1500.5.
    if (it->is_number_unsigned() && it->get<quint64>() <= quint64(INT64_MAX)) {
        return qint64(it->get<quint64>());
    }
    return std::nullopt;
}

bool bool_field(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

Json string_array(const QStringList& items) {
    Json out = Json::array();
    for (const QString& item : items) {
        out.push_back(utf8(item));
    }
    return out;
}

} // namespace

Json PuzzleRecord::to_json() const {
    Json out = Json::object();
    out["id"] = utf8(id);
    out["fen"] = utf8(fen);
    out["moves"] = string_array(moves);
    // An unknown rating is written as null rather than left out; integer_field finds no integer
    // there and gives no rating back.
    out["rating"] = rating ? Json(*rating) : Json(nullptr);
    out["themes"] = string_array(themes);
    out["opponent_first"] = opponent_first;
    if (!playable) {
        out["playable"] = false;
    }
    if (source_id) {
        out["source_id"] = utf8(*source_id);
    }
    return out;
}

std::string PuzzleRecord::to_json_line() const {
    return dump_compact(to_json());
}

std::optional<PuzzleRecord> PuzzleRecord::from_json(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    PuzzleRecord record;
    record.id = text_field(value, "id");
    record.fen = text_field(value, "fen");
    record.moves = list_field(value, "moves");
    record.rating = integer_field(value, "rating");
    record.themes = list_field(value, "themes");
    record.opponent_first = bool_field(value, "opponent_first");
    const auto playable = value.find("playable");
    // Only an explicit false makes a puzzle unplayable, which matches to_json writing the field in
    // that case alone.
    record.playable = playable == value.end() || !playable->is_boolean() || playable->get<bool>();
    // Presence of the key decides: a source_id that is not a string still sets the optional, to an
    // empty text.
    if (value.contains("source_id")) {
        record.source_id = text_field(value, "source_id");
    }
    return record;
}

QString puzzle_key(const PuzzleRecord& puzzle) {
    const QString id = puzzle.id.trimmed();
    if (!id.isEmpty()) {
        return id;
    }
    // Without an id, FEN "F" and moves e2e4, e7e5 give "F|e2e4 e7e5". One of the two parts is
    // enough for a key.
    const QString fen = puzzle.fen.trimmed();
    const QString moves = puzzle.moves.join(' ');
    if (fen.isEmpty() && moves.isEmpty()) {
        return {};
    }
    return fen + '|' + moves;
}

Json CollectionDescriptor::to_json() const {
    Json out = Json::object();
    out["id"] = utf8(id);
    if (!name.isEmpty()) {
        out["name"] = utf8(name);
    }
    if (!file.isEmpty()) {
        out["file"] = utf8(file);
    }
    if (!format.isEmpty()) {
        out["format"] = utf8(format);
    }
    // Tests whether a count is known, not its value, so a count of 0 is still written.
    if (count) {
        out["count"] = *count;
    }
    if (!source.isEmpty()) {
        out["source"] = utf8(source);
    }
    if (builtin) {
        out["builtin"] = true;
    }
    if (favorite) {
        out["favorite"] = true;
    }
    if (hidden) {
        out["hidden"] = true;
    }
    return out;
}

std::optional<CollectionDescriptor> CollectionDescriptor::from_json(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    CollectionDescriptor out;
    out.id = text_field(value, "id");
    out.name = text_field(value, "name");
    out.file = text_field(value, "file");
    out.format = text_field(value, "format");
    out.count = integer_field(value, "count");
    out.source = text_field(value, "source");
    out.builtin = bool_field(value, "builtin");
    out.favorite = bool_field(value, "favorite");
    out.hidden = bool_field(value, "hidden");
    return out;
}

std::string dump_compact(const Json& value) {
    // Indent -1 keeps the output on one line, and line feeds inside strings are escaped, so one
    // record stays one line.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_indented(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace tarnwick
