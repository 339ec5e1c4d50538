#pragma once

#include "app/play_strength.h"
#include "chess/position.h"

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::play {

// Seconds on a monotonic clock, for the `now` arguments of PlaySession.
double monotonic_seconds();

// How a game against the engine ended, from the player's side.
enum class ResultKind { win, lose, draw, resign, timeout_win, timeout_lose };

// "win", "timeout_lose", ...: the end of the message key "play_result_" + text.
QString to_text(ResultKind kind);
std::optional<ResultKind> result_kind_from_text(QStringView text);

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

    bool clock_enabled() const { return clock_remaining_.has_value(); }
    bool clock_should_run() const;
    void start_clock_early() { clock_started_ = true; }
    void reset_clock(std::optional<double> now = {});
    void start_clock(double now) { clock_last_ = now; }
    // Charges the time since the last stamp to the side to move; returns that side when
    // its time has run out.
    std::optional<chess::Color> tick(double now);
    // Sets one side's remaining time; nothing on an untimed game.
    void set_clock_remaining(chess::Color side, double seconds);

    static QString format_clock(double seconds);

    chess::Color human_color() const { return human_color_; }
    // The player may change sides between games; the next `new_game` starts with it.
    void set_human_color(chess::Color color) { human_color_ = color; }
    const chess::Position& board() const { return board_; }
    const std::vector<chess::Move>& moves() const { return moves_; }
    // Absent for a standard or opening start.
    const std::optional<std::string>& start_fen() const { return start_fen_; }
    // How many moves at the head of `moves` came from the opening line; undo stops there.
    int opening_ply() const { return opening_ply_; }
    bool game_over() const { return game_over_; }
    std::optional<ResultKind> result_kind() const { return result_kind_; }
    bool paused() const { return paused_; }
    const PlayTimeControl& time_control() const { return time_control_; }
    // Seconds left by chess::Color; absent when the game is untimed.
    const std::optional<std::array<double, 2>>& clock_remaining() const { return clock_remaining_; }
    std::optional<double> clock_last() const { return clock_last_; }
    bool clock_started() const { return clock_started_; }

private:
    chess::Color human_color_;
    chess::Position board_;
    std::vector<chess::Move> moves_;
    std::optional<std::string> start_fen_;
    int opening_ply_ = 0;
    bool game_over_ = false;
    std::optional<ResultKind> result_kind_;
    bool paused_ = false;
    PlayTimeControl time_control_{"unlimited", std::nullopt, 0};
    std::optional<std::array<double, 2>> clock_remaining_;
    std::optional<double> clock_last_;
    bool clock_started_ = false;
};

} // namespace tarnwick::play
