#pragma once

#include "core/engine/uci_engine.h"

#include <QString>
#include <optional>
#include <random>
#include <vector>

namespace tarnwick::engine {

class UciEngine;

// How a level below the engine's calibrated floor plays: it searches a few lines with a small
// budget, and now and then plays one of the worse lines instead of the best.
struct HumanStyle {
    int lines = 1;            // MultiPV lines searched
    qint64 nodes = 0;         // search budget
    double lapse = 0.0;       // chance of not playing the best line
    double temperature = 1.0; // centipawns: how far down the list a lapse may reach
};

// A level's style; `floor` is the lowest rating the engine calibrates itself.
HumanStyle human_style(int rating, int floor);

// One searched line as the chooser sees it.
struct MoveCandidate {
    QString uci;
    int cp = 0; // from the mover's side; mates as large values, quicker mates larger
};

// The chance of playing each candidate (best first): 1 - lapse for the best, and the lapse
// shared among the others by exp(-loss / temperature), so a lapse is mostly a small slip and
// only sometimes a blunder. A single candidate is certain.
std::vector<double> human_move_chances(const std::vector<MoveCandidate>& candidates,
                                       const HumanStyle& style);

// The index of the chosen candidate; `random` makes the choice repeatable.
int choose_human_move(const std::vector<MoveCandidate>& candidates, const HumanStyle& style,
                      std::mt19937_64& random);

// The candidates of a finished multi-line search, best first.
std::vector<MoveCandidate> candidates_of(const SearchResult& result);

// The clocks of a timed game at the moment the engine is to move.
using PlayClock = GoClock;

// How an engine set up for a level searches: below the engine's UCI_Elo floor by the human
// style, from the floor on by the engine's own limiter with a node budget.
struct PlayPlan {
    std::optional<HumanStyle> human;
    qint64 nodes = 0;
};

// Sets the engine's options for `rating` (once per engine) and says how it is to search.
// Throws EngineError.
PlayPlan prepare_play(UciEngine& engine, int rating);

// The engine's move in `fen` by the plan. A clock makes the engine budget its time from it
// (and caps the small searches so they never flag). Absent when the position has no move.
// Throws EngineError.
std::optional<QString> play_planned_move(UciEngine& engine, const PlayPlan& plan,
                                         const QString& fen, const std::optional<PlayClock>& clock,
                                         std::mt19937_64& random);

// Both of the above for a single move.
std::optional<QString> play_move_at_rating(UciEngine& engine, const QString& fen, int rating,
                                           const std::optional<PlayClock>& clock,
                                           std::mt19937_64& random);

} // namespace tarnwick::engine
