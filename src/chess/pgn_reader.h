#pragma once

#include "chess/pgn_game.h"

#include <istream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick::chess {

// Streams games out of PGN text: tags with escaped quotes, {} and ; comments, variations
// (skipped), NAGs, move numbers with "...", results, a byte-order mark, CRLF and "%" lines.
// A broken game comes back with `error` set and reading goes on with the next one.
class PgnReader {
public:
    explicit PgnReader(std::istream& in);
    explicit PgnReader(std::string_view text); // reads from a copy of `text`
    ~PgnReader();
    PgnReader(const PgnReader&) = delete;
    PgnReader& operator=(const PgnReader&) = delete;

    // The next game, or absent at the end of the input.
    std::optional<PgnGame> next();

private:
    struct Source;
    std::unique_ptr<Source> source_;
};

// The first game of `text`, or absent when it holds none.
std::optional<PgnGame> read_game(std::string_view text);
std::vector<PgnGame> read_games(std::string_view text);

} // namespace tarnwick::chess
