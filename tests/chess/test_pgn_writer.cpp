/*
 * Checks the PGN text that write_pgn gives for games built by playing UCI moves on a Position and
 * passing it to game_from_position. Three cases look for fixed text in the output; the last one
 * also feeds the text to read_game and compares moves, headers and result with the Game it came
 * from.
 */
#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "chess/san.h"

#include <QTest>

using namespace tarnwick::chess;

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

class TestPgnWriter : public QObject {
    Q_OBJECT
private slots:
    void standard_start_has_roster_placeholders() {
        Position pos;
        for (const char* uci : {"e2e4", "e7e5"}) {
            pos.push(*Move::parse_uci(uci));
        }
        QCOMPARE(
            q(write_pgn(game_from_position(pos))),
            QStringLiteral("[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n"
                           "[White \"?\"]\n[Black \"?\"]\n[Result \"*\"]\n\n1. e4 e5 *\n"));
    }

    void custom_start_gets_setup_and_fen() {
        Position pos = *Position::from_fen("4k3/8/8/8/8/3q4/8/4K3 b - - 0 30");
        pos.push(*Move::parse_uci("e8d7"));
        const std::string text = write_pgn(game_from_position(pos));
        QVERIFY(q(text).contains("[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/3q4/8/4K3 b - - 0 30\"]\n"));
        // Black moves first at move 30, so the number needs three dots.
        QVERIFY(q(text).contains("30... Kd7 *"));
    }

    void decided_result_is_written() {
        Position pos;
        for (const char* uci : {"f2f3", "e7e5", "g2g4", "d8h4"}) {
            pos.push(*Move::parse_uci(uci));
        }
        const std::string text = write_pgn(game_from_position(pos));
        // No result is set by the test, so 0-1 has to come from the mate on the board.
        QVERIFY(q(text).contains("[Result \"0-1\"]"));
        QVERIFY(q(text).endsWith("2. g4 Qh4# 0-1\n"));
    }

    void long_games_wrap_at_80_and_read_back() {
        Position pos;
        const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
        // Four plies bring both knights home, so the cycle can repeat: 60 plies make 30 numbered
        // moves, too long for one line of 80.
        for (int i = 0; i < 60; ++i) {
            pos.push(*Move::parse_uci(cycle[i % 4]));
        }
        Game game = game_from_position(pos);
        game.set_header("White", "Quote \" and \\ backslash");
        game.set_header("Annotator", "Tarnwick");
        const std::string text = write_pgn(game);
        for (const QString& line : q(text).split('\n')) {
            QVERIFY2(line.size() <= 80, qPrintable(line));
        }
        const auto back = read_game(text);
        QVERIFY(back && back->ok());
        QCOMPARE(back->main_line(), game.main_line());
        QCOMPARE(q(*back->header("White")), QStringLiteral("Quote \" and \\ backslash"));
        // The seven roster tags take indexes 0 to 6, so the first extra header lands at 7.
        QCOMPARE(q(back->headers[7].first), QStringLiteral("Annotator"));
        QCOMPARE(back->result, game.result);
    }
};

QTEST_GUILESS_MAIN(TestPgnWriter)
#include "test_pgn_writer.moc"
