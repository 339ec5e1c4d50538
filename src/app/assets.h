#pragma once

#include <array>

namespace tarnwick {

// Piece-set ids in menu order; each names assets/pieces/<id>/ with wK.svg ... bP.svg.
inline constexpr std::array<const char*, 10> PIECE_SETS{
    "cburnett", "merida", "alpha", "leipzig",      "chessmonk",
    "kosal",    "maya",   "pirat", "freestaunton", "kilfiger",
};
inline constexpr const char* DEFAULT_PIECE_SET = "cburnett";

struct BoardTheme {
    const char* id;
    const char* light; // light-square colour
    const char* dark;  // dark-square colour
};

// In menu order; the caption is the message "board_theme_" + id.
inline constexpr std::array<BoardTheme, 6> BOARD_THEMES{{
    {"green", "#ebecd0", "#739552"},
    {"brown", "#f0d9b5", "#b58863"},
    {"blue", "#dee3e6", "#8ca2ad"},
    {"gray", "#e8e8e8", "#9e9e9e"},
    {"purple", "#e8e0f0", "#9e8cb8"},
    {"coral", "#fbe6d4", "#d08a5a"},
}};
inline constexpr const char* DEFAULT_BOARD_THEME = "blue";

inline constexpr std::array<const char*, 1> SOUND_SETS{"digital"};
inline constexpr const char* DEFAULT_SOUND_SET = "digital";
inline constexpr const char* SOUND_OFF = "off";
// The menu's choices, captioned by the message "sound_" + choice.
inline constexpr std::array<const char*, 2> SOUND_CHOICES{SOUND_OFF, "digital"};

} // namespace tarnwick
