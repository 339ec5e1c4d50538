#pragma once

#include "app/play_strength.h"
#include "chess/position.h"

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::play {

// Seconds on a monotonic clock, for the `now` arguments of PlaySession.
double monotonic_seconds();

// One game against the engine, kept apart from the window: position, moves, start, sides,
// result, pause and both clocks. It has no timer; the page calls `tick` with the time.
class PlaySession {
public:
    // Arguments of `new_game`, given by name; an absent one keeps the session's value.
    struct NewGame {
        std::optional<chess::Color> human_color{};
        std::optional<std::string> start_fen{};
        std::vector<chess::Move> opening_moves{};
        std::optional<PlayTimeControl> time_control{};
        std::optional<double> now{};
    };

    explicit PlaySession(chess::Color human_color = chess::WHITE);

    // Starts a fresh game. A start FEN that cannot be read gives the reader's message and
    // leaves the session as it was.
    std::optional<QString> new_game(const NewGame& options);
    std::optional<QString> new_game() { return new_game(NewGame()); }
    // Plays a move that the caller knows to be legal and credits the mover's increment.
    void push(chess::Move move);
    bool can_undo() const;
    // Takes back the player's last move (and the engine's reply after it); no time is
    // given back.
    bool undo();
    void resign();
    bool finish_if_over();
    void timeout(chess::Color side);
    bool toggle_pause();

    bool clock_enabled() const { return clock_remaining.has_value(); }
    bool clock_should_run() const;
    void start_clock_early() { clock_started = true; }
    void reset_clock(std::optional<double> now = {});
    void start_clock(double now) { clock_last = now; }
    // Charges the time since the last stamp to the side to move; returns that side when
    // its time has run out.
    std::optional<chess::Color> tick(double now);

    static QString format_clock(double seconds);

    chess::Color human_color;
    chess::Position board;
    std::vector<chess::Move> moves;
    std::optional<std::string> start_fen;
    int opening_ply = 0;
    bool game_over = false;
    // "win", "lose", "draw", "resign", "timeout_win" or "timeout_lose", from the player's side.
    std::optional<QString> result_kind;
    bool paused = false;
    PlayTimeControl time_control{"unlimited", std::nullopt, 0};
    std::optional<std::array<double, 2>> clock_remaining; // by chess::Color
    std::optional<double> clock_last;
    bool clock_started = false;
};

} // namespace tarnwick::play
