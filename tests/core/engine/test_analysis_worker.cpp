/*
 * Runs AnalysisWorker as a real thread on short games and checks what it reports through signals.
 * worker_for builds a configured worker, the test attaches its spies, starts the thread and waits
 * for finished before reading them. The outcomes covered are a full run, a run interrupted after
 * one ply, which still ends in done, and a run that cannot proceed, which ends in failed. The
 * successful runs need the Stockfish binary at its fixed path.
 */
#include "app/i18n.h"
#include "core/engine/analysis_worker.h"
#include "support/games.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::engine;

namespace {

// Three full moves make six plies, the number of move_done signals and records expected from a
// complete run.
const QString GAME = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *";

// An analysis at a small depth with no book, so every ply reaches the engine.
std::unique_ptr<AnalysisWorker> worker_for(const QString& pgn, const QString& engine,
                                           const QTemporaryDir& dir) {
    auto worker = std::make_unique<AnalysisWorker>(test::game_of(pgn), "en-US", 6);
    worker->set_engine_path(engine);
    // The temporary directory never gets a file of this name, so the book lookup has nothing to
    // open.
    worker->set_book_path(dir.filePath("no-book.bin"));
    return worker;
}

} // namespace

class TestAnalysisWorker : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void reports_each_ply_then_done() {
        auto worker = worker_for(GAME, "/usr/games/stockfish", dir_);
        QSignalSpy moves(worker.get(), &AnalysisWorker::move_done);
        QSignalSpy progress(worker.get(), &AnalysisWorker::progress);
        QSignalSpy done(worker.get(), &AnalysisWorker::done);
        QSignalSpy failed(worker.get(), &AnalysisWorker::failed);
        // The spies are attached before start, otherwise signals from a fast run could be missed.
        QSignalSpy finished(worker.get(), &QThread::finished);
        worker->start();
        // A quick failure can finish before the wait starts.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(done.count(), 1);
        QCOMPARE(moves.count(), 6);
        // move_done carries the ply counted from 1, the total number of plies and the move in SAN,
        // so the first signal reads 1, 6, e4.
        QCOMPARE(moves.at(0).at(0).toInt(), 1);
        QCOMPARE(moves.at(0).at(1).toInt(), 6);
        QCOMPARE(moves.at(0).at(2).toString(), QString("e4"));
        QCOMPARE(progress.last().at(0).toInt(), 100);
        const auto results = done.at(0).at(0).value<QList<AnalysisResult>>();
        QCOMPARE(results.size(), 6);
        QVERIFY(done.at(0).at(1).toDouble() > 0);
    }

    void interruption_during_the_first_ply_keeps_one_record() {
        auto worker = worker_for(GAME, "/usr/games/stockfish", dir_);
        AnalysisWorker* raw = worker.get();
        // Asked from the worker's own thread while ply 1 ends, so the timing is exact.
        connect(
            raw, &AnalysisWorker::move_done, raw, [raw] { raw->requestInterruption(); },
            Qt::DirectConnection);
        QSignalSpy done(raw, &AnalysisWorker::done);
        QSignalSpy finished(raw, &QThread::finished);
        worker->start();
        // A quick failure can finish before the wait starts.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(done.count(), 1);
        // Interruption is not a failure: done still arrives, carrying the single ply finished
        // before the request.
        QCOMPARE(done.at(0).at(0).value<QList<AnalysisResult>>().size(), 1);
    }

    void failures_become_signals_data() {
        QTest::addColumn<QString>("pgn");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("expected");
        QTest::newRow("broken game") << "[FEN \"x\"]\n\n1. e4 *"
                                     << "/usr/games/stockfish" << t("pgn_invalid", "en-US");
        QTest::newRow("no moves") << "[Event \"x\"]\n\n*"
                                  << "/usr/games/stockfish" << t("pgn_no_moves", "en-US");
        // This program exits at once without answering the UCI handshake. The row looks for a
        // fragment of the message, while the others look for a whole translated text.
        QTest::newRow("engine that is no engine") << GAME << "/bin/true"
                                                  << "UCI";
    }

    void failures_become_signals() {
        QFETCH(QString, pgn);
        QFETCH(QString, engine);
        QFETCH(QString, expected);
        auto worker = worker_for(pgn, engine, dir_);
        QSignalSpy done(worker.get(), &AnalysisWorker::done);
        QSignalSpy failed(worker.get(), &AnalysisWorker::failed);
        QSignalSpy finished(worker.get(), &QThread::finished);
        worker->start();
        // A quick failure can finish before the wait starts.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 20000);
        // A failed run must not emit done as well, so a listener gets one outcome.
        QCOMPARE(done.count(), 0);
        QCOMPARE(failed.count(), 1);
        const QString message = failed.at(0).at(0).value<Failure>().message("en-US");
        QVERIFY2(message.contains(expected), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestAnalysisWorker)
#include "test_analysis_worker.moc"
