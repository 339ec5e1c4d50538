/*
 * Runs a puzzle import on its worker thread and checks what comes back through signals. Each test
 * writes a source file, attaches spies, starts the worker and waits for the one ending it expects,
 * done or failed, then checks that the other never fired.
 */
#include "core/puzzles/puzzle_import_worker.h"
#include "data/puzzles.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::puzzles;

namespace {

QString write_file(const QString& dir, const QString& name, const QByteArray& content) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The file is closed, and so flushed, when it goes out of scope on return, before a worker
    // opens the path.
    file.write(content);
    return path;
}

} // namespace

class TestPuzzleImportWorker : public QObject {
    Q_OBJECT
private slots:
    void reports_progress_and_the_new_collection() {
        test::TempHome home;
        QTemporaryDir sources;
        QByteArray csv = "PuzzleId,FEN,Moves\n";
        for (int i = 0; i < 250; ++i) {
            csv += "p" + QByteArray::number(i) + ",k7/8/8/8/8/8/8/K7 w - - 0 1,a1a2\n";
        }
        PuzzleImportWorker worker(write_file(sources.path(), "set.csv", csv), "Mine");
        // The spies must be attached before start(), or a signal from the worker thread could be
        // missed.
        QSignalSpy progress(&worker, &PuzzleImportWorker::progress);
        QSignalSpy done(&worker, &PuzzleImportWorker::done);
        QSignalSpy failed(&worker, &PuzzleImportWorker::failed);
        worker.start();
        QVERIFY(done.wait(10000));
        // The thread has to finish before the worker leaves scope.
        worker.wait();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(progress.count(), 2);
        // 250 rows give one report at 200 and a last one at the final count.
        QCOMPARE(progress.at(0).at(0).toInt(), 200);
        QCOMPARE(progress.at(1).at(0).toInt(), 250);
        const auto made = done.at(0).at(0).value<CollectionDescriptor>();
        QCOMPARE(made.name, QString("Mine"));
        QCOMPARE(made.count, 250);
        QCOMPARE(load_index(), QList<CollectionDescriptor>{made});
    }

    void failure_becomes_a_signal() {
        test::TempHome home;
        QTemporaryDir sources;
        PuzzleImportWorker worker(write_file(sources.path(), "set.xlsx", "x"));
        QSignalSpy done(&worker, &PuzzleImportWorker::done);
        QSignalSpy failed(&worker, &PuzzleImportWorker::failed);
        worker.start();
        QVERIFY(failed.wait(10000));
        worker.wait();
        QCOMPARE(done.count(), 0);
        QCOMPARE(failed.at(0).at(0).value<Failure>().code, QString("unsupported_format"));
        QCOMPARE(failed.at(0).at(0).value<Failure>().detail, QString());
    }
};

QTEST_GUILESS_MAIN(TestPuzzleImportWorker)
#include "test_puzzle_import_worker.moc"
