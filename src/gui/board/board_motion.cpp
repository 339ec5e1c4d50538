/*
 * Supplies the clock, the easing curve and the description of a sliding move. make_move_animation
 * compares the board before the move with the one shown, because captures, en passant and castling
 * can only be recognised before it. Nothing is drawn or timed here; the result carries its own
 * start and duration.
 */
#include "gui/board/board_motion.h"

#include "gui/board/board_constants.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>

namespace tarnwick::gui {

double monotonic_seconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.nsecsElapsed() / 1e9;
}

double eased_progress(double start, double duration, double now) {
    // A duration of zero or less counts as finished. Halfway through, rest is 0.5 and the result
    // 0.875.
    const double progress = duration > 0 ? std::clamp((now - start) / duration, 0.0, 1.0) : 1.0;
    const double rest = 1.0 - progress;
    return 1.0 - rest * rest * rest;
}

std::optional<MoveAnimation> make_move_animation(const chess::Position& shown, chess::Move move,
                                                 bool forward, double now) {
    chess::Position before = shown;
    std::optional<chess::Piece> piece;
    if (forward) {
        // pop takes back whatever was played last, so a forward call needs `move` to be the last
        // move in `shown`.
        if (!before.pop()) {
            return std::nullopt;
        }
        // Read after the move, so a promotion slides the new piece; stepping back reads the pawn
        // instead.
        piece = shown.piece_at(move.to);
    } else {
        if (!shown.is_legal(move)) {
            return std::nullopt;
        }
        piece = shown.piece_at(move.from);
    }
    if (!piece) {
        return std::nullopt;
    }

    MoveAnimation animation;
    animation.piece = *piece;
    animation.captured_square = move.to;
    if (before.is_en_passant(move)) {
        // The pawn taken en passant stands beside the mover: e5 to d6 captures on d5.
        animation.captured_square =
            chess::make_square(chess::square_file(move.to), chess::square_rank(move.from));
    }
    animation.captured_piece = before.piece_at(animation.captured_square);
    const auto mover = before.piece_at(move.from);
    const int file_step = chess::square_file(move.to) - chess::square_file(move.from);
    // A king moving two files is castling: e1 to g1 takes the rook from h1 to f1, e1 to c1 from a1
    // to d1.
    if (mover && mover->type == chess::KING && std::abs(file_step) == 2) {
        const int rank = chess::square_rank(move.from);
        const chess::Square rook_from = chess::make_square(file_step > 0 ? 7 : 0, rank);
        const chess::Square rook_to = chess::make_square(file_step > 0 ? 5 : 3, rank);
        animation.rook = forward ? std::pair{rook_from, rook_to} : std::pair{rook_to, rook_from};
    }
    animation.from = forward ? move.from : move.to;
    animation.to = forward ? move.to : move.from;
    animation.fade_in = !forward;
    animation.start = now;
    animation.duration = ANIMATION_MS / 1000.0;
    return animation;
}

} // namespace tarnwick::gui
