#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarnwick {

// Who may read a file the program writes. Files that may hold anything of the player's
// own (settings, profile) are the owner's alone.
enum class FileAccess { usual, owner_only };

// Writes `content` to `path` through a temporary file in the same folder, flushed and
// renamed over the target, so a crash leaves either the old file or the new one.
// Returns an error text on failure; the old file is then untouched. With `owner_only`
// the temporary file is made 0600 before anything is written to it.
std::optional<QString> write_file_atomically(const QString& path, const QByteArray& content,
                                             FileAccess access = FileAccess::usual);

} // namespace tarnwick
