#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarnwick {

// Writes `content` to `path` through a temporary file in the same folder, flushed and
// renamed over the target, so a crash leaves either the old file or the new one.
// Returns an error text on failure; the old file is then untouched.
std::optional<QString> write_file_atomically(const QString& path, const QByteArray& content);

} // namespace tarnwick
