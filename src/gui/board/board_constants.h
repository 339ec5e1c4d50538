#pragma once

#include "chess/types.h"

#include <QColor>
#include <array>

namespace tarnwick::gui {

// Washes and marks drawn over the squares.
inline const QColor LAST_MOVE_RGBA{246, 246, 105, 150};
inline const QColor CHECK_RGBA{224, 82, 82, 110};
inline const QColor SELECTED_RGBA{255, 214, 102, 150};
inline const QColor TARGET_RGBA{40, 40, 40, 90};
inline const QColor TARGET_HOVER_RGBA{40, 40, 40, 130};
inline const QColor HOVER_RGBA{255, 255, 255, 36};
// The thin outline of a square a picture's reader was unsure of; strong enough to be seen
// on every board scheme's light and dark squares.
inline const QColor DOUBTFUL_RGBA{214, 40, 40, 235};
inline const QColor PROMOTION_HOVER_RGBA{255, 255, 255, 60};

// A dragged piece is drawn this much larger, as if lifted off the board.
inline constexpr double DRAG_LIFT = 1.08;
inline constexpr std::array<chess::PieceType, 4> PROMOTION_CHOICES{chess::QUEEN, chess::ROOK,
                                                                   chess::BISHOP, chess::KNIGHT};
// A piece animation and a drag return, milliseconds.
inline constexpr int ANIMATION_MS = 130;
inline constexpr int FRAME_MS = 16;
// Pixels the pressed pointer must travel before a press becomes a drag.
inline constexpr int DRAG_THRESHOLD = 5;

// Free space kept above and below the evaluation row.
inline constexpr double EVAL_ROW_PADDING = 12.0;
inline constexpr double EVAL_ANIMATION_SECONDS = 0.28;

// A piece's picture is this share of its square's side, wherever a board is drawn.
inline constexpr double PIECE_SCALE = 0.88;

struct ArrowScale {
    double width;
    double opacity;
};
// One per engine line, best line first.
inline constexpr std::array<ArrowScale, 3> ARROW_SCALES{{{1.0, 1.0}, {0.78, 0.82}, {0.6, 0.68}}};

} // namespace tarnwick::gui
