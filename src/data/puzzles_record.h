#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarnwick {

// One puzzle as stored in a collection file or in the favourites.
struct PuzzleRecord {
    QString id;
    QString fen;
    QStringList moves; // the full line in UCI notation
    std::optional<qint64> rating;
    QStringList themes;
    bool opponent_first = false;
    // False when the import found that the line does not play from the FEN; such a
    // puzzle keeps its place in the collection but is passed over when solving.
    bool playable = true;
    std::optional<QString> source_id; // favourites only

    nlohmann::ordered_json to_json() const;
    // The compact one-line form of collection and favourites files (no line feed).
    std::string to_json_line() const;
    // Lenient: missing fields or fields of the wrong type take their empty values, so a
    // damaged record still shows (and then fails in the session with a clear message).
    static std::optional<PuzzleRecord> from_json(const nlohmann::ordered_json& value);

    bool operator==(const PuzzleRecord&) const = default;
};

// Identifies a puzzle across collections: its id, else "FEN|moves"; empty when neither.
QString puzzle_key(const PuzzleRecord& puzzle);

// A collection as listed in index.json or made in memory for the built-in sample and the
// favourites.
struct CollectionDescriptor {
    QString id;
    QString name;
    QString file;
    QString format;
    std::optional<qint64> count;
    QString source;
    bool builtin = false;
    bool favorite = false;
    bool hidden = false;

    nlohmann::ordered_json to_json() const;
    static std::optional<CollectionDescriptor> from_json(const nlohmann::ordered_json& value);

    bool operator==(const CollectionDescriptor&) const = default;
};

// Dumps in the store's form: UTF-8 kept as it is, bad bytes replaced rather than thrown on.
std::string dump_compact(const nlohmann::ordered_json& value);
std::string dump_indented(const nlohmann::ordered_json& value);

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::PuzzleRecord)
Q_DECLARE_METATYPE(tarnwick::CollectionDescriptor)
