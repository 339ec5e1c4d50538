#pragma once

#include "chess/game.h"

#include <string>

namespace tarnwick::chess {

// PGN text of a game: the seven-tag roster first ("?" placeholders, Result from
// `game.result`), then the other headers in order, SetUp "1" and FEN only for a
// non-standard start; then the whole move tree (side lines in parentheses, comments in
// braces, NAGs as "$n"), wrapped at 80 columns and ending with the result.
std::string write_pgn(const Game& game);

// A game from a position's root and move stack, the result as the position decides it
// ("*" unless the game is over without a claim).
Game game_from_position(const Position& pos);

} // namespace tarnwick::chess
