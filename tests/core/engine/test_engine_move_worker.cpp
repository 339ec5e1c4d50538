/*
 * Tests EngineMoveWorker, the thread that asks a UCI engine for one move at a given rating,
 * together with engine_elo_floor, which reads the engine's declared rating range. Shell scripts
 * stand in for engines with chosen options: the worker talks to the script, the script logs the
 * commands it receives, and the tests read that log to see which settings were sent. Other cases
 * run installed engines, directly or behind a logging pipe. run_worker handles a worker that knows
 * its position from the start; the waiting cases drive the worker by hand, because they depend on
 * the order of start, set_position and stop.
 */
#include "app/i18n.h"
#include "chess/position.h"
#include "chess/san.h"
#include "core/engine/engine_move_worker.h"
#include "core/engine/uci_engine.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::engine;

namespace {

const QString START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A minimal UCI engine that declares `options` and writes every command it gets to a log,
// standing in for engines other than the installed Stockfish (one without UCI_Elo, or with
// another floor).
QString scripted_engine(const QTemporaryDir& dir, const QString& name, const QString& options) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The log sits next to the script as its own path plus ".log", which is where commands_seen
    // looks. The quotes around it matter because script names taken from row tags contain spaces.
    file.write(QString("#!/bin/sh\n"
                       "while read -r line; do\n"
                       "  echo \"$line\" >> \"$0.log\"\n"
                       "  case \"$line\" in\n"
                       "    uci) echo 'id name Scripted'; %1 echo uciok ;;\n"
                       "    isready) echo readyok ;;\n"
                       "    go*) echo 'info depth 1 multipv 1 score cp 10 pv e2e4'; "
                       "echo 'bestmove e2e4' ;;\n"
                       "    quit) exit 0 ;;\n"
                       "  esac\n"
                       "done\n")
                   .arg(options)
                   .toUtf8());
    file.close();
    // Without the execute bit the script could not be started as a program.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Returns the logged commands in order, one per entry. Before the script has logged anything the
// file does not exist and the list is empty, which lets the tests poll this function while the
// engine starts.
QStringList commands_seen(const QString& engine) {
    QFile log(engine + ".log");
    log.open(QIODevice::ReadOnly);
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

// What one run produced: a move in UCI form or a readable error, with the other left empty. A
// timeout is reported as an error too.
struct Outcome {
    QString move;
    QString error;
};

// Runs one worker to its end and collects its signals. The spies are attached before start, and
// the results are read after the thread has finished, so the caller sees the complete outcome.
Outcome run_worker(const QString& fen, int rating, const QString& engine) {
    EngineMoveWorker worker(fen, rating, "en-US");
    worker.set_engine_path(engine);
    QSignalSpy ready(&worker, &EngineMoveWorker::move_ready);
    QSignalSpy failed(&worker, &EngineMoveWorker::failed);
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    // A quick failure can finish before the wait starts.
    if (finished.isEmpty() && !finished.wait(30000)) {
        return {{}, "timeout"};
    }
    Outcome outcome;
    if (!ready.isEmpty()) {
        outcome.move = ready.at(0).at(0).toString();
    }
    if (!failed.isEmpty()) {
        outcome.error = failed.at(0).at(0).value<Failure>().message("en-US");
    }
    return outcome;
}

} // namespace

class TestEngineMoveWorker : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void elo_floor_of_the_installed_engine() {
        const auto engine = open_stockfish("/usr/games/stockfish");
        const auto [supported, floor] = engine_elo_floor(*engine);
        QVERIFY(supported);
        QVERIFY(floor.has_value());
        QVERIFY(*floor > 0);
    }

