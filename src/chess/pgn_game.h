#pragma once

#include "chess/position.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::chess {

// A main-line move that could not be read or played, and so ends the game's moves.
struct PgnMoveError {
    enum Kind { UNREADABLE, ILLEGAL, AMBIGUOUS, NULL_MOVE };
    Kind kind = UNREADABLE;
    int move_number = 1;           // full-move number of the position it was meant for
    Color turn = WHITE;            // the side it was meant for
    std::string token;             // as written, without its move number
    int line = 0;                  // line of the input
    std::string move_text() const; // "Bxf7" for White, "...Nf6" for Black
    std::string message() const;   // "move 5: Bxf7 is not legal"
};

// One game of a PGN file: its headers in file order, start position and main line.
struct PgnGame {
    std::vector<std::pair<std::string, std::string>> headers;
    Position start;           // from the FEN header when present, else the standard start
    std::vector<Move> moves;  // main line; stops before the first move that failed
    GameResult result = GameResult::unfinished; // the movetext's, else the tag's
    std::string error;        // why the game is broken ("move 5: Bxf7 is not legal"), or empty
    int error_line = 0;       // the input line of that error
    std::optional<PgnMoveError> bad_move; // set when the error is a main-line move

    bool ok() const { return error.empty(); }
    std::optional<std::string> header(std::string_view name) const;
    void set_header(const std::string& name, const std::string& value);
    void remove_header(std::string_view name);
    Position end() const; // the position after the main line, with its move stack
};

} // namespace tarnwick::chess
