#pragma once

#include <QString>
#include <optional>

namespace tarnwick::update {

// Starts the installer at `path` as a process of its own, without arguments and without
// waiting for it; it inherits none of this program's open files. Answers the system's
// error text when it could not be started.
std::optional<QString> launch_installer(const QString& path);

} // namespace tarnwick::update
