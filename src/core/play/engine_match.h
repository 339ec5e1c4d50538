#pragma once

#include "chess/position.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tarnwick::play {

// One side of a match: a Play level (as the Play page's engine plays it) or the engine's own
// calibrated limiter at a UCI_Elo, the reference the levels are measured against.
struct MatchPlayer {
    enum class Kind { level, engine_elo };
    Kind kind = Kind::level;
    int rating = 1500;
    QString label() const; // "level 1500" or "UCI_Elo 1500"
};

struct MatchGameSetup {
    MatchPlayer white;
    MatchPlayer black;
    std::vector<chess::Move> opening; // from the standard start
    double base_seconds = 10.0;
    double increment_seconds = 0.1;
    quint64 seed = 0;
};

struct MatchGameResult {
    chess::GameResult result = chess::GameResult::draw;
    QString termination; // "checkmate", "time forfeit", "repetition", ...
    int plies = 0;
    QString error; // set when an engine failed; the game then counts for nobody
};

// Plays one game on real clocks, each side with its own engine process. Draws that can be
// claimed are taken; a game longer than 400 plies is adjudicated a draw.
MatchGameResult play_match_game(const QString& engine_path, const MatchGameSetup& setup);

// Score and Elo difference of one side over its games.
struct MatchScore {
    int wins = 0;
    int draws = 0;
    int losses = 0;

    int games() const { return wins + draws + losses; }
    double score() const; // share of the points, 0..1
    // Elo difference and the bounds of its 95 % interval; absent where the score is 0 or 1.
    std::optional<double> elo() const;
    std::optional<double> elo_low() const;
    std::optional<double> elo_high() const;
};

// The Elo difference that a score share stands for; absent at 0 and 1.
std::optional<double> elo_from_score(double score);

} // namespace tarnwick::play
