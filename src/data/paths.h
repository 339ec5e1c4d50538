#pragma once

#include <QString>

namespace tarnwick {

inline constexpr const char* PROFILE_FILE_NAME = "profile.json";
inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";

// The per-user data directory; read from the environment on each call so that a test can
// point HOME elsewhere. Never created here: writers call ensure_data_dir() first.
QString data_dir();
QString ensure_data_dir();
// Makes the folder and its parents and leaves it the owner's alone (0700); false when it
// cannot be made.
bool ensure_private_dir(const QString& dir);
QString profile_file();
QString settings_file();

} // namespace tarnwick
