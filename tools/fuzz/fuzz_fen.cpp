// libFuzzer target: any bytes as a FEN. A FEN that reads must write a FEN that reads to the
// same position, and every rule query on it must finish.
#include "chess/position.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace tarnwick::chess;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto pos = Position::from_fen(text);
    if (!pos) {
        return 0;
    }
    const std::string fen = pos->fen();
    const auto again = Position::from_fen(fen);
    if (!again || again->fen() != fen || again->key() != pos->key()) {
        __builtin_trap();
    }
    (void)pos->invalid_reason();
    (void)pos->outcome(true);
    for (const Move m : pos->legal_moves()) {
        pos->push(m);
        (void)pos->is_checkmate();
        pos->pop();
    }
    if (pos->fen() != fen) {
        __builtin_trap();
    }
    return 0;
}
