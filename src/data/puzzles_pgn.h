#pragma once

#include "data/puzzles_record.h"

#include <cstdint>
#include <functional>
#include <istream>

namespace tarnwick {

// Games left out of a PGN puzzle file because they could not be read: a FEN that does not
// parse, a move that does not play. Games without a FEN header or without moves are not
// puzzles and are passed over without counting.
struct PgnPuzzleSkips {
    std::int64_t count = 0;
    std::int64_t first_line = 0; // line of the first one's fault; 0 when none
};

// Streams puzzles out of PGN: each sound game with a FEN header and at least one move gives
// a record whose line is its main line in UCI notation; one game is held at a time. The
// Event header becomes the id only when it is neither empty nor "?" and has not named an
// earlier game of the input.
void read_pgn_puzzles(std::istream& in, const std::function<void(const PuzzleRecord&)>& sink,
                      PgnPuzzleSkips* skips = nullptr);
void read_pgn_puzzles(const QString& text, const std::function<void(const PuzzleRecord&)>& sink,
                      PgnPuzzleSkips* skips = nullptr);

} // namespace tarnwick
