#pragma once

#include <QString>
#include <cstddef>
#include <vector>

namespace tarnwick::engine {

// Positions an engine takes at once, in game order, keeping its hash from one to the next.
// Each run starts from a cleared engine, and the cut depends on the positions alone, never on
// the number of engines: a search's result then depends on the positions from its run's start
// up to it, so one engine and several give the same numbers, and a review run twice gives
// them again.
inline constexpr size_t SEARCH_RUN_LENGTH = 8; // positions of an average run

// The predicted cost of an average position of a whole game (about 30 legal moves).
inline constexpr double AVERAGE_SEARCH_COST = 38.0;
// What a run is cut at: about SEARCH_RUN_LENGTH average positions.
inline constexpr double SEARCH_RUN_COST = double(SEARCH_RUN_LENGTH) * AVERAGE_SEARCH_COST;

struct SearchRun {
    size_t begin = 0; // first position
    size_t end = 0;   // one past the last
    double cost = 0;  // predicted, in the units of predicted_search_cost
};

// What a fixed-depth search of a position is expected to cost, relative to others: more legal
// moves cost more. A position that does not read costs as much as an average one.
double predicted_search_cost(const QString& fen);

// Cuts positions into runs of consecutive positions, in game order, each of about
// SEARCH_RUN_COST (positions with many moves get shorter runs). The cut goes greedily from
// the first position, so games that open alike are cut alike over their common positions,
// and a search there has the same context in both.
std::vector<SearchRun> plan_search_runs(const std::vector<QString>& fens);

// The key of each position's search context: a digest of the positions from its run's start
// up to and including it. Equal keys mean equal searches (same engine, depth and hash).
std::vector<QString> search_contexts(const std::vector<QString>& fens,
                                     const std::vector<SearchRun>& runs);

} // namespace tarnwick::engine
