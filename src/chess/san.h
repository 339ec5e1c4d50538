#pragma once

#include "chess/position.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::chess {

// SAN of a legal move in `pos`: exact disambiguation, "x", "=Q", "O-O"/"O-O-O", "+"/"#".
std::string to_san(const Position& pos, Move move);

// Reads SAN leniently: "0-0", "e8Q", "e8=q", extra or missing "x", "-", long forms such as
// "Ng1f3" or "e2-e4", UCI's "g1f3", and trailing "+", "#", "!", "?" are all accepted. The move
// must be legal and unambiguous in `pos`. A failure's message starts with "invalid" (not a
// move), "illegal" or "ambiguous".
Result<Move> parse_san(const Position& pos, std::string_view san);

// A UCI move text ("e2e4", "e7e8q") that must be legal in `pos`.
Result<Move> parse_uci(const Position& pos, std::string_view uci);

// The moves of a line of UCI texts from `start`, as far as they are legal in turn.
std::vector<Move> parse_uci_line(const Position& start, const std::vector<std::string>& uci);

// Moves from `start` in SAN with numbers: "1. e4 e5 2. Nf3", or "5... Nf6 6. d4" when Black
// moves first. The moves must be legal in turn.
std::string variation_san(const Position& start, const std::vector<Move>& moves);

} // namespace tarnwick::chess
