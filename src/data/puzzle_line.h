#pragma once

#include <string_view>
#include <vector>

namespace tarnwick {

// Whether a puzzle can be solved at all: its FEN reads as a legal position and every move
// of its line is legal in turn.
enum class PuzzleLineCheck { plays, bad_fen, bad_line };

PuzzleLineCheck check_puzzle_line(std::string_view fen, const std::vector<std::string_view>& moves);

} // namespace tarnwick
