#pragma once

#include "chess/game.h"

#include <istream>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::chess {

// Streams games out of PGN text: tags with escaped quotes, the move tree with its nested
// variations, {} and ; comments, NAGs and "!?" signs, move numbers with "...", results, a
// byte-order mark, CRLF and "%" lines. A game whose main line breaks comes back with `error`
// set, its moves up to the break, and reading goes on with the next one; a side line that
// breaks is dropped from the broken move on.
class PgnReader {
public:
    explicit PgnReader(std::istream& in);
    explicit PgnReader(std::string_view text); // reads from a copy of `text`
    ~PgnReader();
    PgnReader(const PgnReader&) = delete;
    PgnReader& operator=(const PgnReader&) = delete;

    // The next game, or absent at the end of the input.
    std::optional<Game> next();
    // Where the game last returned by next() lies in the input, as byte offsets [first,
    // second): reading that slice alone gives the same game.
    std::pair<std::size_t, std::size_t> last_span() const { return span_; }

private:
    static Game rebased(Game game, Position start);
    struct Source;
    std::unique_ptr<Source> source_;
    std::pair<std::size_t, std::size_t> span_{0, 0};
};

// The first game of `text`, or absent when it holds none.
std::optional<Game> read_game(std::string_view text);
std::vector<Game> read_games(std::string_view text);

} // namespace tarnwick::chess
