/*
 * Checks how background work reports its failures, how it is stopped, and how a holder owns the
 * thread until it has ended. BodyWorker runs a function supplied by the test and can be held on a
 * semaphore, so a test decides when the work goes on. The failure tests watch the failed signal
 * directly; the holder tests follow the worker with a QPointer, which becomes null once the worker
 * is deleted.
 */
#include "core/failure.h"
#include "core/worker.h"
#include "core/worker_holder.h"

#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <functional>
#include <stdexcept>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// Runs whatever body it is given; `heard` is its one result signal.
class BodyWorker : public Worker {
    Q_OBJECT
public:
    explicit BodyWorker(std::function<void(BodyWorker&)> body, QObject* parent = nullptr)
        : Worker(parent), body_(std::move(body)) {}
    // The wait belongs in this destructor: body_ and release_ are destroyed right after it, while
    // work() may still be using them on its own thread.
    ~BodyWorker() override {
        release_.release(1000); // a worker held on its gate must not hang the destructor
        wait();
    }

    void emit_heard(int value) { emit heard(value); }
    // Blocks the work until open() or stop(), whichever comes first.
    void hold() {
        // Each try waits at most 20 ms, so a stop is noticed within about that time even if open()
        // is never called. The stop is tested first, so a worker already stopped does not wait at
        // all.
        while (!stop_requested() && !release_.tryAcquire(1, 20)) {
        }
    }
    // Blocks until open(), ignoring stop(): a worker stuck inside a call.
    void hold_deaf() { release_.acquire(); }
    void open() { release_.release(); }
    // Set on the worker's thread and read by the test's thread, hence atomic.
    std::atomic<bool> ran = false;

signals:
    void heard(int value);

protected:
    void work() override {
        ran = true;
        body_(*this);
    }

private:
    std::function<void(BodyWorker&)> body_;
    QSemaphore release_;
};

} // namespace

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the order of choice: the catalogue's text for the code, then the detail, then
    // the bare code. In catalogue text {error} is filled from values first and from the detail
    // only when values has no such entry.
    void a_failure_reads_as_the_player_sees_it_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a key; the detail fills {error}")
            << "puzzle_import_error_read_error" << QVariantMap{} << "disk gone"
            << "Failed to read the file: disk gone";
        QTest::newRow("a key; values win over the detail")
            << "chat_error" << QVariantMap{{"error", "timeout"}} << "ignored"
            << "Error: timeout";
        QTest::newRow("a key without placeholders") << "play_no_move" << QVariantMap{} << ""
                                                    << "The engine returned no move.";
        QTest::newRow("a code the catalogue lacks shows the detail")
            << "empty" << QVariantMap{} << "the file is empty"
            << "the file is empty";
        QTest::newRow("only a detail") << "" << QVariantMap{} << "Engine died"
                                       << "Engine died";
        QTest::newRow("only a code") << "read_error" << QVariantMap{} << ""
                                     << "read_error";
    }
    void a_failure_reads_as_the_player_sees_it() {
        QFETCH(QString, code);
        QFETCH(QVariantMap, values);
        QFETCH(QString, detail);
        QFETCH(QString, expected);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((Failure{code, values, detail}.message("en-US")), expected);
    }

    void what_escapes_the_work_becomes_failed_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("detail");
        QTest::newRow("a FailureError keeps its failure") << 0 << false << "empty"
                                                          << "no rows";
        QTest::newRow("another exception gives its text") << 1 << false << ""
                                                          << "broken pipe";
        QTest::newRow("anything else") << 2 << false << ""
                                       << "Unexpected error.";
        QTest::newRow("nothing is reported after stop()") << 1 << true << ""
                                                          << "";
    }
    void what_escapes_the_work_becomes_failed() {
        QFETCH(int, kind);
        QFETCH(bool, stopped);
        QFETCH(QString, code);
        QFETCH(QString, detail);
        BodyWorker worker([kind, stopped](BodyWorker& self) {
            // In the stopped row the body throws only after stop() has ended hold(), so the
            // exception surely comes later than the stop.
            if (stopped) {
                self.hold();
            }
            if (kind == 0) {
                throw FailureError(Failure{"empty", {}, "no rows"});
            }
            if (kind == 1) {
                throw std::runtime_error("broken pipe");
            }
            // An int is not a std::exception and has no text of its own, so a fixed message is
            // expected for it.
            throw 42;
        });
        QSignalSpy failed(&worker, &Worker::failed);
        worker.start();
        if (stopped) {
            // Gives the thread time to enter hold(). If it has not got there yet the result is the
            // same, as hold() returns at once after a stop.
            QTest::qWait(50);
            worker.stop();
        }
        QVERIFY(worker.wait(5000));
        if (stopped) {
            QCOMPARE(failed.count(), 0);
        } else {
            QCOMPARE(failed.count(), 1);
            const auto failure = failed.at(0).at(0).value<Failure>();
            QCOMPARE(failure.code, code);
            QCOMPARE(failure.detail, detail);
        }
    }

    void a_stop_before_start_is_still_seen() {
        // QThread::start() clears its own interruption flag; the worker's stop must survive it.
        BodyWorker worker([](BodyWorker& self) {
            if (!self.stop_requested()) {
                self.emit_heard(1);
            }
        });
        QSignalSpy heard(&worker, &BodyWorker::heard);
        worker.stop();
        worker.start();
        QVERIFY(worker.wait(5000));
        // The work is still entered after an early stop; the body has to look at stop_requested()
        // itself.
        QVERIFY(worker.ran);
        QCOMPARE(heard.count(), 0);
    }

    void the_holder_releases_a_worker_only_after_it_finished() {
        WorkerHolder holder;
        QSignalSpy finished(&holder, &WorkerHolder::finished);
        auto* worker = new BodyWorker([](BodyWorker& self) {
            self.hold();
            self.emit_heard(7);
        });
        QPointer<BodyWorker> alive = worker;
        QList<int> heard;
        connect(worker, &BodyWorker::heard, this, [&heard](int value) { heard.append(value); });
        holder.start(worker);
        QCOMPARE(worker->parent(), &holder);
        QVERIFY(holder.running());
        // Lets the event loop run while the work is held, so a holder that let go too early would
        // be caught by the next check.
        QTest::qWait(50);
        QVERIFY(alive);
        worker->open();
        QTRY_VERIFY(alive.isNull());
        // The value is emitted just before the work returns. It has to reach this thread before
        // the worker is deleted.
        QCOMPARE(heard, QList<int>{7});
        QCOMPARE(finished.count(), 1);
        QVERIFY(!holder.current());
        QCOMPARE(holder.alive(), 0);
    }

    void a_replaced_worker_is_stopped_and_no_longer_heard() {
        WorkerHolder holder;
        QList<int> heard;
        auto* first = new BodyWorker([](BodyWorker& self) {
            self.hold();
            self.emit_heard(1);
        });
        QPointer<BodyWorker> first_alive = first;
        connect(first, &BodyWorker::heard, this, [&heard](int value) { heard.append(value); });
        holder.start(first);
        // Makes sure that the first worker is inside its work before it is replaced. Its hold()
        // then ends because of the stop, and it goes on to emit 1, which must not be heard.
        QTRY_VERIFY(first->ran);
        auto* second = new BodyWorker([](BodyWorker& self) { self.emit_heard(2); });
        connect(second, &BodyWorker::heard, this, [&heard](int value) { heard.append(value); });
        holder.start(second);
        QCOMPARE(holder.current(), second);
        QVERIFY(first->stop_requested());
        QTRY_VERIFY(first_alive.isNull());
        // alive() also counts a replaced worker that has not ended, so it reaches 0 only after
        // both are done.
        QTRY_COMPARE(holder.alive(), 0);
        QCOMPARE(heard, QList<int>{2});
    }

    void closing_waits_a_bounded_time_then_lets_the_worker_go() {
        QPointer<BodyWorker> cooperative;
        QPointer<BodyWorker> deaf;
        {
            QObject owner;
            auto* holder = new WorkerHolder(&owner);
            cooperative = new BodyWorker([](BodyWorker& self) { self.hold(); });
            holder->start(cooperative);
            // The stop ends hold() well within the two seconds, so close() can report that the
            // worker has finished.
            QVERIFY(holder->close(2s));
            QVERIFY(!cooperative->isRunning());
            QTRY_VERIFY(cooperative.isNull());

            deaf = new BodyWorker([](BodyWorker& self) { self.hold_deaf(); });
            holder->start(deaf);
            QTRY_VERIFY(deaf->ran); // inside its work, past the point where a stop is seen
            // hold_deaf() does not look at the stop, so the time runs out and close() returns
            // false with the thread still running.
            QVERIFY(!holder->close(100ms));
            QVERIFY(deaf);
            QVERIFY(deaf->isRunning());
            // Without a parent the worker is not deleted along with the holder and its owner. Qt
            // ends the program when a running QThread is destroyed.
            QCOMPARE(deaf->parent(), nullptr);
        } // the owner goes; the running worker is not destroyed with it
        QVERIFY(deaf && deaf->isRunning());
        deaf->open();
        // No holder is left at this point, so the released worker has to be deleted without one.
        QTRY_VERIFY(deaf.isNull());
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "test_worker.moc"
