/*
 * Checks the text side of the UCI protocol with literal strings, so no engine process is needed.
 * Lines from the engine go through parse_info, parse_option or parse_bestmove, which return an
 * empty optional when the line is of another kind. Within an accepted line, absent or unreadable
 * fields are left empty on their own. In the other direction, go_command turns search limits into
 * the command text.
 */
#include "core/engine/uci_protocol.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace std::chrono_literals;

// The slots share no state. Those ending in _data fill the rows for the slot of the same name,
// which runs once for each row.
class TestUciProtocol : public QObject {
    Q_OBJECT
private slots:
    void info_line_fields() {
        // The nps, hashfull and tbhits pairs are not compared. They stand between the fields that
        // are, so the parser has to step over them to reach time and pv.
        const auto report = parse_info("info depth 12 seldepth 17 multipv 2 score cp -35 nodes "
                                       "81234 nps 900000 hashfull 12 tbhits 0 time 91 pv e7e5 "
                                       "g1f3 b8c6");
        QVERIFY(report);
        QCOMPARE(report->depth, 12);
        QCOMPARE(report->seldepth, 17);
        QCOMPARE(report->multipv, 2);
        QCOMPARE(report->time_ms, 91);
        QCOMPARE(report->nodes, 81234);
        QVERIFY(report->score);
        QCOMPARE(report->score->cp, -35);
        // A score is either centipawns or a mate distance, so a cp value leaves mate empty.
        QVERIFY(!report->score->mate);
        // The pv field takes every move up to the end of the line.
        QCOMPARE(report->pv, QStringList({"e7e5", "g1f3", "b8c6"}));
        QVERIFY(report->describes_line());
    }

