// libFuzzer target: the first line is a FEN (the start position when it does not read),
// every further line a SAN move. A move that reads must be legal and write back to SAN
// that reads as the same move.
#include "chess/san.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace tarnwick::chess;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = text.find('\n');
    auto start = Position::from_fen(text.substr(0, eol));
    Position pos = start ? *start : Position();
    if (eol == std::string_view::npos) {
        return 0;
    }
    text.remove_prefix(eol + 1);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view san = text.substr(0, end);
        const auto move = parse_san(pos, san);
        if (move) {
            if (!pos.is_legal(*move)) {
                __builtin_trap();
            }
            const auto again = parse_san(pos, to_san(pos, *move));
            if (!again || !(*again == *move)) {
                __builtin_trap();
            }
            pos.push(*move);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return 0;
}
