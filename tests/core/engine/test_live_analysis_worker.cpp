/*
 * Runs the live analysis worker against a real Stockfish process and checks what it emits, when,
 * and how it ends. Each test sets the engine path, connects its listeners, starts the thread,
 * sends requests tagged with a token, and waits for results carrying that token. Results are
 * recorded on the emitting thread under a mutex, so their times are those of emission and not of
 * delivery. Except where the engine cannot start, a test ends with stop() and a bounded wait(), so
 * a worker that hangs shows up as a failure.
 */
#include "app/analysis_limits.h"
#include "core/engine/live_analysis_worker.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

using namespace tarnwick;
using namespace tarnwick::engine;

namespace {

const QString START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const QString ITALIAN = "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3";

// Results as the worker thread emits them, with the time of emission.
struct Recorder {
    // Guards results and times, which grow on the worker's thread while the test thread reads
    // them.
    QMutex mutex;
    QList<LiveEvaluation> results;
    QList<qint64> times;
    QElapsedTimer clock;

    // Call before the worker starts, so that no early result is missed and the clock is running
    // before the first one. With Qt::DirectConnection the lambda runs in the emitting thread; a
    // queued call would record the time at which the test's event loop got round to it.
    void attach(LiveAnalysisWorker& worker) {
        clock.start();
        QObject::connect(
            &worker, &LiveAnalysisWorker::evaluated, &worker,
            [this](const LiveEvaluation& result) {
                QMutexLocker lock(&mutex);
                results.append(result);
                times.append(clock.elapsed());
            },
            Qt::DirectConnection);
    }
    // Waits until a result of `token` at `depth` or deeper has come.
    bool wait_for(qint64 token, int depth, int timeout_ms = 30000) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeout_ms) {
            {
                // The lock covers the scan alone and is released before the pause below, so the
                // worker can add results between two looks.
                QMutexLocker lock(&mutex);
                for (const LiveEvaluation& r : results) {
                    if (r.token == token && r.depth >= depth) {
                        return true;
                    }
                }
            }
            QTest::qWait(20);
        }
        return false;
    }
};

} // namespace

class TestLiveAnalysisWorker : public QObject {
    Q_OBJECT
private slots:
    void streams_results_and_always_the_final_depth() {
        LiveAnalysisWorker worker("en-US");
        worker.set_engine_path("/usr/games/stockfish");
        Recorder recorder;
        recorder.attach(worker);
        QSignalSpy queued(&worker, &LiveAnalysisWorker::evaluated);
        worker.start();
        worker.request(START, 14, 7);
        QVERIFY(recorder.wait_for(7, 14));
        // wait() sees only signals that come after it is called. Those already delivered while
        // wait_for() was spinning the event loop are covered by the isEmpty() check.
        QVERIFY(queued.wait(2000) || !queued.isEmpty()); // reaches other threads queued too
        // Held while `last` is in use, since an append from the worker could move the list's
        // elements.
        QMutexLocker lock(&recorder.mutex);
        const LiveEvaluation& last = recorder.results.last();
        QCOMPARE(last.depth, 14);
        QCOMPARE(last.lines.size(), EVAL_MULTIPV);
        QVERIFY(!last.lines[0].uci.isEmpty());
        QVERIFY(last.lines[0].margin.has_value());
        // Intermediate depths come no closer together than the throttle allows.
        for (int i = 1; i < recorder.results.size(); ++i) {
            // The final depth is exempt from the 75 ms gap: it has to be sent even when it follows
            // the depth before it at once.
            if (recorder.results[i].depth < 14) {
                QVERIFY(recorder.times[i] - recorder.times[i - 1] >= 75);
            }
        }
        // Released before stopping: a worker blocked on this mutex inside the recording lambda
        // could not finish, and wait() would time out.
        lock.unlock();
        worker.stop();
        QVERIFY(worker.wait(2000));
    }