    void info_scores_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("cp");
        QTest::addColumn<int>("mate");
        QTest::addColumn<bool>("lower");
        QTest::addColumn<bool>("upper");
        // -9999 stands for "absent"
        QTest::newRow("mate for the mover")
            << "info depth 5 score mate 3 pv a1a8" << -9999 << 3 << false << false;
        QTest::newRow("being mated")
            << "info depth 5 score mate -2 pv a1a8" << -9999 << -2 << false << false;
        // Mate 0 is a real score, which is why absence is marked by a number far from zero. The
        // line carries no pv and must still yield its score.
        QTest::newRow("already mated")
            << "info depth 0 score mate 0" << -9999 << 0 << false << false;
        // The bound word comes after the number it qualifies, and the fields behind it must still
        // be read.
        QTest::newRow("lower bound")
            << "info depth 9 multipv 1 score cp 40 lowerbound nodes 10 pv e2e4" << 40 << -9999
            << true << false;
        QTest::newRow("upper bound")
            << "info depth 9 score cp -12 upperbound pv e2e4" << -12 << -9999 << false << true;
        // The three win, draw and loss numbers follow the score directly and must not replace the
        // 7.
        QTest::newRow("wdl after score")
            << "info depth 9 score cp 7 wdl 100 850 50 pv d2d4" << 7 << -9999 << false << false;
    }

    void info_scores() {
        QFETCH(QString, line);
        QFETCH(int, cp);
        QFETCH(int, mate);
        QFETCH(bool, lower);
        QFETCH(bool, upper);
        const auto report = parse_info(line);
        QVERIFY(report && report->score);
        // An empty optional turns into -9999 here, so a row with cp 40 and no mate compares as 40
        // and -9999.
        QCOMPARE(report->score->cp.value_or(-9999), cp);
        QCOMPARE(report->score->mate.value_or(-9999), mate);
        QCOMPARE(report->score->lowerbound, lower);
        QCOMPARE(report->score->upperbound, upper);
    }

    void info_lines_that_describe_no_line() {
        // What follows "string" is free text. The line is still a valid report, just not one about
        // a variation.
        const auto text = parse_info("info string NNUE evaluation using nn.nnue enabled");
        QVERIFY(text && !text->describes_line());
        // Progress on the current move has a depth but neither score nor pv, so it does not count
        // as a line either.
        const auto current = parse_info("info depth 20 currmove e2e4 currmovenumber 1");
        QVERIFY(current && !current->describes_line());
        QCOMPARE(current->depth, 20);
        QVERIFY(!parse_info("bestmove e2e4"));
        QVERIFY(!parse_info(""));
    }

    void broken_info_fields_are_dropped() {
        // Each field fails alone: x is no number for depth, cp is followed by a word instead of a
        // number, and no moves come after pv. The report as a whole survives.
        const auto report = parse_info("info depth x score cp pv");
        QVERIFY(report);
        QVERIFY(!report->depth);
        QVERIFY(!report->score);
        QVERIFY(report->pv.isEmpty());
    }

    void option_lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("def");
        // Bounds are compared as text because the parser keeps them as the engine wrote them;
        // turning them into numbers is a separate step.
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::newRow("spin") << "option name UCI_Elo type spin default 1350 min 1350 max 2850"
                              << "UCI_Elo"
                              << "spin"
                              << "1350"
                              << "1350"
                              << "2850";
        // The name runs up to the word "type", so it may contain spaces.
        QTest::newRow("name with spaces")
            << "option name Skill Level type spin default 20 min 0 max 20"
            << "Skill Level"
            << "spin"
            << "20"
            << "0"
            << "20";
        // The protocol writes an empty default as <empty>, which must arrive as an empty string
        // and not as that word.
        QTest::newRow("empty string default")
            << "option name SyzygyPath type string default <empty>"
            << "SyzygyPath"
            << "string"
            << ""
            << ""
            << "";
        // A button has no default and no bounds. All three come out empty, just like the empty
        // default above.
        QTest::newRow("button") << "option name Clear Hash type button"
                                << "Clear Hash"
                                << "button"
                                << ""
                                << ""
                                << "";
        // The word "low" is kept as it was sent, and the option is not rejected for it.
        QTest::newRow("bound that is no number")
            << "option name UCI_Elo type spin default 1500 min low max 2800"
            << "UCI_Elo"
            << "spin"
            << "1500"
            << "low"
            << "2800";
    }

    void option_lines() {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, def);
        QFETCH(QString, min);
        QFETCH(QString, max);
        const auto option = parse_option(line);
        QVERIFY(option);
        QCOMPARE(option->name, name);
        QCOMPARE(option->type, type);
        QCOMPARE(option->default_value, def);
        QCOMPARE(option->min, min);
        QCOMPARE(option->max, max);
    }

    void option_bounds_as_numbers() {
        const auto number =
            parse_option("option name UCI_Elo type spin default 1350 min 1350 max 2850");
        QCOMPARE(number->min_value(), 1350);
        const auto text = parse_option("option name UCI_Elo type spin default 1 min low max 2");
        // The text "low" gives no number, so the minimum counts as absent instead of turning into
        // 0.
        QVERIFY(!text->min_value());
        const auto combo = parse_option("option name Style type combo default Normal var Solid var "
                                        "Normal var Risky");
        // The choices keep the order in which they were declared. "Normal" appears once, from its
        // var entry; the default adds none.
        QCOMPARE(combo->vars, QStringList({"Solid", "Normal", "Risky"}));
        // Without a name the option could not be addressed, so the line is refused.
        QVERIFY(!parse_option("option type spin"));
        QVERIFY(!parse_option("id name Stockfish"));
    }

    void bestmove_lines() {
        const auto plain = parse_bestmove("bestmove e2e4 ponder e7e5");
        QCOMPARE(plain->move, QString("e2e4"));
        QCOMPARE(plain->ponder, QString("e7e5"));
        // Both "(none)" and "0000" mean that there is no move. The line is still recognised and
        // only its move is empty, unlike the info line below, which gives no result at all.
        QVERIFY(!parse_bestmove("bestmove (none)")->move);
        QVERIFY(!parse_bestmove("bestmove 0000")->move);
        // The fifth letter names the promotion piece and has to be kept.
        QCOMPARE(parse_bestmove("bestmove e7e8q")->move, QString("e7e8q"));
        QVERIFY(!parse_bestmove("info depth 1"));
    }

    void go_commands() {
        // Limits left empty are not written. Those present follow in a fixed order: depth, time,
        // nodes and then the clock.
        QCOMPARE(go_command({14, 2000ms, {}}), QString("go depth 14 movetime 2000"));
        QCOMPARE(go_command({{}, {}, 32768}), QString("go nodes 32768"));
        // Depth 0 is raised to 1, so the command still carries a limit the engine can work with.
        QCOMPARE(go_command({0, {}, {}}), QString("go depth 1"));
        // A flagged side still sends a positive time, or the engine would think without limit.
        QCOMPARE(go_command({{}, {}, 50000, GoClock{0, 61500, 2000, 0}}),
                 QString("go nodes 50000 wtime 1 btime 61500 winc 2000 binc 0"));
    }
};

QTEST_GUILESS_MAIN(TestUciProtocol)
#include "test_uci_protocol.moc"
