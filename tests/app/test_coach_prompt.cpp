/*
 * Checks the text prepared for the coach. Each game is parsed by chess::read_game, then written
 * out by fill_user_prompt or coach_pgn and compared as plain text, so a change in PGN layout fails
 * here as well.
 */
#include "app/coach_prompt.h"
#include "chess/pgn_reader.h"

#include <QTest>

using namespace tarnwick;

class TestCoachPrompt : public QObject {
    Q_OBJECT
private slots:
    void user_prompt_is_filled_by_name() {
        const auto game = chess::read_game("[White \"A\"]\n\n1. e4 {数据} *");
        const QString prompt = fill_user_prompt("White", *game, "1. e4 cp=30");
        // The input names only White, so the other tags appear with their unknown-value marks.
        QCOMPARE(prompt, QStringLiteral("This is the PGN game and Stockfish analysis data:\n\n"
                                        "The user played as: White\n\nPGN Game:\n"
                                        "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n"
                                        "[Round \"?\"]\n[White \"A\"]\n[Black \"?\"]\n"
                                        "[Result \"*\"]\n\n1. e4 {数据} *\n\n"
                                        "Stockfish Analysis Data per move:\n1. e4 cp=30"));
        QVERIFY(!QString(USER_PROMPT_TEMPLATE).endsWith('\n'));
        // Counts the template's own breaks; those of the PGN come in when it is filled.
        QCOMPARE(QString(USER_PROMPT_TEMPLATE).count('\n'), 8);
    }

    // The coach hears about the game that was reviewed, not the side lines explored since.
    void the_coach_sees_the_main_line_only() {
        auto game =
            chess::read_game("1. e4 {best by test} (1. d4 d5) e5 (1... c5 2. Nf3) 2. Nf3 *");
        // Without side lines in the sample, the check below would prove nothing.
        QVERIFY(game && game->has_side_lines());
        const QString pgn = coach_pgn(*game);
        QVERIFY2(pgn.endsWith("\n\n1. e4 {best by test} 1... e5 2. Nf3 *"), qPrintable(pgn));
        QVERIFY(fill_user_prompt("unknown", *game, {}).contains(pgn));
    }
};

QTEST_GUILESS_MAIN(TestCoachPrompt)
#include "test_coach_prompt.moc"
