/*
 * Runs the UCI connection against real engine processes and against files that are no engine at
 * all. Apart from the wrong-executable cases, each test opens its own process, sends it options or
 * searches, and then checks the result, the connection's state, or both. A search takes a
 * position, limits, a number of lines, and optionally a report callback, moves to play first and a
 * stop check. The callback or the stop check can end it early by returning false. Failures to
 * start, a killed process and use after quit surface as EngineError, while refused options come
 * back as a returned value.
 */
#include "core/engine/uci_engine.h"
#include "support/environment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace std::chrono_literals;

namespace {

// Nothing here skips a test when this program is missing, so it must be installed at this exact
// path.
const QString STOCKFISH = "/usr/games/stockfish";
const QString START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Writes an executable shell script into `dir`.
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    // The file is closed before it is made executable and run: the buffered text has to reach the
    // disk, and Linux refuses to execute a file that is still open for writing.
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// Qt Test calls the private slots one by one. No engine is shared between them, so an option set
// or a process killed in one test cannot affect the next.
class TestUciEngine : public QObject {
    Q_OBJECT
private slots:
    void handshake_reads_declared_options() {
        const auto engine = open_stockfish(STOCKFISH);
        QVERIFY(engine->name().startsWith("Stockfish"));
        QCOMPARE(engine->state(), UciEngine::State::idle);
        // The lookup gives a pointer that is null for an option the engine did not declare, hence
        // the check before it is used.
        const EngineOption* elo = engine->option("UCI_Elo");
        QVERIFY(elo);
        QVERIFY(elo->min_value().has_value());
        QVERIFY(engine->option("Skill Level"));
    }

    void options_are_checked_against_their_bounds() {
        const auto engine = open_stockfish(STOCKFISH);
        // A returned value is the refusal and an empty one means accepted. An unknown name, a
        // number one past the maximum of 20 and a word other than true or false are all turned
        // down.
        QVERIFY(engine->set_option("No Such Option", "1").has_value());
        QVERIFY(engine->set_option("Skill Level", "21").has_value());
        QVERIFY(engine->set_option("UCI_LimitStrength", "maybe").has_value());
        QVERIFY(!engine->set_option("Skill Level", "5").has_value());
        QVERIFY(!engine->set_option("UCI_LimitStrength", "true").has_value());
        engine->ping(); // still speaking after the options
    }

    void multipv_search_keeps_the_latest_report_of_each_line() {
        const auto engine = open_stockfish(STOCKFISH);
        QList<int> depths_of_line_one;
        // The limits are depth, time and nodes, in that order. Depth 8 is expected to be reached
        // well within the two seconds, because the checks below ask for exactly that depth.
        const SearchResult result =
            engine->search(START, {8, 2000ms, {}}, 2, [&](const InfoReport& report) {
                // A report without a multipv field counts as line one, since engines may leave the
                // field out when they give a single line.
                if (report.multipv.value_or(1) == 1 && report.depth) {
                    depths_of_line_one.append(*report.depth);
                }
                // True means go on; returning false would abandon the search before depth 8.
                return true;
            });
        // Lines are keyed by their multipv number, which starts at 1 and not at 0.
        QCOMPARE(result.lines.size(), size_t(2));
        QCOMPARE(result.lines.at(1).depth, 8);
        QCOMPARE(result.lines.at(2).depth, 8);
        QVERIFY(!result.lines.at(1).pv.isEmpty());
        // The second line is the best alternative to the first, so the two must differ in their
        // very first move.
        QVERIFY(result.lines.at(1).pv.first() != result.lines.at(2).pv.first());
        QVERIFY(result.best_move.has_value());
        QCOMPARE(*result.best_move, result.lines.at(1).pv.first());
        // Reports stream in order, one per depth at least.
        QVERIFY(depths_of_line_one.size() >= 8);
        // Sorted allows repeats: 1, 1, 2, 3 passes, because a depth may be reported more than
        // once.
        QVERIFY(std::is_sorted(depths_of_line_one.begin(), depths_of_line_one.end()));
        QCOMPARE(engine->search_count(), 1);
    }

    void reports_know_the_side_to_move() {
        const auto engine = open_stockfish(STOCKFISH);
        const SearchResult black = engine->search(
            "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", {6, {}, {}}, 1);
        QVERIFY(!black.lines.at(1).white_to_move);
        // The empty fourth argument is the report callback and the list after it holds moves
        // played from the given position. After one move by each side it is White's turn again.
        const SearchResult after_moves =
            engine->search(START, {6, {}, {}}, 1, {}, {"e2e4", "e7e5"});
        QVERIFY(after_moves.lines.at(1).white_to_move);
    }

