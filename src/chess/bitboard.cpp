/*
 * Fills the attack tables that the inline lookups in the header read, using one pass that a static
 * initialiser starts before main. The order inside that pass matters: the CPU probe comes first
 * because popcount consults its flag, and the rays come before the magic tables and the line
 * tables, which are both built from them. The magic entries do not own their attack sets; each
 * points at its own stretch of one shared array per piece type.
 */
#include "chess/bitboard.h"

#include "chess/magic_numbers.h"

namespace tarnwick::chess::detail {

namespace {

bool detect_popcnt() {
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init(); // we may run before libgcc's own constructor
    return __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Walks each direction until the board ends or a piece stands in the way. The square is added
// before the blocker test, so a rook on a1 with a piece on a3 gets a2 and a3 but not a4.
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

} // namespace

bool HAS_POPCNT = false;

Magic ROOK_MAGICS[64];
Magic BISHOP_MAGICS[64];
Bitboard KNIGHT_ATTACKS[64];
Bitboard KING_ATTACKS[64];
Bitboard PAWN_ATTACKS[2][64];
Bitboard BETWEEN[64][64];
Bitboard LINE[64][64];

Bitboard sliding_attacks(PieceType type, Square sq, Bitboard occupied) {
    return slide(sq, occupied, type == ROOK ? ROOK_DIRS : BISHOP_DIRS);
}

Bitboard relevant_occupancy(PieceType type, Square sq) {
    // An edge counts only if the slider is not standing on it. For a rook on a1, rank 1 and file A
    // are left out of the edges, so only a8 and h1 drop from its 14 squares and 12 remain.
    const Bitboard edges = ((BB_RANK_1 | BB_RANK_8) & ~rank_bb(square_rank(sq))) |
                           ((BB_FILE_A | BB_FILE_H) & ~file_bb(square_file(sq)));
    return sliding_attacks(type, sq, 0) & ~edges;
}

namespace {

// The sizes are the exact sums of all per-square blocks. For rooks that is 4 corners of 4096, 24
// edge squares of 2048 and 36 inner squares of 1024, or 102400 entries.
Bitboard ROOK_TABLE[0x19000];
Bitboard BISHOP_TABLE[0x1480];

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

// The rays from each square in eight directions: rook directions first, and each direction
// next to its opposite (d ^ 1).
Bitboard RAYS[8][64];
constexpr int ALL_DIRS[8][2] = {{1, 0}, {-1, 0},  {0, 1},  {0, -1},
                                {1, 1}, {-1, -1}, {-1, 1}, {1, -1}};

void init_rays() {
    for (int d = 0; d < 8; ++d) {
        for (Square sq = 0; sq < 64; ++sq) {
            Bitboard ray = 0;
            for (int f = square_file(sq) + ALL_DIRS[d][0], r = square_rank(sq) + ALL_DIRS[d][1];
                 f >= 0 && f < 8 && r >= 0 && r < 8; f += ALL_DIRS[d][0], r += ALL_DIRS[d][1]) {
                ray |= bb(make_square(f, r));
            }
            RAYS[d][sq] = ray;
        }
    }
}

// Each ray up to and including its first blocker: much quicker than walking square by square,
// which matters because the tables are filled at every start.
Bitboard ray_attacks(PieceType type, Square sq, Bitboard occupied) {
    Bitboard attacks = 0;
    for (int d = type == ROOK ? 0 : 4, end = d + 4; d < end; ++d) {
        const Bitboard ray = RAYS[d][sq];
        const Bitboard blockers = ray & occupied;
        if (!blockers) {
            attacks |= ray;
            continue;
        }
        // Says whether this direction raises the square number, which decides whether the nearest
        // blocker is the lowest or the highest bit. A rook on a1 looking right with blockers on c1
        // and f1 takes c1; removing the ray that starts there leaves b1 and c1.
        const bool upwards = ALL_DIRS[d][1] > 0 || (ALL_DIRS[d][1] == 0 && ALL_DIRS[d][0] > 0);
        attacks |= ray & ~RAYS[d][upwards ? lsb(blockers) : msb(blockers)];
    }
    return attacks;
}

void fill_magics(PieceType type, Magic (&magics)[64], const Bitboard (&numbers)[64],
                 Bitboard* table) {
    for (Square sq = 0; sq < 64; ++sq) {
        Magic& m = magics[sq];
        m.mask = relevant_occupancy(type, sq);
        m.magic = numbers[sq];
        // With 12 mask bits the shift is 52, so the index stays within 0 to 4095.
        m.shift = 64 - unsigned(popcount(m.mask));
        m.table = table;
        Bitboard subset = 0;
        // Visits every subset of the mask, starting with the empty one, which is why the test
        // comes last. For mask 101 the subsets run 000, 001, 100, 101 and then wrap to 000.
        // Subsets that share an index overwrite each other, so a magic number may only merge
        // subsets with equal attacks.
        do {
            table[m.index(subset)] = ray_attacks(type, sq, subset);
            subset = (subset - m.mask) & m.mask;
        } while (subset);
        table += std::size_t(1) << (64 - m.shift);
    }
}

} // namespace

void fill_attack_tables() {
    HAS_POPCNT = detect_popcnt();
    for (Square sq = 0; sq < 64; ++sq) {
        KNIGHT_ATTACKS[sq] = step_attacks(
            sq, {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}});
        KING_ATTACKS[sq] = step_attacks(
            sq, {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}});
        PAWN_ATTACKS[WHITE][sq] = step_attacks(sq, {{-1, 1}, {1, 1}});
        PAWN_ATTACKS[BLACK][sq] = step_attacks(sq, {{-1, -1}, {1, -1}});
    }
    init_rays();
    fill_magics(ROOK, ROOK_MAGICS, ROOK_MAGIC_NUMBERS, ROOK_TABLE);
    fill_magics(BISHOP, BISHOP_MAGICS, BISHOP_MAGIC_NUMBERS, BISHOP_TABLE);
    // Pairs that share no line, and a square paired with itself, are never written here and keep
    // their static zero.
    for (Square a = 0; a < 64; ++a) {
        for (int d = 0; d < 8; ++d) {
            const int back = d ^ 1;
            for (Bitboard targets = RAYS[d][a]; targets;) {
                const Square b = pop_lsb(targets);
                LINE[a][b] = RAYS[d][a] | RAYS[back][a] | bb(a);
                // The ray from a meets the opposite ray from b only in the squares between them:
                // a1 and d4 give b2 and c3.
                BETWEEN[a][b] = RAYS[d][a] & RAYS[back][b];
            }
        }
    }
}

namespace {

struct Init {
    Init() { fill_attack_tables(); }
};

// Before any other static initialiser, so that code running at static-init time elsewhere
// can already use the tables.
__attribute__((init_priority(101))) const Init init;

} // namespace
} // namespace tarnwick::chess::detail
