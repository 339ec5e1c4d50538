#pragma once

#include "data/settings.h"

#include <QRecursiveMutex>
#include <functional>

// What the plain and the secret settings share: the file's lock and its read-modify-write.
namespace tarnwick::settings_detail {

QRecursiveMutex& file_mutex();
QString text_value(const SettingsMap& settings, const char* key);
QString known_mode(const QString& mode);
WriteResult update_settings(const std::function<void(SettingsMap&)>& change);

} // namespace tarnwick::settings_detail
