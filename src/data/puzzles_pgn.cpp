#include "data/puzzles_pgn.h"

#include <stdexcept>

namespace tarnwick {

void read_pgn_puzzles(const QString&, const std::function<void(const PuzzleRecord&)>&) {
    throw std::runtime_error("PGN puzzles need the chess library");
}

} // namespace tarnwick
