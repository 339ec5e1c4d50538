#pragma once

#include <cstdint>

namespace tarnwick::chess {

// The 781 Polyglot hash constants: 768 piece-square keys (index 64 * kind + square, kind
// 0 black pawn, 1 white pawn, 2 black knight, ... 11 white king), then four castling keys
// (white short, white long, black short, black long), eight en-passant file keys and the
// key for White to move. Positions use them as their Zobrist keys too.
extern const std::uint64_t POLYGLOT_RANDOM[781];

constexpr int POLYGLOT_CASTLING_OFFSET = 768;
constexpr int POLYGLOT_EP_OFFSET = 772;
constexpr int POLYGLOT_TURN_OFFSET = 780;

} // namespace tarnwick::chess
