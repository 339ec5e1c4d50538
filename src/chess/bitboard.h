#pragma once

#include "chess/types.h"

#include <bit>
#include <cstdint>

namespace tarnwick::chess {

// One bit per square, bit n = square n.
using Bitboard = std::uint64_t;

constexpr Bitboard BB_EMPTY = 0;
constexpr Bitboard BB_ALL = ~Bitboard(0);
constexpr Bitboard BB_FILE_A = 0x0101010101010101ULL;
constexpr Bitboard BB_FILE_H = BB_FILE_A << 7;
constexpr Bitboard BB_RANK_1 = 0xFFULL;
constexpr Bitboard BB_RANK_8 = BB_RANK_1 << 56;
constexpr Bitboard BB_LIGHT_SQUARES = 0x55AA55AA55AA55AAULL;
constexpr Bitboard BB_DARK_SQUARES = ~BB_LIGHT_SQUARES;
constexpr Bitboard BB_BACKRANKS = BB_RANK_1 | BB_RANK_8;

constexpr Bitboard bb(Square sq) {
    return Bitboard(1) << sq;
}
constexpr Bitboard file_bb(int file) {
    return BB_FILE_A << file;
}
constexpr Bitboard rank_bb(int rank) {
    return BB_RANK_1 << (8 * rank);
}
namespace detail {
// Set at start from the CPU's feature flags; false until then, which only costs speed.
extern bool HAS_POPCNT;
constexpr int popcount_soft(Bitboard b) {
    b = b - ((b >> 1) & 0x5555555555555555ULL);
    b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((b * 0x0101010101010101ULL) >> 56);
}
} // namespace detail

// Without -mpopcnt, std::popcount on x86-64 becomes a libgcc call; the instruction itself is
// chosen at run time instead, so the same binary still runs on a CPU without it.
inline int popcount(Bitboard b) {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__POPCNT__)
    if (detail::HAS_POPCNT) {
        Bitboard n;
        asm("popcntq %1, %0" : "=r"(n) : "rm"(b) : "cc");
        return int(n);
    }
    return detail::popcount_soft(b);
#else
    return std::popcount(b);
#endif
}
inline Square lsb(Bitboard b) {
    return std::countr_zero(b);
}
inline Square msb(Bitboard b) {
    return 63 - std::countl_zero(b);
}
inline Square pop_lsb(Bitboard& b) {
    const Square s = lsb(b);
    b &= b - 1;
    return s;
}
inline bool more_than_one(Bitboard b) {
    return (b & (b - 1)) != 0;
}

namespace detail {
struct Magic {
    Bitboard mask;
    Bitboard magic;
    const Bitboard* table;
    unsigned shift;
    std::size_t index(Bitboard occupied) const {
        return std::size_t(((occupied & mask) * magic) >> shift);
    }
};
// Plain magic bitboards: each square's index is (occupied & mask) * magic >> shift, with
// shift = 64 - popcount(mask). The numbers themselves live in magic_numbers.h.
extern Magic ROOK_MAGICS[64];
extern Magic BISHOP_MAGICS[64];
extern Bitboard KNIGHT_ATTACKS[64];
extern Bitboard KING_ATTACKS[64];
extern Bitboard PAWN_ATTACKS[2][64];
extern Bitboard BETWEEN[64][64];
extern Bitboard LINE[64][64];

// Attacks of a ROOK or BISHOP walked square by square: slow, but plainly right, so the
// magics are searched and the tables tested with it. A blocker's own square is attacked.
Bitboard sliding_attacks(PieceType type, Square sq, Bitboard occupied);
// The squares whose occupancy can change a slider's attacks from `sq` (its rays without the
// board's edge).
Bitboard relevant_occupancy(PieceType type, Square sq);
// Fills every table above; runs once before main, and again only to time it.
void fill_attack_tables();
} // namespace detail

inline Bitboard knight_attacks(Square sq) {
    return detail::KNIGHT_ATTACKS[sq];
}
inline Bitboard king_attacks(Square sq) {
    return detail::KING_ATTACKS[sq];
}
// Squares a pawn of `color` on `sq` attacks.
inline Bitboard pawn_attacks(Color color, Square sq) {
    return detail::PAWN_ATTACKS[color][sq];
}
inline Bitboard rook_attacks(Square sq, Bitboard occupied) {
    const detail::Magic& m = detail::ROOK_MAGICS[sq];
    return m.table[m.index(occupied)];
}
inline Bitboard bishop_attacks(Square sq, Bitboard occupied) {
    const detail::Magic& m = detail::BISHOP_MAGICS[sq];
    return m.table[m.index(occupied)];
}
inline Bitboard queen_attacks(Square sq, Bitboard occupied) {
    return rook_attacks(sq, occupied) | bishop_attacks(sq, occupied);
}
// Squares strictly between a and b on a shared line, else empty.
inline Bitboard between(Square a, Square b) {
    return detail::BETWEEN[a][b];
}
// The whole line through a and b (edge to edge), else empty.
inline Bitboard line(Square a, Square b) {
    return detail::LINE[a][b];
}

} // namespace tarnwick::chess
