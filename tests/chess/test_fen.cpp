/*
 * Tests reading a FEN string into a Position and writing it back. Accepted inputs are compared
 * with the normalised text that fen() returns, so missing fields, spare blanks and unusable rights
 * show up as differences between the two columns. Rejected inputs must give a message that
 * contains the expected fragment. The last test keeps parsing apart from legality: a position can
 * be read and still not be valid.
 */
#include "chess/position.h"

#include <QTest>

using namespace tarnwick::chess;

class TestFen : public QObject {
    Q_OBJECT
private slots:
    void round_trips_and_normalises_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written");
        // This call reads up to a terminating zero, so STARTING_FEN has to remain a
        // zero-terminated literal.
        const QString start = QString::fromLatin1(STARTING_FEN.data());
        QTest::newRow("start") << start << start;
        // Missing fields become White to move, no castling and no en passant, even though kings
        // and rooks stand at home.
        QTest::newRow("placement only") << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"
                                        << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1";
        QTest::newRow("missing counters") << "4k3/8/8/8/8/8/8/4K3 b - -"
                                          << "4k3/8/8/8/8/8/8/4K3 b - - 0 1";
        QTest::newRow("full-move 0 reads as 1") << "4k3/8/8/8/8/8/8/4K3 w - - 0 0"
                                                << "4k3/8/8/8/8/8/8/4K3 w - - 0 1";
        QTest::newRow("extra blanks") << "  4k3/8/8/8/8/8/8/4K3   w  -  -  3  9 "
                                      << "4k3/8/8/8/8/8/8/4K3 w - - 3 9";
        // Black's pawn on d4 can take on e3, so the square is written back.
        QTest::newRow("ep kept when capturable")
            << "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3"
            << "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3";
        // No black pawn stands on d4 or f4, so nothing could capture on e3.
        QTest::newRow("ep dropped without capturer")
            << "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"
            << "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
        // Taking on d3 would remove both pawns from the fourth rank at once and open the line from
        // the queen on h4 to the king on a4.
        QTest::newRow("ep dropped when the capture is pinned")
            << "8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1"
            << "8/8/8/8/k2Pp2Q/8/8/3K4 b - - 0 1";
        // White has a rook only on h1 and Black only on a8, which leaves K and q of the four
        // rights.
        QTest::newRow("castling only where king and rook stand")
            << "r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1"
            << "r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1";
        QTest::newRow("castling letters in any order") << "r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1"
                                                       << "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    }
    void round_trips_and_normalises() {
        QFETCH(QString, input);
        QFETCH(QString, written);
        const auto pos = Position::from_fen(input.toStdString());
        // The message argument may be evaluated on success too, so message() is asked for only
        // when there is an error.
        QVERIFY2(pos.ok(), pos.ok() ? "" : pos.message().c_str());
        QCOMPARE(QString::fromStdString(pos->fen()), written);
    }

    void rejects_with_a_reason_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << ""
                               << "empty";
        QTest::newRow("seven rows") << "8/8/8/8/8/8/8 w - - 0 1"
                                    << "8 full rows";
        QTest::newRow("nine rows") << "8/8/8/8/8/8/8/8/8 w - - 0 1"
                                   << "more than 8 rows";
        // The digit 7 covers seven files and leaves the eighth undefined.
        QTest::newRow("short row") << "7/8/8/8/8/8/8/8 w - - 0 1"
                                   << "does not fill";
        // 7 + 1 does add up to eight squares; the row is refused because two digits stand side by
        // side.
        QTest::newRow("long row") << "71/8/8/8/8/8/8/8 w - - 0 1"
                                  << "two digits";
        QTest::newRow("long row of pieces") << "ppppppppp/8/8/8/8/8/8/8 w - - 0 1"
                                            << "more than 8";
        QTest::newRow("bad piece") << "x7/8/8/8/8/8/8/8 w - - 0 1"
                                   << "invalid character";
        QTest::newRow("bad side") << "8/8/8/8/8/8/8/8 x - - 0 1"
                                  << "side to move";
        QTest::newRow("bad castling") << "8/8/8/8/8/8/8/8 w KX - 0 1"
                                      << "castling";
        // e4 is a real square, but a double pawn step can only pass over the third or sixth rank.
        QTest::newRow("bad ep") << "8/8/8/8/8/8/8/8 w - e4 0 1"
                                << "en-passant";
        QTest::newRow("negative clock") << "8/8/8/8/8/8/8/8 w - - -1 1"
                                        << "half-move";
        // Fourteen digits do not fit a 32-bit integer, so the number must be refused, not wrapped.
        QTest::newRow("huge clock") << "8/8/8/8/8/8/8/8 w - - 99999999999999 1"
                                    << "half-move";
        QTest::newRow("bad move number") << "8/8/8/8/8/8/8/8 w - - 0 x"
                                         << "full-move";
        QTest::newRow("too many fields") << "8/8/8/8/8/8/8/8 w - - 0 1 1"
                                         << "six fields";
    }
    void rejects_with_a_reason() {
        QFETCH(QString, input);
        QFETCH(QString, reason);
        const auto pos = Position::from_fen(input.toStdString());
        QVERIFY(!pos.ok());
        QVERIFY2(QString::fromStdString(pos.message()).contains(reason), pos.message().c_str());
    }

    void syntax_is_separate_from_legality() {
        const auto empty = Position::from_fen("8/8/8/8/8/8/8/8 w - - 0 1");
        QVERIFY(empty.ok()); // the board editor applies such positions
        QVERIFY(!empty->is_valid());
    }
};

QTEST_GUILESS_MAIN(TestFen)
#include "test_fen.moc"
