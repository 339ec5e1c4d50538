#pragma once

#include "chess/game.h"
#include "core/engine/search_pool.h"
#include "core/engine/stockfish_analyzer.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace tarnwick::engine {

// Games reviewed one after another on one shared pool, the searches of the games after the
// current one queued behind it, so that no engine idles while a game's last runs finish.
// Enough games are queued to give every engine two runs beyond the current game.
class ReviewLookahead {
public:
    // Makes an analyzer that shares the pool.
    using MakeAnalyzer = std::function<std::unique_ptr<StockfishAnalyzer>()>;

    ReviewLookahead(int engines, MakeAnalyzer make);

    // The analyzer for game `index` of `games`, its searches queued, and those of the games
    // after it; an index not asked for in order lets go of what was queued.
    std::unique_ptr<StockfishAnalyzer> take(const std::vector<chess::Game>& games, size_t index);
    // Lets go of everything queued (a new pool, or a stop).
    void clear() { ahead_.clear(); }
    // Games queued behind the one last taken.
    size_t games_ahead() const { return ahead_.size(); }

private:
    size_t wanted_positions() const;

    int engines_;
    MakeAnalyzer make_;
    std::deque<std::pair<size_t, std::unique_ptr<StockfishAnalyzer>>> ahead_;
};

} // namespace tarnwick::engine