    void scores_are_from_whites_view() {
        LiveAnalysisWorker worker("en-US");
        worker.set_engine_path("/usr/games/stockfish");
        Recorder recorder;
        recorder.attach(worker);
        worker.start();
        // Black to move and a queen down: White's margin is large and positive.
        worker.request("rnb1kbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 8, 1);
        QVERIFY(recorder.wait_for(1, 8));
        {
            QMutexLocker lock(&recorder.mutex);
            // Seen from Black's side the score would be strongly negative, so a missing change of
            // sign fails here.
            QVERIFY(*recorder.results.last().lines[0].margin > 500);
        }
        worker.stop();
        QVERIFY(worker.wait(2000));
    }

    void stale_requests_are_dropped() {
        LiveAnalysisWorker worker("en-US");
        worker.set_engine_path("/usr/games/stockfish");
        Recorder recorder;
        recorder.attach(worker);
        worker.start();
        worker.request(START, 40, 1);
        // Waiting for depth 1 puts the following requests in the middle of a search to depth 40,
        // not ahead of its start.
        QVERIFY(recorder.wait_for(1, 1)); // the worker is busy with the first request
        for (int token = 2; token <= 10; ++token) {
            worker.request(token % 2 ? START : ITALIAN, 22, token);
        }
        worker.request(ITALIAN, 10, 11);
        QVERIFY(recorder.wait_for(11, 10));
        // Leaves time for a late result of an overtaken request to show itself before the list is
        // checked.
        QTest::qWait(200);
        QMutexLocker lock(&recorder.mutex);
        for (const LiveEvaluation& r : recorder.results) {
            QVERIFY2(r.token == 1 || r.token == 11, qPrintable(QString::number(r.token)));
        }
        // Once the newest request is served, the overtaken one says nothing more.
        const auto first_new = std::find_if(recorder.results.begin(), recorder.results.end(),
                                            [](const LiveEvaluation& r) { return r.token == 11; });
        QVERIFY(std::all_of(first_new, recorder.results.end(),
                            [](const LiveEvaluation& r) { return r.token == 11; }));
        lock.unlock();
        worker.stop();
        QVERIFY(worker.wait(2000));
    }

    void invalid_fen_is_ignored_and_the_next_request_served() {
        LiveAnalysisWorker worker("en-US");
        worker.set_engine_path("/usr/games/stockfish");
        Recorder recorder;
        recorder.attach(worker);
        QSignalSpy failed(&worker, &LiveAnalysisWorker::failed);
        worker.start();
        worker.request("this is no position", 8, 1);
        // The pause lets the worker take up the bad request. Sent back to back, it might just be
        // replaced by the next one, and the test would show nothing.
        QTest::qWait(300);
        worker.request("8/8/8/8/8/8/8/8 w - - 0 1", 8, 2); // reads, but has no kings
        QTest::qWait(300);
        {
            QMutexLocker lock(&recorder.mutex);
            QVERIFY(recorder.results.isEmpty());
        }
        worker.request(START, 8, 3);
        QVERIFY(recorder.wait_for(3, 8));
        // A position that cannot be used is passed over silently and is not reported as an engine
        // failure.
        QCOMPARE(failed.count(), 0);
        worker.stop();
        QVERIFY(worker.wait(2000));
    }

    void stop_ends_a_deep_search_promptly() {
        LiveAnalysisWorker worker("en-US");
        worker.set_engine_path("/usr/games/stockfish");
        Recorder recorder;
        recorder.attach(worker);
        worker.start();
        worker.request(START, 60, 1);
        QVERIFY(recorder.wait_for(1, 1));
        QElapsedTimer timer;
        timer.start();
        worker.stop();
        QVERIFY(worker.wait(2000));
        // The timer covers stop() and wait() together. Depth 60 from the starting position keeps
        // the engine busy far beyond this limit.
        QVERIFY(timer.elapsed() < 2000);
    }

    void engine_that_cannot_start_fails_and_ends() {
        LiveAnalysisWorker worker("en-US");
        // The program starts but exits at once without a word, so the opening exchange with the
        // engine cannot succeed. The thread must then end without a call to stop().
        worker.set_engine_path("/bin/true");
        QSignalSpy failed(&worker, &LiveAnalysisWorker::failed);
        worker.start();
        QVERIFY(worker.wait(5000));
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.at(0).at(0).value<Failure>().message("en-US").contains("UCI"));
    }

    void killed_engine_is_reported_and_the_worker_goes_on() {
        LiveAnalysisWorker worker("en-US");
        worker.set_engine_path("/usr/games/stockfish");
        Recorder recorder;
        recorder.attach(worker);
        QSignalSpy failed(&worker, &LiveAnalysisWorker::failed);
        worker.start();
        worker.request(START, 8, 1);
        QVERIFY(recorder.wait_for(1, 8));
        // Checked before the kill, because a process id of 0 would send the signal to the test's
        // own process group.
        QVERIFY(worker.engine_process_id() > 0);
        ::kill(pid_t(worker.engine_process_id()), SIGKILL);
        worker.request(ITALIAN, 8, 2);
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, 3000);
        // Sent only once the failure has been seen, so its result must come from an engine running
        // after the kill.
        worker.request(START, 8, 3);
        QVERIFY(recorder.wait_for(3, 8));
        worker.stop();
        QVERIFY(worker.wait(2000));
    }
};

QTEST_GUILESS_MAIN(TestLiveAnalysisWorker)
#include "test_live_analysis_worker.moc"
