#pragma once

#include "chess/position.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::chess {

// One game of a PGN file: its headers in file order, start position and main line.
struct PgnGame {
    std::vector<std::pair<std::string, std::string>> headers;
    Position start;           // from the FEN header when present, else the standard start
    std::vector<Move> moves;  // main line; stops before the first move that failed
    std::string result = "*"; // "1-0", "0-1", "1/2-1/2" or "*": the movetext's, else the tag's
    std::string error;        // why the game is broken ("line 12: illegal san ..."), or empty

    bool ok() const { return error.empty(); }
    std::optional<std::string> header(std::string_view name) const;
    void set_header(const std::string& name, const std::string& value);
    void remove_header(std::string_view name);
    Position end() const; // the position after the main line, with its move stack
};

} // namespace tarnwick::chess
