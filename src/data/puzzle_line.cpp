/*
 * Replays a puzzle's line from its FEN and reports the first thing that fails; the position is
 * judged before any move.
 */
#include "data/puzzle_line.h"

#include "chess/position.h"
#include "chess/san.h"

namespace tarnwick {

PuzzleLineCheck check_puzzle_line(std::string_view fen,
                                  const std::vector<std::string_view>& moves) {
    auto start = chess::Position::from_fen(fen);
    if (!start || !start->is_valid()) {
        return PuzzleLineCheck::bad_fen;
    }
    chess::Position& board = start.value();
    for (std::string_view text : moves) {
        const auto move = chess::parse_uci(board, text);
        if (!move) {
            return PuzzleLineCheck::bad_line;
        }
        // The next move is parsed against this updated board. A line without moves counts as
        // playing.
        board.push(*move);
    }
    return PuzzleLineCheck::plays;
}

} // namespace tarnwick
