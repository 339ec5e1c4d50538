#pragma once

namespace tarnwick {

inline constexpr const char* APP_NAME = "Tarnwick";
// project(VERSION) of the build, the only place the number is written.
extern const char* const APP_VERSION;
inline constexpr const char* AUTHOR = "Vexmoor";
inline constexpr const char* GITHUB_URL = "https://github.com/vexmoor/tarnwick";
inline constexpr const char* WEBSITE_URL = "https://tarnwick.app";

} // namespace tarnwick
