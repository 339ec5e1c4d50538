#pragma once

namespace tarnwick {

inline constexpr const char* APP_NAME = "Tarnwick";
inline constexpr const char* APP_VERSION = "2.0.5";
inline constexpr const char* AUTHOR = "Vexmoor";
inline constexpr const char* GITHUB_URL = "https://github.com/vexmoor/tarnwick";
inline constexpr const char* WEBSITE_URL = "https://tarnwick.app";

} // namespace tarnwick
