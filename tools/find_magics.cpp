// Searches the magic multipliers of the rook and bishop attack tables and prints them as
// src/chess/magic_numbers.h. The search is seeded, so a run reproduces the shipped numbers;
// the program only reads them, which keeps the search out of every start.
//
//   find_magics > src/chess/magic_numbers.h

#include "chess/bitboard.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

using namespace tarnwick::chess;

namespace {

struct Xorshift {
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ULL;
    }
    std::uint64_t sparse() { return next() & next() & next(); }
};

// A multiplier that maps every occupancy of the square's mask to a slot holding its attacks,
// sharing slots only between occupancies with equal attacks.
Bitboard find_magic(PieceType type, Square sq, Xorshift& rng) {
    const Bitboard mask = detail::relevant_occupancy(type, sq);
    const int bits = std::popcount(mask);
    std::vector<Bitboard> occupancies;
    std::vector<Bitboard> attacks;
    Bitboard subset = 0;
    do {
        occupancies.push_back(subset);
        attacks.push_back(detail::sliding_attacks(type, sq, subset));
        subset = (subset - mask) & mask;
    } while (subset);

    std::vector<Bitboard> slots(std::size_t(1) << bits);
    std::vector<int> used(slots.size(), 0);
    for (int attempt = 1;; ++attempt) {
        Bitboard magic;
        do {
            magic = rng.sparse();
        } while (std::popcount((mask * magic) >> 56) < 6);
        bool fits = true;
        for (std::size_t i = 0; i < occupancies.size() && fits; ++i) {
            const std::size_t idx = std::size_t((occupancies[i] * magic) >> (64 - bits));
            if (used[idx] != attempt) {
                used[idx] = attempt;
                slots[idx] = attacks[i];
            } else if (slots[idx] != attacks[i]) {
                fits = false;
            }
        }
        if (fits) {
            return magic;
        }
    }
}

void print_table(const char* name, PieceType type) {
    Xorshift rng;
    std::printf("inline constexpr Bitboard %s[64] = {\n", name);
    for (Square sq = 0; sq < 64; ++sq) {
        std::printf("%s0x%016" PRIX64 "ULL,%s", sq % 4 == 0 ? "    " : " ",
                    find_magic(type, sq, rng), sq % 4 == 3 ? "\n" : "");
    }
    std::printf("};\n");
}

} // namespace

int main() {
    std::printf("#pragma once\n\n"
                "// Written by tools/find_magics; do not edit by hand. Each square's table has\n"
                "// 2^popcount(mask) slots and is tested against the slow ray walk.\n\n"
                "#include \"chess/bitboard.h\"\n\n"
                "namespace tarnwick::chess::detail {\n\n");
    print_table("ROOK_MAGIC_NUMBERS", ROOK);
    std::printf("\n");
    print_table("BISHOP_MAGIC_NUMBERS", BISHOP);
    std::printf("\n} // namespace tarnwick::chess::detail\n");
    return 0;
}
