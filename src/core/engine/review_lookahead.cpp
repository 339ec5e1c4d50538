/*
 * Keeps a deque of analyzers whose searches are already queued, one for each upcoming game, and
 * hands out the one for the game asked for. The deque holds consecutive game indices in ascending
 * order, so its front tells whether it still fits and its back tells which game to queue next.
 */
#include "core/engine/review_lookahead.h"

#include "core/engine/search_runs.h"

#include <algorithm>
#include <exception>

namespace tarnwick::engine {

namespace {

// However short the games, no more than this many wait at once.
constexpr size_t MOST_GAMES_AHEAD = 16;

} // namespace

ReviewLookahead::ReviewLookahead(int engines, MakeAnalyzer make)
    : engines_(std::max(1, engines)), make_(std::move(make)) {}

size_t ReviewLookahead::wanted_positions() const {
    // Counted in positions: 4 engines want 8 times SEARCH_RUN_LENGTH of them waiting.
    return size_t(engines_) * SEARCH_RUN_LENGTH * 2;
}

std::unique_ptr<StockfishAnalyzer> ReviewLookahead::take(const std::vector<chess::Game>& games,
                                                         size_t index) {
    std::unique_ptr<StockfishAnalyzer> current;
    while (!ahead_.empty() && ahead_.front().first <= index) {
        if (ahead_.front().first == index) {
            current = std::move(ahead_.front().second);
        }
        ahead_.pop_front();
    }
    // What is left must start at the very next game. Going back from game 7 to 3 finds 8 in front
    // where 4 is needed, so everything is dropped.
    if (!ahead_.empty() && ahead_.front().first != index + 1) {
        ahead_.clear();
    }
    const auto queued = [this](const chess::Game& game) {
        std::unique_ptr<StockfishAnalyzer> analyzer = make_();
        try {
            analyzer->queue(game);
        } catch (const std::exception&) {
            // No engine starts: the review itself says so.
        }
        return analyzer;
    };
    if (!current && index < games.size()) {
        current = queued(games[index]);
    }
    size_t positions = 0;
    for (const auto& [at, analyzer] : ahead_) {
        positions += analyzer->queued_positions();
    }
    // A game that queues no positions leaves the sum unchanged; the limit on games still ends the
    // loop.
    size_t next = ahead_.empty() ? index + 1 : ahead_.back().first + 1;
    while (next < games.size() && positions < wanted_positions() &&
           ahead_.size() < MOST_GAMES_AHEAD) {
        ahead_.emplace_back(next, queued(games[next]));
        positions += ahead_.back().second->queued_positions();
        ++next;
    }
    return current;
}

} // namespace tarnwick::engine
