/*
 * Words a failed move for display and looks after a game's tags and final position. Tags are a
 * plain list searched from the front, so names match exactly and a lookup finds the first of any
 * duplicates.
 */
#include "chess/pgn_game.h"

namespace tarnwick::chess {

std::string PgnMoveError::move_text() const {
    return turn == WHITE ? token : "..." + token;
}

std::string PgnMoveError::message() const {
    const char* what = kind == ILLEGAL     ? "is not legal"
                       : kind == AMBIGUOUS ? "is ambiguous"
                       : kind == NULL_MOVE ? "is a null move"
                                           : "is not a move";
    return "move " + std::to_string(move_number) + ": " + move_text() + " " + what;
}

std::optional<std::string> PgnGame::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Overwrites the first tag of that name in place, or adds a new one last. Later duplicates stay,
// whereas remove_header erases them all.
void PgnGame::set_header(const std::string& name, const std::string& value) {
    for (auto& [key, old] : headers) {
        if (key == name) {
            old = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

void PgnGame::remove_header(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return h.first == name; });
}

Position PgnGame::end() const {
    Position pos = start;
    for (const Move m : moves) {
        pos.push(m);
    }
    return pos;
}

} // namespace tarnwick::chess
