#pragma once

#include "chess/position.h"

#include <QPointF>
#include <optional>
#include <utility>

namespace tarnwick::gui {

// One move sliding across the board, forward or back.
struct MoveAnimation {
    chess::Piece piece; // the piece that travels
    chess::Square from = 0;
    chess::Square to = 0;
    // Castling: the rook's start and end squares on the path.
    std::optional<std::pair<chess::Square, chess::Square>> rook;
    chess::Square captured_square = 0;
    std::optional<chess::Piece> captured_piece;
    bool fade_in = false; // the captured piece reappears (stepping back)
    double start = 0.0;   // monotonic seconds
    double duration = 0.0;
};

// A dropped piece flying back to the square it came from.
struct DragReturn {
    chess::Piece piece;
    chess::Square origin = 0;
    QPointF from_pos; // the canvas point where it was let go
    double start = 0.0;
    double duration = 0.0;
};

// Seconds on a clock that never goes back.
double monotonic_seconds();

// 1 - (1 - progress)^3 for the part of `duration` that has passed since `start`.
double eased_progress(double start, double duration, double now);

// The animation of `move` on a board showing `shown`: after the move when `forward`, before
// it otherwise. Absent when there is nothing to slide.
std::optional<MoveAnimation> make_move_animation(const chess::Position& shown, chess::Move move,
                                                 bool forward, double now);

} // namespace tarnwick::gui