    void mated_position_has_no_move() {
        const auto engine = open_stockfish(STOCKFISH);
        // Fool's mate: White to move and mated.
        const SearchResult result = engine->search(
            "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", {10, {}, {}}, 2);
        // No legal move leaves the best move empty, yet line one still exists with a score of mate
        // in 0, although two lines were asked for.
        QVERIFY(!result.best_move);
        QVERIFY(result.lines.at(1).score);
        QCOMPARE(result.lines.at(1).score->mate, 0);
        // With a node limit instead of a depth, play answers an empty move here and does not
        // throw.
        QVERIFY(engine->play("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                             {{}, {}, 1000}) == std::nullopt);
    }

    void abandoned_search_leaves_the_engine_ready() {
        const auto engine = open_stockfish(STOCKFISH);
        QElapsedTimer timer;
        timer.start();
        int seen = 0;
        // The counter reaches 3 on the third report, and 3 < 3 is false, so the search is
        // abandoned there. Depth 60 with three lines would not finish within the time allowed
        // below.
        engine->search(START, {60, {}, {}}, 3, [&](const InfoReport&) { return ++seen < 3; });
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(engine->state(), UciEngine::State::idle);
        // A follow-up search must get its own answer. Output left over from the abandoned one
        // would show up as a wrong depth or a wrong best move.
        const SearchResult next = engine->search(START, {5, {}, {}}, 1);
        QCOMPARE(next.lines.at(1).depth, 5);
    }

    void time_limit_ends_a_deep_search() {
        const auto engine = open_stockfish(STOCKFISH);
        QElapsedTimer timer;
        timer.start();
        // Both limits are sent and the first one reached ends the search. Depth 99 is out of
        // reach, so the 300 ms decide; the bound of 3000 leaves room for a slow machine.
        const SearchResult result = engine->search(START, {99, 300ms, {}}, 1);
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY(result.best_move.has_value());
        QVERIFY(result.engine_time_ms > 0);
    }

    void line_breaks_cannot_smuggle_commands() {
        const auto engine = open_stockfish(STOCKFISH);
        // Sent as it stands, the line break would put quit on a line of its own and end the
        // process. The search has to return normally, whereas an option value with a break in it
        // is refused.
        engine->search(START + "\nquit", {3, {}, {}}, 1);
        QVERIFY(engine->set_option("Skill Level", "5\nquit").has_value());
        // A ping needs an answer from the engine, so a quit that had got through would show here.
        engine->ping();
        QCOMPARE(engine->state(), UciEngine::State::idle);
    }

    void play_under_a_node_limit() {
        const auto engine = open_stockfish(STOCKFISH);
        const auto move = engine->play(START, {{}, {}, 2000});
        QVERIFY(move.has_value());
        // Four characters are two squares, such as e2e4. A fifth would name a promotion piece,
        // which cannot occur on the first move.
        QCOMPARE(move->size(), 4);
    }

    void quit_ends_the_process_and_may_repeat() {
        auto engine = open_stockfish(STOCKFISH);
        engine->quit();
        QCOMPARE(engine->state(), UciEngine::State::dead);
        // The second call finds the connection already dead and must return without throwing. A
        // search on it does throw.
        engine->quit();
        QVERIFY_THROWS_EXCEPTION(EngineError, engine->search(START, {3, {}, {}}, 1));
    }

    void killed_engine_is_an_error_not_a_hang() {
        const auto engine = open_stockfish(STOCKFISH);
        QElapsedTimer timer;
        bool killed = false;
        try {
            engine->search(START, {60, {}, {}}, 1, [&](const InfoReport&) {
                // Reports already in the pipe may still arrive after the kill. The flag keeps the
                // signal to one and stops the timer from being restarted by them.
                if (!killed) {
                    ::kill(pid_t(engine->process_id()), SIGKILL);
                    killed = true;
                    timer.start();
                }
                // The callback keeps agreeing, so the search can end only because the process
                // died, not because it was abandoned.
                return true;
            });
            QFAIL("a killed engine must raise");
        } catch (const EngineError& error) {
            QVERIFY(timer.elapsed() < 2000);
            QVERIFY(error.failure().detail.contains("killed"));
        }
        QCOMPARE(engine->state(), UciEngine::State::dead);
    }

    // The stop check is asked on a clock, so a deep search ends soon after it says no, even
    // while the engine keeps reporting.
    void stop_check_breaks_off_a_deep_search() {
        const auto engine = open_stockfish(STOCKFISH);
        QElapsedTimer timer;
        timer.start();
        qint64 stop_at = -1;
        engine->search(START, {99, {}, {}}, 2, {}, {}, [&] {
            if (timer.elapsed() < 300) {
                return true;
            }
            // The check may be asked again after its first refusal. Only the first time is kept,
            // so the delay below is measured from the moment the search was told to stop.
            stop_at = stop_at < 0 ? timer.elapsed() : stop_at;
            return false;
        });
        QVERIFY(stop_at >= 300);
        // Refused first at 310 ms, the search must have returned before 1310 ms.
        QVERIFY2(timer.elapsed() - stop_at < 1000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(engine->state(), UciEngine::State::idle);
    }

    // Glaurung (Debian's other UCI engine) declares no UCI_Elo and reports a mated position
    // without any score; the connection serves it all the same.
    void a_second_engine_serves_too() {
        // The helper takes the path of any UCI engine, whatever its name suggests.
        const auto engine = open_stockfish("/usr/games/glaurung");
        QVERIFY(engine->name().startsWith("Glaurung"));
        QVERIFY(!engine->option("UCI_Elo"));
        const SearchResult result = engine->search(START, {6, std::chrono::seconds(2), {}}, 2);
        QCOMPARE(result.lines.size(), size_t(2));
        QVERIFY(result.lines.at(1).score && !result.lines.at(1).pv.isEmpty());
        QVERIFY(result.best_move.has_value());
        const QString mated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
        // Only the best move is checked, since this engine gives no score for such a position.
        QVERIFY(!engine->search(mated, {6, {}, {}}, 2).best_move);
        QVERIFY(engine->play(START, {{}, {}, 2000}).has_value());
        engine->quit();
        QCOMPARE(engine->state(), UciEngine::State::dead);
    }

    void wrong_executables_give_clear_errors_data() {
        // The kind selects how the path is made in the test below; the expected text is a part of
        // the error detail, not the whole of it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exits at once") << "true"
                                       << "UCI";
        QTest::newRow("text file") << "text"
                                   << "Could not start";
        QTest::newRow("text file marked executable") << "text-exec"
                                                     << "Could not start";
        QTest::newRow("missing file") << "missing"
                                      << "Could not start";
        QTest::newRow("never answers") << "silent"
                                       << "no UCI handshake";
        QTest::newRow("floods without line breaks") << "flood"
                                                    << "not UCI";
        QTest::newRow("empty path") << "empty"
                                    << "No engine";
    }

    void wrong_executables_give_clear_errors() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The kind "empty" matches none of the branches, so its path stays empty.
        QString path;
        if (kind == "true") {
            path = "/bin/true";
        } else if (kind == "text") {
            path = test::fixture("engine/not_an_engine.txt");
        } else if (kind == "text-exec") {
            // Permissions are changed on a copy, which leaves the shared fixture as it is for the
            // plain "text file" case.
            path = dir.filePath("engine.txt");
            QFile::copy(test::fixture("engine/not_an_engine.txt"), path);
            QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else if (kind == "missing") {
            path = dir.filePath("nothing-here");
        } else if (kind == "silent") {
            // With exec, cat takes the place of the shell, so ending the process leaves no child
            // behind. It reads the commands and answers nothing.
            path = script(dir, "silent", "exec cat >/dev/null");
        } else if (kind == "flood") {
            // An endless stream of zero bytes holds no line break, so code that waits for a whole
            // line would gather data forever.
            path = script(dir, "flood", "exec tr -d '\\n' < /dev/zero");
        }
        // Shortened waits let the silent program fail after about 800 ms, well under the 3000 ms
        // checked at the end.
        UciEngine::Timeouts quick;
        quick.handshake = std::chrono::milliseconds(800);
        quick.ready = std::chrono::milliseconds(800);
        QElapsedTimer timer;
        timer.start();
        try {
            // The constructor itself starts the process and shakes hands, so the throw is expected
            // from this line.
            UciEngine engine(path, quick);
            QFAIL("a wrong executable must raise");
        } catch (const EngineError& error) {
            QVERIFY2(error.failure().detail.contains(expected), qPrintable(error.failure().detail));
        }
        QVERIFY(timer.elapsed() < 3000);
    }
};

QTEST_GUILESS_MAIN(TestUciEngine)
#include "test_uci_engine.moc"
