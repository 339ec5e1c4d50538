#include "core/play/play_session.h"

#include <QElapsedTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarnwick::play {

double monotonic_seconds() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

PlaySession::PlaySession(chess::Color human_color_) : human_color(human_color_) {}

std::optional<QString> PlaySession::new_game(const NewGame& options) {
    std::optional<chess::Position> from_fen;
    if (options.start_fen && !options.start_fen->empty()) {
        auto parsed = chess::Position::from_fen(*options.start_fen);
        if (!parsed) {
            return QString::fromStdString(parsed.message());
        }
        from_fen = std::move(parsed.value());
    }

    if (options.human_color) {
        human_color = *options.human_color;
    }
    moves.clear();
    if (from_fen) {
        board = std::move(*from_fen);
        start_fen = options.start_fen;
    } else {
        board = chess::Position();
        start_fen.reset();
        for (const chess::Move& move : options.opening_moves) {
            if (!board.is_legal(move)) {
                break;
            }
            board.push(move);
            moves.push_back(move);
        }
    }
    opening_ply = int(moves.size());
    game_over = false;
    result_kind.reset();
    paused = false;
    if (options.time_control) {
        time_control = *options.time_control;
    }
    clock_started = false;
    reset_clock(options.now);
    return std::nullopt;
}

void PlaySession::reset_clock(std::optional<double> now) {
    if (!time_control.base) {
        clock_remaining.reset();
        clock_last.reset();
        return;
    }
    const double base = *time_control.base;
    clock_remaining = std::array<double, 2>{base, base};
    clock_last = now;
}

void PlaySession::push(chess::Move move) {
    const chess::Color mover = board.turn();
    board.push(move);
    moves.push_back(move);
    if (clock_remaining) {
        (*clock_remaining)[mover] += double(time_control.increment);
    }
}

bool PlaySession::can_undo() const {
    return int(moves.size()) > opening_ply;
}

bool PlaySession::undo() {
    if (!can_undo()) {
        return false;
    }
    board.pop();
    moves.pop_back();
    if (int(moves.size()) > opening_ply && board.turn() != human_color) {
        board.pop();
        moves.pop_back();
    }
    result_kind.reset();
    return true;
}

void PlaySession::resign() {
    game_over = true;
    result_kind = "resign";
}

bool PlaySession::finish_if_over() {
    // Only positions that end the game by themselves; a claimable draw plays on.
    const auto outcome = board.outcome(false);
    if (!outcome) {
        return false;
    }
    game_over = true;
    if (!outcome->winner) {
        result_kind = "draw";
    } else {
        result_kind = *outcome->winner == human_color ? "win" : "lose";
    }
    return true;
}

void PlaySession::timeout(chess::Color side) {
    game_over = true;
    result_kind = side == human_color ? "timeout_lose" : "timeout_win";
}

bool PlaySession::toggle_pause() {
    if (!game_over) {
        paused = !paused;
    }
    return paused;
}

bool PlaySession::clock_should_run() const {
    return clock_enabled() && !game_over && !paused && (!moves.empty() || clock_started);
}

std::optional<chess::Color> PlaySession::tick(double now) {
    if (!clock_remaining || game_over) {
        return std::nullopt;
    }
    if (!clock_last) {
        clock_last = now;
        return std::nullopt;
    }
    const double elapsed = now - *clock_last;
    clock_last = now;
    const chess::Color side = board.turn();
    double& remaining = (*clock_remaining)[side];
    remaining = std::max(0.0, remaining - elapsed);
    if (remaining <= 0.0) {
        return side;
    }
    return std::nullopt;
}

QString PlaySession::format_clock(double seconds) {
    seconds = std::max(0.0, seconds);
    if (seconds < 10.0) {
        // Correctly rounded from the exact binary value, halves to even (0.25 -> "0.2");
        // QString::number rounds halves up.
        char text[16];
        const auto end =
            std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1).ptr;
        return QString::fromLatin1(text, end - text);
    }
    const auto whole = static_cast<long long>(seconds);
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

} // namespace tarnwick::play
