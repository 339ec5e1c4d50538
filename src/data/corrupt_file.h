#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// Renames an unreadable file to "<name>.corrupt-<timestamp>" beside it, so that the next
// save does not destroy what the player may still recover by hand. The copy is made the
// owner's alone first, since an old settings file may still hold a key in plain text.
// Returns the error text when the rename fails; the caller must then not overwrite the file.
std::optional<QString> move_aside_corrupt(const QString& path);

} // namespace tarnwick
