/*
 * Checks the writing and reading of SAN, the short move notation, against a given position. Fixed
 * tables cover the exact text to_san writes, the looser forms parse_san takes, and the kind of
 * error it gives for text it refuses. Larger runs then take games and opening tables from fixture
 * files through PgnReader or read_game, and check that moves or text come back unchanged. Those
 * runs also count what they read, so that an input cut short can't pass as a success.
 */
#include "chess/pgn_reader.h"
#include "chess/san.h"
#include "support/paths.h"

#include <QFile>
#include <QTest>

using namespace tarnwick::chess;

namespace {

// Stops the run when a fixture can't be parsed, so callers get a usable position without checking.
Position from_fen(const QString& fen) {
    auto pos = Position::from_fen(fen.toStdString());
    if (!pos) {
        qFatal("bad fixture FEN: %s", pos.message().c_str());
    }
    return *pos;
}

} // namespace

class TestSan : public QObject {
    Q_OBJECT
private slots:
    void writes_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("uci");
        QTest::addColumn<QString>("san");
        const QString start = QString::fromLatin1(STARTING_FEN.data());
        QTest::newRow("pawn push") << start << "e2e4"
                                   << "e4";
        QTest::newRow("knight") << start << "g1f3"
                                << "Nf3";
        // Both rooks stand on the first rank and reach d1, so the file letter tells them apart.
        QTest::newRow("file disambiguation") << "4k3/8/8/8/8/8/8/R4RK1 w - - 0 1"
                                             << "a1d1"
                                             << "Rad1";
        // Both rooks are on the a-file, where the letter would say nothing, so the rank is
        // written.
        QTest::newRow("rank disambiguation") << "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1"
                                             << "a1a3"
                                             << "R1a3";
        // The queen on c1 shares the file with the one on c3, and the queen on e3 shares its rank.
        // Neither file nor rank is enough, so the whole square is written.
        QTest::newRow("square disambiguation") << "k7/8/8/8/8/2Q1Q3/8/2Q3K1 w - - 0 1"
                                               << "c3d2"
                                               << "Qc3d2";
        QTest::newRow("pinned rival needs no disambiguation")
            << "4k3/4r3/8/8/8/8/4N3/2N1K3 w - - 0 1"
            << "c1d3"
            << "Nd3";
        QTest::newRow("pawn capture") << "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1"
                                      << "e4d5"
                                      << "exd5";
        QTest::newRow("en passant") << "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"
                                    << "e5d6"
                                    << "exd6";
        QTest::newRow("promotion with check") << "8/4P3/8/8/8/8/k7/4K3 w - - 0 1"
                                              << "e7e8q"
                                              << "e8=Q";
        QTest::newRow("underpromotion capture") << "3r1k2/4P3/8/8/8/8/8/4K3 w - - 0 1"
                                                << "e7d8n"
                                                << "exd8=N";
        QTest::newRow("short castling") << "4k3/8/8/8/8/8/8/4K2R w K - 0 1"
                                        << "e1g1"
                                        << "O-O";
        // The rook lands on d1 and attacks the king on d8, so the check mark must be worked out
        // after the rook has moved too.
        QTest::newRow("long castling with check") << "3k4/8/8/8/8/8/8/R3K3 w Q - 0 1"
                                                  << "e1c1"
                                                  << "O-O-O+";
        QTest::newRow("mate") << "6k1/5ppp/8/8/8/8/8/R3K3 w - - 0 1"
                              << "a1a8"
                              << "Ra8#";
        QTest::newRow("check") << start.left(0) + "4k3/8/8/8/8/8/8/R3K3 w - - 0 1"
                               << "a1a8"
                               << "Ra8+";
    }
    void writes() {
        QFETCH(QString, fen);
        QFETCH(QString, uci);
        QFETCH(QString, san);
        const Position pos = from_fen(fen);
        // This parse_uci takes the position as well and can refuse a move, unlike Move::parse_uci,
        // which sees the text alone.
        const auto move = parse_uci(pos, uci.toStdString());
        // The message may be evaluated even when the check passes, so it's asked for only on
        // failure.
        QVERIFY2(move.ok(), move.ok() ? "" : move.message().c_str());
        QCOMPARE(QString::fromStdString(to_san(pos, *move)), san);
        // The canonical text must also read back to the same move, so each row tests both
        // directions.
        const auto back = parse_san(pos, san.toStdString());
        QVERIFY(back.ok());
        QCOMPARE(back->to_uci(), uci.toStdString());
    }

    void reads_leniently_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("san");
        QTest::addColumn<QString>("uci");
        const QString start = QString::fromLatin1(STARTING_FEN.data());
        const QString castle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
        const QString promo = "3r1k2/4P3/8/8/8/8/8/4K3 w - - 0 1";
        QTest::newRow("zero castling") << castle << "0-0"
                                       << "e1g1";
        QTest::newRow("zero long castling") << castle << "0-0-0+"
                                            << "e1c1";
        // The pawn can go to e8 or take on d8. The target square settles which, and the letter
        // after it is the piece even without "=".
        QTest::newRow("promotion without =") << promo << "e8Q"
                                             << "e7e8q";
        QTest::newRow("lower-case promotion") << promo << "e8=q"
                                              << "e7e8q";
        // The first letter is the pawn's file, followed by the target d8 and the piece N. This is
        // how a capture looks once its x is left out.
        QTest::newRow("capture promotion without x") << promo << "ed8N"
                                                     << "e7d8n";
        // Nothing stands on f3, so the x is wrong for this position; the reader doesn't hold it
        // against the move.
        QTest::newRow("extra x") << start << "Nxf3"
                                 << "g1f3";
        QTest::newRow("annotations") << start << "e4!?"
                                     << "e2e4";
        // The + is false here as well: the move is found by piece and target, and the marks behind
        // it aren't compared with the board.
        QTest::newRow("check marks on a quiet move") << start << "Nf3+"
                                                     << "g1f3";
        QTest::newRow("long form") << start << "Ng1-f3"
                                   << "g1f3";
        QTest::newRow("coordinate form") << start << "e2e4"
                                         << "e2e4";
        QTest::newRow("pawn letter") << start << "Pe4"
                                     << "e2e4";
        // A king on e1 can't step to g1, so castling is the one legal move that takes it there.
        QTest::newRow("king two squares is castling") << castle << "Kg1"
                                                      << "e1g1";
        QTest::newRow("uci piece move") << start << "g1f3"
                                        << "g1f3";
        QTest::newRow("uci castling") << castle << "e1c1"
                                      << "e1c1";
        // Promotion in coordinate form uses a lower-case letter with no "=", here r for a rook.
        QTest::newRow("uci capture promotion") << promo << "e7d8r"
                                               << "e7d8r";
    }
    void reads_leniently() {
        QFETCH(QString, fen);
        QFETCH(QString, san);
        QFETCH(QString, uci);
        const auto move = parse_san(from_fen(fen), san.toStdString());
        QVERIFY2(move.ok(), move.ok() ? "" : move.message().c_str());
        QCOMPARE(QString::fromStdString(move->to_uci()), uci);
    }

    void rejects_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("san");
        // The expected start of the error message. "invalid" goes with text that can't be read as
        // a move, "illegal" with a readable move the position doesn't allow, and "ambiguous" with
        // one that fits several pieces.
        QTest::addColumn<QString>("reason");
        const QString start = QString::fromLatin1(STARTING_FEN.data());
        QTest::newRow("illegal") << start << "e5"
                                 << "illegal";
        // The rooks on a1 and f1 can both reach d1. The reader refuses instead of picking one.
        QTest::newRow("ambiguous") << "4k3/8/8/8/8/8/8/R4RK1 w - - 0 1"
                                   << "Rd1"
                                   << "ambiguous";
        QTest::newRow("garbage") << start << "hello"
                                 << "invalid";
        QTest::newRow("empty") << start << ""
                               << "invalid";
        // King and rook are at home with free squares between them, but the FEN grants no right to
        // castle.
        QTest::newRow("castling without right") << "4k3/8/8/8/8/8/8/4K2R w - - 0 1"
                                                << "O-O"
                                                << "illegal";
        // A pawn reaching the last rank without a named piece is refused; the reader doesn't
        // assume a queen.
        QTest::newRow("missing promotion") << "8/4P3/8/8/8/8/k7/4K3 w - - 0 1"
                                           << "e8"
                                           << "illegal";
        QTest::newRow("promotion of a piece") << start << "Nf3=Q"
                                              << "illegal";
        QTest::newRow("uci from an empty square") << start << "e3e4"
                                                  << "illegal";
        // The pawn on e2 blocks the bishop's diagonal, so the coordinate form is tested against
        // the position too.
        QTest::newRow("uci through a piece") << start << "f1c4"
                                             << "illegal";
    }
    void rejects() {
        QFETCH(QString, fen);
        QFETCH(QString, san);
        QFETCH(QString, reason);
        const auto move = parse_san(from_fen(fen), san.toStdString());
        QVERIFY(!move.ok());
        // Just the first word is compared, so the rest of the message may change freely.
        QVERIFY2(QString::fromStdString(move.message()).startsWith(reason), move.message().c_str());
    }

    // Every move of real games survives SAN written then read back, in every position.
    void round_trips_over_real_games() {
        QFile file(tarnwick::test::fixture("chess/real_games.pgn"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        int games = 0;
        int plies = 0;
        // The string_view doesn't own its bytes, so text must stay alive and unchanged as long as
        // the reader works on it.
        PgnReader reader(std::string_view(text.constData(), std::size_t(text.size())));
        while (auto game = reader.next()) {
            QVERIFY2(game->ok(), game->error.c_str());
            Position pos = game->start();
            for (const Move m : game->main_line()) {
                // All legal moves are tried, not just the one played, which brings in many more
                // cases of disambiguation, check and capture than the games alone hold.
                for (const Move any : pos.legal_moves()) {
                    const std::string san = to_san(pos, any);
                    const auto back = parse_san(pos, san);
                    QVERIFY2(back.ok() && *back == any, san.c_str());
                }
                // The game's own move is played after the inner loop, because its SAN has to be
                // written and read from the position before the move.
                pos.push(m);
                ++plies;
            }
            ++games;
        }
        // The loop ends without an error when the reader finds no more games, so these limits
        // catch a missing or shortened fixture.
        QVERIFY(games >= 4);
        QVERIFY(plies >= 200);
    }

    void variation_text_numbers_moves() {
        Position pos;
        std::vector<Move> line;
        for (const char* uci : {"e2e4", "e7e5", "g1f3"}) {
            line.push_back(*Move::parse_uci(uci));
        }
        // The line starts from pos, which is passed unmoved. White's moves carry a number and
        // Black's reply follows without one.
        QCOMPARE(QString::fromStdString(variation_san(pos, line)),
                 QStringLiteral("1. e4 e5 2. Nf3"));
        pos.push(line[0]);
        // After 1. e4 the line begins with Black, so its first move needs the number and three
        // dots.
        QCOMPARE(QString::fromStdString(variation_san(pos, {line[1], line[2]})),
                 QStringLiteral("1... e5 2. Nf3"));
    }

    // The opening tables write canonical SAN: reading each line and writing it again must
    // give the very same text, for about 3,800 lines.
    void writes_the_opening_tables_verbatim() {
        int lines = 0;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            QFile file(tarnwick::test::fixture(QString("chess/openings/%1.tsv").arg(name)));
            QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
            // The column names would otherwise be read as a game.
            file.readLine(); // header
            while (!file.atEnd()) {
                // trimmed() takes off the line end, which would otherwise stay in the last cell
                // and spoil the comparison of the text.
                const QList<QByteArray> cells = file.readLine().trimmed().split('\t');
                QCOMPARE(cells.size(), 3);
                const std::string text = cells[2].toStdString();
                // The cell holds moves without any headers or result, and read_game has to accept
                // that.
                const auto game = read_game(text);
                QVERIFY2(game && game->ok(), text.c_str());
                // Comparing text and not moves makes this strict: a needless disambiguation, a
                // missing check mark or another spacing would fail.
                QCOMPARE(QString::fromStdString(variation_san(game->start(), game->main_line())),
                         QString::fromStdString(text));
                ++lines;
            }
        }
        // An empty table would go through the loop without a single comparison, so the total is
        // checked at the end.
        QVERIFY(lines > 3500);
    }
};

QTEST_GUILESS_MAIN(TestSan)
#include "test_san.moc"
