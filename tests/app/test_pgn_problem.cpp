/*
 * Checks the message shown for a PGN text that cannot be used. Each row's text goes through
 * chess::read_game, and its result, good or bad, is handed unopened to pgn_game_problem, which
 * returns a message in the chosen language or nothing. The message names the move or the line
 * where reading failed, if there is one to name.
 */
#include "app/pgn_problem.h"
#include "chess/pgn_reader.h"

#include <QTest>

using namespace tarnwick;

class TestPgnProblem : public QObject {
    Q_OBJECT
private slots:
    void says_what_is_wrong_and_where_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("problem");
        QTest::newRow("nothing") << ""
                                 << "en-US"
                                 << "Invalid PGN format";
        // Free text is read as moves, so its first word is reported as move 1.
        QTest::newRow("plain text") << "hello world"
                                    << "en-US"
                                    << "Invalid PGN format (move 1: hello is not a move)";
        // The pawn that has just reached d5 blocks the bishop's way from c4 to f7. The later Ke7
        // is not mentioned: the first problem is the one reported.
        QTest::newRow("illegal fifth move")
            << "1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. Ng5 d5 5. Bxf7 Ke7 *"
            << "en-US"
            << "Invalid PGN format (move 5: Bxf7 is not legal)";
        // The three dots mark a move by Black, since the number 2 alone would point to either
        // side.
        QTest::newRow("black's move") << "1. e4 e5 2. Nf3 Ke6 *"
                                      << "en-US"
                                      << "Invalid PGN format (move 2: ...Ke6 is not legal)";
        QTest::newRow("null move") << "1. e4 e5 2. -- Nc6 *"
                                   << "en-US"
                                   << "Invalid PGN format (move 2: -- is a null move)";
        // The rooks on a1 and f1 can both reach d1, and the move does not say which is meant.
        QTest::newRow("ambiguous") << "[FEN \"4k3/8/8/8/8/8/8/R4RK1 w - - 0 1\"]\n\n1. Rd1 *"
                                   << "en-US"
                                   << "Invalid PGN format (move 1: Rd1 is ambiguous)";
        // The fault lies in the tags, before any move, so the message gives a line instead.
        QTest::newRow("broken tag") << "[Event \"open\n\n1. e4 *"
                                    << "en-US"
                                    << "Invalid PGN format (line 1)";
        // Black to move while White is in check: a FEN that reads but cannot arise.
        QTest::newRow("impossible start")
            << "[FEN \"4k3/8/8/8/8/8/4r3/4K3 b - - 0 1\"]\n\n1... Kd7 *"
            << "en-US"
            << "Invalid PGN format";
        // This text reads without error but holds no move, which has a message of its own.
        QTest::newRow("tags only") << "[Event \"x\"]\n\n*"
                                   << "en-US"
                                   << "No moves in PGN";
        QTest::newRow("in Chinese") << "1. e4 e5 2. Nf3 Ke6 *"
                                    << "zh-CN"
                                    << QString::fromUtf8("PGN 格式无效（第 2 回合：...Ke6 "
                                                         "不是合法着法）");
    }
    void says_what_is_wrong_and_where() {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(QString, problem);
        const auto game = chess::read_game(text.toStdString());
        QCOMPARE(pgn_game_problem(game, language).value_or("(none)"), problem);
    }

    void a_good_game_has_none() {
        const auto game = chess::read_game("[White \"A\"]\n\n1. e4 e5 2. Nf3 *");
        QVERIFY(!pgn_game_problem(game, "en-US"));
    }
};

QTEST_GUILESS_MAIN(TestPgnProblem)
#include "test_pgn_problem.moc"