    void elo_floor_of_other_engines_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("supported");
        // QFETCH needs a plain int column, so -1 stands for an empty optional and is matched by
        // value_or(-1) in the test.
        QTest::addColumn<int>("floor"); // -1: absent
        QTest::newRow("no UCI_Elo") << "" << false << -1;
        QTest::newRow("numeric minimum")
            << "echo 'option name UCI_Elo type spin default 1500 min 1320 max 3190';" << true
            << 1320;
        // The option exists, so it counts as supported, but "low" gives no usable floor. The two
        // results are therefore checked separately.
        QTest::newRow("minimum that is no number")
            << "echo 'option name UCI_Elo type spin default 1500 min low max 3190';" << true << -1;
    }

    void elo_floor_of_other_engines() {
        QFETCH(QString, options);
        QFETCH(bool, supported);
        QFETCH(int, floor);
        // The row's tag names the script, so each row gets its own file and log and does not read
        // commands left by another.
        const QString path = scripted_engine(dir_, QTest::currentDataTag(), options);
        const auto engine = open_stockfish(path);
        const auto [has, minimum] = engine_elo_floor(*engine);
        QCOMPARE(has, supported);
        QCOMPARE(minimum.value_or(-1), floor);
    }

    void real_engine_plays_a_legal_move_data() {
        QTest::addColumn<int>("rating");
        QTest::newRow("weak") << 400;
        QTest::newRow("calibrated") << 1800;
    }

    void real_engine_plays_a_legal_move() {
        QFETCH(int, rating);
        const QString fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
        const Outcome outcome = run_worker(fen, rating, "/usr/games/stockfish");
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        // The engine's choice is not fixed, so the move is checked for legality by parsing it
        // against the same position.
        const auto position = chess::Position::from_fen(fen.toStdString());
        QVERIFY(chess::parse_uci(*position, outcome.move.toStdString()).ok());
    }

    void settings_reach_the_engine_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("rating");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        const QString skill = "echo 'option name Skill Level type spin default 20 min 0 max 20';";
        const QString elo = "echo 'option name UCI_LimitStrength type check default false';"
                            "echo 'option name UCI_Elo type spin default 1500 min 1320 max 3190';";
        // Without a limiter the top of the range is the engine at full strength.
        QTest::newRow("no UCI_Elo at 3000") << skill << 3000 << QStringList{"go nodes 1000000"}
                                            << QStringList{"UCI_LimitStrength", "Skill Level"};
        // At a reduced rating without UCI_Elo the strength comes from the node count, while Skill
        // Level is set to its maximum of 20.
        QTest::newRow("no UCI_Elo at 600")
            << skill << 600 << QStringList{"setoption name Skill Level value 20", "go nodes 2426"}
            << QStringList{"UCI_LimitStrength"};
        // Below the floor the engine searches at full skill and the level picks among its lines.
        QTest::newRow("floor 1320 at 1000")
            << skill + elo << 1000
            << QStringList{"setoption name UCI_LimitStrength value false",
                           "setoption name Skill Level value 20", "go nodes 4118"}
            << QStringList{"UCI_Elo", "UCI_LimitStrength value true"};
        // 2000 lies inside 1320 to 3190, so it is passed on unchanged and Skill Level is not
        // touched.
        QTest::newRow("floor 1320 at 2000")
            << skill + elo << 2000
            << QStringList{"setoption name UCI_LimitStrength value true",
                           "setoption name UCI_Elo value 2000", "go nodes 424267"}
            << QStringList{"Skill Level"};
        const QString debian = "echo 'option name UCI_LimitStrength type check default false';"
                               "echo 'option name UCI_Elo type spin default 1350 min 1350 max "
                               "2850';";
        // 3000 is above the declared maximum, so UCI_Elo is clamped to 2850, while the node count
        // stays the one used for 3000 in the first row.
        QTest::newRow("ceiling 2850 at 3000")
            << skill + debian << 3000
            << QStringList{"setoption name UCI_LimitStrength value true",
                           "setoption name UCI_Elo value 2850", "go nodes 1000000"}
            << QStringList{"Skill Level", "UCI_Elo value 3000"};
        // No rating in the declared range: the limiter alone would mean the engine's default.
        const QString odd = "echo 'option name UCI_LimitStrength type check default false';"
                            "echo 'option name UCI_Elo type spin default 3100 min 3100 max 3300';";
        // 3000 falls below the minimum of 3100, and neither limiter option may be sent. The node
        // count is what limits the search here.
        QTest::newRow("no acceptable UCI_Elo")
            << skill + odd << 3000 << QStringList{"go nodes 32768"}
            << QStringList{"UCI_LimitStrength", "UCI_Elo"};
    }

    void settings_reach_the_engine() {
        QFETCH(QString, options);
        QFETCH(int, rating);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        const QString engine = scripted_engine(dir_, QTest::currentDataTag(), options);
        const Outcome outcome = run_worker(START, rating, engine);
        QCOMPARE(outcome.move, QString("e2e4"));
        const QStringList seen = commands_seen(engine);
        // Expected entries must equal a whole logged line, so "go nodes 2426" would not match a
        // longer number.
        for (const QString& command : expected) {
            QVERIFY2(seen.contains(command), qPrintable(seen.join(" | ")));
        }
        for (const QString& word : absent) {
            // Absent words are looked for as substrings, but just within the setoption lines, so
            // one word such as UCI_Elo rules out every value for that option.
            QVERIFY2(!seen.filter("setoption").join(' ').contains(word), qPrintable(word));
        }
        // The position alone, without the moves that led to it.
        QVERIFY(seen.contains("position fen " + START));
        QCOMPARE(seen.last(), QString("quit"));
    }

    // Started before the position is known, the engine is up and set for its rating
    // while the player thinks; nothing is emitted until the position arrives.
    void a_waiting_worker_readies_its_engine_before_the_position() {
        const QString engine = scripted_engine(
            dir_, "waiting", "echo 'option name Skill Level type spin default 20 min 0 max 20';");
        // This constructor takes no position, so the thread has to wait for set_position after its
        // start-up.
        EngineMoveWorker worker(1000, "en-US");
        worker.set_engine_path(engine);
        QSignalSpy ready(&worker, &EngineMoveWorker::move_ready);
        QSignalSpy failed(&worker, &EngineMoveWorker::failed);
        worker.start();
        // Polled because the script logs from another process. Seeing isready means the handshake
        // has got past the option list.
        QTRY_VERIFY(commands_seen(engine).contains("isready"));
        QVERIFY(worker.awaiting_position());
        QVERIFY(commands_seen(engine).filter("position").isEmpty());
        // Checked without further waiting, so the options must already be in the log by the time
        // isready shows up there.
        QVERIFY(!commands_seen(engine).filter("setoption name Skill Level value 20").isEmpty());
        QVERIFY(worker.isRunning() && ready.isEmpty() && failed.isEmpty());

        worker.set_position(START);
        worker.set_position("8/8/8/8/8/8/8/K6k w - - 0 1"); // only the first one counts
        QVERIFY(worker.wait(30000));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.at(0).at(0).toString(), QString("e2e4"));
        // Finding START in the log shows that the second set_position did not replace the first.
        QVERIFY(commands_seen(engine).contains("position fen " + START));
        QCOMPARE(commands_seen(engine).last(), QString("quit"));
    }

    void a_waiting_worker_stops_quietly_and_reports_start_up_failures_late() {
        const QString engine = scripted_engine(dir_, "stopped", "");
        EngineMoveWorker stopped(1500, "en-US");
        stopped.set_engine_path(engine);
        QSignalSpy stopped_failed(&stopped, &EngineMoveWorker::failed);
        stopped.start();
        QTRY_VERIFY(commands_seen(engine).contains("isready"));
        // Stopping before a position arrives must wake the waiting thread, send quit to the engine
        // and emit no failure, since nobody asked for a move yet.
        stopped.stop();
        QVERIFY(stopped.wait(10000));
        QVERIFY(stopped_failed.isEmpty());
        QCOMPARE(commands_seen(engine).last(), QString("quit"));

        EngineMoveWorker missing(1500, "en-US");
        missing.set_engine_path(dir_.filePath("missing"));
        QSignalSpy failed(&missing, &EngineMoveWorker::failed);
        missing.start();
        // wait returns false when the time runs out, so this asserts that the thread is still
        // alive although its engine could not be started.
        QVERIFY(!missing.wait(300)); // still waiting for its position, failure kept back
        QVERIFY(failed.isEmpty());
        // The position releases the waiting thread, and the failure kept from start-up is emitted
        // now, naming the path that could not be run.
        missing.set_position(START);
        QVERIFY(missing.wait(10000));
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.at(0).at(0).value<Failure>().message("en-US").contains("missing"));
    }

    // Real engines behind a logging pipe: Debian's Stockfish declares UCI_Elo up to 2850, and
    // Glaurung has no UCI_Elo at all, so the weak path meets a real engine too.
    void real_engines_at_the_top_rating_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("unwanted");
        QTest::newRow("stockfish") << "/usr/games/stockfish"
                                   << "setoption name UCI_Elo value 2850"
                                   << "UCI_Elo value 3000";
        QTest::newRow("glaurung") << "/usr/games/glaurung"
                                  << "go nodes 1000000"
                                  << "UCI_LimitStrength";
    }
    void real_engines_at_the_top_rating() {
        QFETCH(QString, engine);
        QFETCH(QString, wanted);
        QFETCH(QString, unwanted);
        const QString path = dir_.filePath(QString("logged-") + QTest::currentDataTag());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // tee copies the worker's commands to the log and passes them to the engine, whose output
        // goes straight back to the worker.
        file.write(QString("#!/bin/sh\ntee -a \"$0.log\" | %1\n").arg(engine).toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        const QString fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
        const Outcome outcome = run_worker(fen, 3000, path);
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        const auto position = chess::Position::from_fen(fen.toStdString());
        QVERIFY(chess::parse_uci(*position, outcome.move.toStdString()).ok());
        const QStringList seen = commands_seen(path);
        QVERIFY2(seen.contains(wanted), qPrintable(seen.join(" | ")));
        // Unlike the scripted test, this searches the whole log and not just the setoption lines,
        // so the unwanted text may not appear in any command.
        QVERIFY2(!seen.join('\n').contains(unwanted), qPrintable(seen.join(" | ")));
    }

    void failures_become_signals() {
        const Outcome missing = run_worker(START, 1500, dir_.filePath("missing"));
        QVERIFY(missing.move.isEmpty());
        QVERIFY(missing.error.contains("missing"));

        // White is already checkmated here, so there is no legal move. The worker must report that
        // with its own message and not pass on an empty move as a result.
        const Outcome mated =
            run_worker("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 1500,
                       "/usr/games/stockfish");
        QVERIFY(mated.move.isEmpty());
        QCOMPARE(mated.error, t("play_no_move", "en-US"));
    }
};

QTEST_GUILESS_MAIN(TestEngineMoveWorker)
#include "test_engine_move_worker.moc"
