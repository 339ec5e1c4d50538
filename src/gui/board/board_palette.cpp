/*
 * Looks up the colours for the canvas and the squares by name, and checks board and piece set
 * names against their tables. Comparisons are exact, so a different letter case counts as unknown.
 */
#include "gui/board/board_palette.h"

#include "app/assets.h"

namespace tarnwick::gui {

const CanvasPalette& canvas_palette(const QString& theme) {
    // Both palettes are built on the first call and live until the program ends, so the returned
    // reference stays valid.
    static const CanvasPalette light{QColor(255, 255, 255, 140), QColor("#4a4a4a"),
                                     QColor("#ffffff"), QColor("#2b2f34"), QColor(0, 0, 0, 89)};
    static const CanvasPalette dark{QColor(255, 255, 255, 13), QColor("#cfcfcf"), QColor("#eef0f2"),
                                    QColor("#0f1114"), QColor(255, 255, 255, 89)};
    return theme == QLatin1String("dark") ? dark : light;
}

SquareColors square_colors(const QString& board_theme) {
    // The first entry covers a table without the default id. The loop goes on past the default
    // entry because a later one may still match.
    const BoardTheme* fallback = &BOARD_THEMES.front();
    for (const BoardTheme& theme : BOARD_THEMES) {
        if (board_theme == QLatin1String(theme.id)) {
            return {QColor(theme.light), QColor(theme.dark)};
        }
        if (QLatin1String(theme.id) == QLatin1String(DEFAULT_BOARD_THEME)) {
            fallback = &theme;
        }
    }
    return {QColor(fallback->light), QColor(fallback->dark)};
}

bool is_board_theme(const QString& name) {
    // A name refused here is one for which square_colors falls back.
    for (const BoardTheme& theme : BOARD_THEMES) {
        if (name == QLatin1String(theme.id)) {
            return true;
        }
    }
    return false;
}

bool is_piece_set(const QString& name) {
    for (const char* set : PIECE_SETS) {
        if (name == QLatin1String(set)) {
            return true;
        }
    }
    return false;
}

} // namespace tarnwick::gui
