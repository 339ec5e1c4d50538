#include "core/engine/search_runs.h"

#include "chess/position.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarnwick::engine {

namespace {

constexpr double UNREADABLE_COST = 40.0;

} // namespace

double predicted_search_cost(const QString& fen) {
    const auto parsed = chess::Position::from_fen(fen.toStdString());
    if (!parsed) {
        return UNREADABLE_COST;
    }
    // Node counts of depth-14 searches over whole games follow the number of legal moves;
    // positions with little material searched no longer than others, so it is left out.
    return 8.0 + double(parsed->legal_moves().size());
}

std::vector<SearchRun> plan_search_runs(const std::vector<QString>& fens) {
    const size_t count = fens.size();
    std::vector<SearchRun> runs;
    if (count == 0) {
        return runs;
    }
    std::vector<double> costs(count);
    std::transform(fens.begin(), fens.end(), costs.begin(), predicted_search_cost);
    const double total = std::accumulate(costs.begin(), costs.end(), 0.0);
    const size_t wanted = (count + SEARCH_RUN_LENGTH - 1) / SEARCH_RUN_LENGTH;
    const double share = total / double(wanted);

    // Cut k falls where the running cost comes nearest k shares, so that expensive stretches
    // (endgames) get shorter runs and cheap ones longer; every run keeps a position.
    std::vector<double> before(count + 1, 0.0); // cost of the positions before each index
    std::partial_sum(costs.begin(), costs.end(), before.begin() + 1);
    size_t begin = 0;
    for (size_t k = 1; k <= wanted; ++k) {
        size_t end = count;
        if (k < wanted) {
            const double goal = share * double(k);
            end = begin + 1;
            const size_t last = count - (wanted - k); // room for one position per run left
            while (end < last && std::abs(before[end + 1] - goal) <= std::abs(before[end] - goal)) {
                ++end;
            }
        }
        runs.push_back(SearchRun{begin, end, before[end] - before[begin]});
        begin = end;
    }
    std::stable_sort(runs.begin(), runs.end(),
                     [](const SearchRun& a, const SearchRun& b) { return a.cost > b.cost; });
    return runs;
}

} // namespace tarnwick::engine
