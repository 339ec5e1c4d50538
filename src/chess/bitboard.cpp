#include "chess/bitboard.h"

#include <vector>

namespace tarnwick::chess::detail {

Magic ROOK_MAGICS[64];
Magic BISHOP_MAGICS[64];
Bitboard KNIGHT_ATTACKS[64];
Bitboard KING_ATTACKS[64];
Bitboard PAWN_ATTACKS[2][64];
Bitboard BETWEEN[64][64];
Bitboard LINE[64][64];

namespace {

Bitboard ROOK_TABLE[0x19000];
Bitboard BISHOP_TABLE[0x1480];

constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

Bitboard slide(Square sq, Bitboard occupied, const int (&dirs)[4][2]) {
    Bitboard attacks = 0;
    for (const auto& d : dirs) {
        int f = square_file(sq) + d[0];
        int r = square_rank(sq) + d[1];
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            const Bitboard b = bb(make_square(f, r));
            attacks |= b;
            if (occupied & b) {
                break;
            }
            f += d[0];
            r += d[1];
        }
    }
    return attacks;
}

Bitboard step_attacks(Square sq, std::initializer_list<std::pair<int, int>> steps) {
    Bitboard attacks = 0;
    for (auto [df, dr] : steps) {
        const int f = square_file(sq) + df;
        const int r = square_rank(sq) + dr;
        if (f >= 0 && f < 8 && r >= 0 && r < 8) {
            attacks |= bb(make_square(f, r));
        }
    }
    return attacks;
}

// A fixed-seed generator, so the magics are the same on every run.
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

void init_magics(Magic (&magics)[64], Bitboard* table, const int (&dirs)[4][2]) {
    Xorshift rng;
    std::vector<Bitboard> occupancies;
    std::vector<Bitboard> references;
    std::vector<int> epoch(4096, 0);
    int current_epoch = 0;
    Bitboard* next_table = table;
    for (Square sq = 0; sq < 64; ++sq) {
        const Bitboard edges = ((BB_RANK_1 | BB_RANK_8) & ~rank_bb(square_rank(sq))) |
                               ((BB_FILE_A | BB_FILE_H) & ~file_bb(square_file(sq)));
        Magic& m = magics[sq];
        m.mask = slide(sq, 0, dirs) & ~edges;
        m.shift = 64 - unsigned(popcount(m.mask));
        m.table = next_table;
        occupancies.clear();
        references.clear();
        Bitboard subset = 0;
        do {
            occupancies.push_back(subset);
            references.push_back(slide(sq, subset, dirs));
            subset = (subset - m.mask) & m.mask;
        } while (subset);
        const std::size_t size = occupancies.size();
        Bitboard* slots = next_table;
        for (;;) {
            do {
                m.magic = rng.sparse();
            } while (popcount((m.mask * m.magic) >> 56) < 6);
            ++current_epoch;
            bool fits = true;
            for (std::size_t i = 0; i < size && fits; ++i) {
                const std::size_t idx = m.index(occupancies[i]);
                if (epoch[idx] < current_epoch) {
                    epoch[idx] = current_epoch;
                    slots[idx] = references[i];
                } else if (slots[idx] != references[i]) {
                    fits = false;
                }
            }
            if (fits) {
                break;
            }
        }
        next_table += size;
    }
}

struct Init {
    Init() {
        for (Square sq = 0; sq < 64; ++sq) {
            KNIGHT_ATTACKS[sq] = step_attacks(
                sq, {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}});
            KING_ATTACKS[sq] = step_attacks(
                sq, {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}});
            PAWN_ATTACKS[WHITE][sq] = step_attacks(sq, {{-1, 1}, {1, 1}});
            PAWN_ATTACKS[BLACK][sq] = step_attacks(sq, {{-1, -1}, {1, -1}});
        }
        init_magics(ROOK_MAGICS, ROOK_TABLE, ROOK_DIRS);
        init_magics(BISHOP_MAGICS, BISHOP_TABLE, BISHOP_DIRS);
        for (Square a = 0; a < 64; ++a) {
            for (Square b = 0; b < 64; ++b) {
                if (a == b) {
                    continue;
                }
                for (const auto* dirs : {&ROOK_DIRS, &BISHOP_DIRS}) {
                    const Bitboard from_a = slide(a, 0, *dirs);
                    if (from_a & bb(b)) {
                        LINE[a][b] = (from_a & slide(b, 0, *dirs)) | bb(a) | bb(b);
                        BETWEEN[a][b] = slide(a, bb(b), *dirs) & slide(b, bb(a), *dirs);
                    }
                }
            }
        }
    }
};

// Before any other static initialiser, so that code running at static-init time elsewhere
// can already use the tables.
__attribute__((init_priority(101))) const Init init;

} // namespace
} // namespace tarnwick::chess::detail
