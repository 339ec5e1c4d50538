#pragma once

#include <QColor>
#include <QString>

namespace tarnwick::gui {

// The colours the canvas paints with around the squares.
struct CanvasPalette {
    QColor margin;      // wash over the whole canvas, under the board
    QColor coord;       // coordinate letters and digits
    QColor eval_light;  // White's share of the evaluation bar
    QColor eval_dark;   // the bar's track
    QColor eval_border; // the bar's outline; its notch uses it at alpha 70
};

// The dark set for "dark", the light set for any other name.
const CanvasPalette& canvas_palette(const QString& theme);

struct SquareColors {
    QColor light;
    QColor dark;
};

// The squares of a board colour scheme; the default scheme for an unknown name.
SquareColors square_colors(const QString& board_theme);
bool is_board_theme(const QString& name);
bool is_piece_set(const QString& name);

} // namespace tarnwick::gui
