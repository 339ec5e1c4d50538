#pragma once

#include <array>

namespace tarnwick::cli {

// The commands that need Qt Gui or Qt Network. They live in a helper program that
// tarnwick-cli starts for them, so that every other command starts with Qt Core alone; the
// texts are here so that tarnwick-cli lists them without starting the helper.
struct CommandText {
    const char* name;
    const char* usage;
    const char* summary;
};

inline constexpr CommandText RECOGNIZE{"recognize", "recognize IMAGE",
                                       "read the position from a board screenshot"};
inline constexpr CommandText CHECK_UPDATE{
    "check-update", "check-update [--quick] [--current V] [--key K] [--manifest URL]",
    "look for a newer release in the update manifests"};
inline constexpr CommandText DOWNLOAD_UPDATE{"download-update",
                                             "download-update URL VERSION SHA256 [--dir DIR]",
                                             "fetch, verify and unpack an update installer"};

inline constexpr std::array HELPER_COMMANDS{RECOGNIZE, CHECK_UPDATE, DOWNLOAD_UPDATE};

// The helper's file name; it sits beside tarnwick-cli, or in the installation's private
// library folder.
inline constexpr const char* HELPER_PROGRAM = "tarnwick-cli-helper";

} // namespace tarnwick::cli
