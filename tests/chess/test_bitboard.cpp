/*
 * Tests the attack tables and bit counting against slower, simpler calculations of the same
 * answers. The table lookups are compared with a walk along the rays for every relevant occupancy,
 * the masks behind them with bit counts worked out by hand, and both popcount versions with fixed
 * values and std::popcount. Qt runs each function ending in _data first, then calls its partner
 * once per row.
 */
#include "chess/bitboard.h"

#include <QTest>
#include <random>

using namespace tarnwick::chess;

class TestBitboard : public QObject {
    Q_OBJECT
private slots:
    // Every occupancy of every square's mask, with noise outside the mask that must not
    // matter, gives the same attacks from the table as from walking the rays.
    void magic_tables_match_the_ray_walk_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("rook") << int(ROOK);
        QTest::newRow("bishop") << int(BISHOP);
    }
    void magic_tables_match_the_ray_walk() {
        QFETCH(int, type);
        const auto piece = PieceType(type);
        // The fixed seed gives the same noise in every run, so a mismatch can be reproduced.
        std::mt19937_64 rng(14);
        for (Square sq = 0; sq < 64; ++sq) {
            const Bitboard mask = detail::relevant_occupancy(piece, sq);
            Bitboard subset = 0;
            do {
                // The noise sets bits only outside the mask, such as board edges, which the lookup
                // has to ignore.
                const Bitboard occupied = subset | (rng() & ~mask);
                const Bitboard fast =
                    piece == ROOK ? rook_attacks(sq, occupied) : bishop_attacks(sq, occupied);
                const Bitboard slow = detail::sliding_attacks(piece, sq, occupied);
                if (fast != slow) {
                    QFAIL(qPrintable(QString("%1 on %2, occupied %3: table %4, rays %5")
                                         .arg(piece == ROOK ? "rook" : "bishop")
                                         .arg(QString::fromStdString(square_name(sq)))
                                         .arg(occupied, 16, 16, QChar('0'))
                                         .arg(fast, 16, 16, QChar('0'))
                                         .arg(slow, 16, 16, QChar('0'))));
                }
                // Steps to the next subset of the mask, skipping all other bits. With mask 0b101
                // the values run 0, 0b001, 0b100, 0b101 and then 0 again. The empty subset is both
                // first and the stop value, so the loop must test at the end.
                subset = (subset - mask) & mask;
            } while (subset);
        }
    }

    void masks_leave_out_the_edges_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("square");
        QTest::addColumn<int>("bits");
        // The last square of a ray cannot hide anything behind it, so it is left out: a2 to a7 and
        // b1 to g1 give 6 + 6 = 12.
        QTest::newRow("rook a1") << int(ROOK) << int(A1) << 12;
        QTest::newRow("rook d4") << int(ROOK) << int(D4) << 10;
        QTest::newRow("rook h8") << int(ROOK) << int(H8) << 12;
        QTest::newRow("bishop a1") << int(BISHOP) << int(A1) << 6;
        // The four diagonals from d4 keep 3 + 2 + 2 + 2 = 9 squares once the edges are dropped.
        QTest::newRow("bishop d4") << int(BISHOP) << int(D4) << 9;
        QTest::newRow("bishop b1") << int(BISHOP) << int(B1) << 5;
    }
    void masks_leave_out_the_edges() {
        QFETCH(int, type);
        QFETCH(int, square);
        QFETCH(int, bits);
        QCOMPARE(popcount(detail::relevant_occupancy(PieceType(type), square)), bits);
    }

    void popcount_agrees_with_the_reference_data() {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << quint64(0) << 0;
        QTest::newRow("a1") << quint64(1) << 1;
        QTest::newRow("h8") << quint64(0x8000000000000000ULL) << 1;
        QTest::newRow("full") << quint64(~0ULL) << 64;
        QTest::newRow("light squares") << quint64(BB_LIGHT_SQUARES) << 32;
        QTest::newRow("back ranks") << quint64(BB_BACKRANKS) << 16;
        QTest::newRow("all but one") << quint64(~0ULL << 1) << 63;
    }
    void popcount_agrees_with_the_reference() {
        QFETCH(quint64, value);
        QFETCH(int, count);
        QCOMPARE(popcount(value), count);
        QCOMPARE(detail::popcount_soft(value), count);
    }

    // Whichever path the CPU takes, both agree on arbitrary values.
    void popcount_paths_agree_on_random_values() {
        std::mt19937_64 rng(7);
        for (int i = 0; i < 100000; ++i) {
            // Combining two draws with AND leaves about a quarter of the bits set, so sparser
            // boards are tried than a single draw would give.
            const Bitboard b = rng() & rng();
            QCOMPARE(popcount(b), std::popcount(b));
            QCOMPARE(detail::popcount_soft(b), std::popcount(b));
        }
    }
};

QTEST_GUILESS_MAIN(TestBitboard)
#include "test_bitboard.moc"
