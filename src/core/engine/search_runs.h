#pragma once

#include <QString>
#include <cstddef>
#include <vector>

namespace tarnwick::engine {

// Positions an engine takes at once, in game order, keeping its hash from one to the next.
// Each run starts from a cleared engine and the cut depends on the positions alone, never on
// the number of engines, so a search's result depends on the game alone: one engine and
// several give the same numbers, and a review run twice gives them again.
inline constexpr size_t SEARCH_RUN_LENGTH = 8; // positions of an average run

struct SearchRun {
    size_t begin = 0; // first position
    size_t end = 0;   // one past the last
    double cost = 0;  // predicted, in the units of predicted_search_cost
};

// What a fixed-depth search of a position is expected to cost, relative to others: more legal
// moves cost more. A position that does not read costs as much as an average one.
double predicted_search_cost(const QString& fen);

// Cuts positions into runs of consecutive positions of about equal predicted cost, about
// SEARCH_RUN_LENGTH positions on average (positions with many moves get shorter runs);
// returned longest-predicted first (ties in game order), the order engines take them in.
std::vector<SearchRun> plan_search_runs(const std::vector<QString>& fens);

} // namespace tarnwick::engine
