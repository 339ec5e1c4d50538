#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarnwick {

// A PGN file's text, or the system's reason it could not be read.
struct PgnFileText {
    QString text;
    std::optional<QString> error;
};

// Reads a whole PGN file. UTF-8 (with or without a byte-order mark) is read as such; bytes
// that are not valid UTF-8 mean an older database, read as Windows-1252.
PgnFileText read_pgn_file(const QString& path);

// The decoding read_pgn_file applies.
QString decode_pgn_bytes(const QByteArray& bytes);

} // namespace tarnwick
