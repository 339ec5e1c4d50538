// libFuzzer target: any bytes as a PGN file. Every game that reads cleanly must write PGN
// that reads back to the same moves and result.
#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace tarnwick::chess;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PgnReader reader(text);
    while (auto game = reader.next()) {
        const Position end = game->end();
        (void)end.outcome();
        if (!game->ok()) {
            continue;
        }
        const auto back = read_game(write_pgn(*game));
        if (!back || !back->ok()) {
            __builtin_trap();
        }
        // The whole tree comes back; the tags may gain the roster's placeholders.
        Game expected = *game;
        expected.headers = back->headers;
        if (!(*back == expected)) {
            __builtin_trap();
        }
    }
    return 0;
}
