#pragma once

#include "data/puzzles_record.h"

#include <functional>

namespace tarnwick {

// Reads puzzles from PGN text: each game with a FEN header and at least one move gives a
// record whose line is its main line in UCI notation. Reading stops quietly at a game the
// reader cannot make sense of, keeping what came before. The Event header becomes the id
// only when it is neither empty nor "?" and has not named an earlier game of the text.
void read_pgn_puzzles(const QString& text, const std::function<void(const PuzzleRecord&)>& sink);

} // namespace tarnwick
