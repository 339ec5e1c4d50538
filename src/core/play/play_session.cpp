/*
 * Keeps the state of one game between a person and the engine: board, move list, result, pause and
 * clocks. new_game sets all of it up, push advances it, and finish_if_over, timeout or resign
 * closes it. The class reads no time itself: the caller passes in readings, and tick charges the
 * difference between two of them to the side to move. Running out of time is only reported by
 * tick; the caller has to pass that side to timeout to end the game.
 */
#include "core/play/play_session.h"

#include <QElapsedTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarnwick::play {

namespace {

// Indexed by the value of ResultKind, so the order must match the enum exactly; both conversions
// below depend on it.
constexpr std::array<const char*, 6> RESULT_TEXTS{"win",    "lose",        "draw",
                                                  "resign", "timeout_win", "timeout_lose"};

} // namespace

QString to_text(ResultKind kind) {
    return QString::fromLatin1(RESULT_TEXTS[std::size_t(kind)]);
}

std::optional<ResultKind> result_kind_from_text(QStringView text) {
    for (std::size_t i = 0; i < RESULT_TEXTS.size(); ++i) {
        if (text == QLatin1String(RESULT_TEXTS[i])) {
            return ResultKind(i);
        }
    }
    return std::nullopt;
}

double monotonic_seconds() {
    // The timer starts on the first call, so readings count from then and only differences between
    // them mean anything.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

PlaySession::PlaySession(chess::Color human_color) : human_color_(human_color) {}

std::optional<QString> PlaySession::new_game(const NewGame& options) {
    std::optional<chess::Position> from_fen;
    // The FEN is parsed before any member is changed, which is what leaves the running session
    // intact when it is rejected.
    if (options.start_fen && !options.start_fen->empty()) {
        auto parsed = chess::Position::from_fen(*options.start_fen);
        if (!parsed) {
            return QString::fromStdString(parsed.message());
        }
        from_fen = std::move(parsed.value());
    }

    if (options.human_color) {
        human_color_ = *options.human_color;
    }
    moves_.clear();
    if (from_fen) {
        board_ = std::move(*from_fen);
        start_fen_ = options.start_fen;
    } else {
        board_ = chess::Position();
        start_fen_.reset();
        // Opening moves are used only without a start FEN. The first illegal one ends the line,
        // and the legal moves before it stay on the board.
        for (const chess::Move& move : options.opening_moves) {
            if (!board_.is_legal(move)) {
                break;
            }
            board_.push(move);
            moves_.push_back(move);
        }
    }
    // Taken from the moves actually played, not from the length of the requested line, since undo
    // uses it as its floor.
    opening_ply_ = int(moves_.size());
    game_over_ = false;
    result_kind_.reset();
    paused_ = false;
    if (options.time_control) {
        time_control_ = *options.time_control;
    }
    clock_started_ = false;
    // Must follow the time control assignment above, because the clocks are filled from its base.
    reset_clock(options.now);
    return std::nullopt;
}

void PlaySession::reset_clock(std::optional<double> now) {
    // A time control without a base means an untimed game: the absent clock_remaining_ is what
    // clock_enabled, push and tick test.
    if (!time_control_.base) {
        clock_remaining_.reset();
        clock_last_.reset();
        return;
    }
    const double base = *time_control_.base;
    clock_remaining_ = std::array<double, 2>{base, base};
    clock_last_ = now;
}

void PlaySession::push(chess::Move move) {
    // Read before the move is made, since the push hands the turn to the other side and the
    // increment would go to the wrong clock.
    const chess::Color mover = board_.turn();
    board_.push(move);
    moves_.push_back(move);
    if (clock_remaining_) {
        (*clock_remaining_)[mover] += double(time_control_.increment);
    }
}

bool PlaySession::can_undo() const {
    return int(moves_.size()) > opening_ply_;
}

bool PlaySession::undo() {
    if (!can_undo()) {
        return false;
    }
    board_.pop();
    moves_.pop_back();
    // Goes on until the player is to move. With White as the player, after e4 e5 both moves come
    // off; after e4 alone the first pop is enough. The opening's moves are never removed, even if
    // that leaves the engine to move.
    if (int(moves_.size()) > opening_ply_ && board_.turn() != human_color_) {
        board_.pop();
        moves_.pop_back();
    }
    result_kind_.reset();
    return true;
}

void PlaySession::resign() {
    game_over_ = true;
    result_kind_ = ResultKind::resign;
}

bool PlaySession::finish_if_over() {
    // Only positions that end the game by themselves; a claimable draw plays on.
    const auto outcome = board_.outcome(false);
    if (!outcome) {
        return false;
    }
    game_over_ = true;
    if (!outcome->winner) {
        result_kind_ = ResultKind::draw;
    } else {
        result_kind_ = *outcome->winner == human_color_ ? ResultKind::win : ResultKind::lose;
    }
    return true;
}

void PlaySession::timeout(chess::Color side) {
    game_over_ = true;
    // The argument is the side whose time ran out, so the player's own colour means a loss.
    result_kind_ = side == human_color_ ? ResultKind::timeout_lose : ResultKind::timeout_win;
}

bool PlaySession::toggle_pause() {
    if (!game_over_) {
        paused_ = !paused_;
    }
    return paused_;
}

bool PlaySession::clock_should_run() const {
    // The clock waits for a first move unless start_clock_early was called. Moves from an opening
    // line count as moves, so such a game does not wait.
    return clock_enabled() && !game_over_ && !paused_ && (!moves_.empty() || clock_started_);
}

// Does not look at the pause or at clock_should_run. A caller that resumes after a break has to
// set a new stamp with start_clock, or the break is charged to the side to move.
std::optional<chess::Color> PlaySession::tick(double now) {
    if (!clock_remaining_ || game_over_) {
        return std::nullopt;
    }
    // Without an earlier stamp there is nothing to measure, so the first call only records the
    // time.
    if (!clock_last_) {
        clock_last_ = now;
        return std::nullopt;
    }
    const double elapsed = now - *clock_last_;
    clock_last_ = now;
    const chess::Color side = board_.turn();
    double& remaining = (*clock_remaining_)[side];
    // Held at zero: with 1.5 s left and 2 s elapsed the clock shows 0 and the side is returned.
    // Later calls return it again until the game is marked as over.
    remaining = std::max(0.0, remaining - elapsed);
    if (remaining <= 0.0) {
        return side;
    }
    return std::nullopt;
}

void PlaySession::set_clock_remaining(chess::Color side, double seconds) {
    if (clock_remaining_) {
        (*clock_remaining_)[side] = seconds;
    }
}

QString PlaySession::format_clock(double seconds) {
    seconds = std::max(0.0, seconds);
    if (seconds < 10.0) {
        // Correctly rounded from the exact binary value, halves to even (0.25 -> "0.2");
        // QString::number rounds halves up.
        char text[16];
        // to_chars writes no terminating zero, so the length comes from the returned end pointer.
        // The buffer is ample, as the longest text is "10.0", from values such as 9.96.
        const auto end =
            std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1).ptr;
        return QString::fromLatin1(text, end - text);
    }
    // Whole seconds are cut, not rounded, and minutes are not split into hours: 125.9 gives "2:05"
    // and 3600 gives "60:00".
    const auto whole = static_cast<long long>(seconds);
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

} // namespace tarnwick::play
