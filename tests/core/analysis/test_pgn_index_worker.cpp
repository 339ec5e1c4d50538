/*
 * Runs PgnIndexWorker over fixture files and over files written on the spot, and checks the
 * entries, progress, end and failures it reports. Each case but the stop one goes through
 * index_file, which runs one worker to its end and gathers its signals into an Indexed value, so
 * the checks start only when no more reports can come. The written files share one temporary
 * folder, dir_, under a different name for each case. The strongest check holds the index against
 * chess::read_games on the same bytes, game by game.
 */
#include "chess/pgn_reader.h"
#include "core/analysis/pgn_index_worker.h"
#include "support/paths.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::analysis;

namespace {

// Holds the reports of one run. The games are kept twice: batches shows how they were grouped,
// games is the flat list in order of arrival. The optionals tell a signal that never came from one
// with a plain value, so done(0) for an empty file differs from no done at all.
struct Indexed {
    QList<QList<PgnIndexEntry>> batches;
    QList<PgnIndexEntry> games;
    QList<int> percents;
    std::optional<int> done;
    std::optional<Failure> failure;
};

Indexed index_file(const QString& path) {
    Indexed out;
    PgnIndexWorker worker(path, "en-US");
    QObject::connect(&worker, &PgnIndexWorker::games_found, [&](const QList<PgnIndexEntry>& g) {
        out.batches.append(g);
        out.games.append(g);
    });
    QObject::connect(&worker, &PgnIndexWorker::progress, [&](int p) { out.percents.append(p); });
    QObject::connect(&worker, &PgnIndexWorker::done, [&](int n) { out.done = n; });
    QObject::connect(&worker, &Worker::failed, [&](const Failure& f) { out.failure = f; });
    worker.start();
    // QVERIFY leaves its function with a bare return, which does not fit a helper that returns a
    // value, so a run over 60 seconds ends the whole test program through qFatal.
    if (!worker.wait(60000)) {
        qFatal("indexing did not end");
    }
    QCoreApplication::processEvents(); // the queued reports
    return out;
}

// Writes the bytes unchanged and gives the full path. The QFile is closed when the function
// returns, so the content is flushed before a worker opens the path.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(name));
    }
    return file.fileName();
}

} // namespace

class TestPgnIndexWorker : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // Every entry opens as the very game the reader gives for the whole file, also where a
    // game of tags only is followed at once by the next game's tags.
    void entries_open_the_games_of_the_file_data() {
        QTest::addColumn<QString>("fixture");
        for (const char* name :
             {"real_games.pgn", "torture.pgn", "lenient.pgn", "variations.pgn"}) {
            QTest::newRow(name) << QString(name);
        }
    }
    void entries_open_the_games_of_the_file() {
        QFETCH(QString, fixture);
        const QString path = test::fixture("chess/" + fixture);
        const Indexed indexed = index_file(path);
        QVERIFY(!indexed.failure);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The reference reads the whole file in one go, while the index opens each game from its
        // own entry. A wrong boundary between two games would therefore show up as a difference
        // here.
        const std::vector<chess::Game> expected = chess::read_games(file.readAll().toStdString());
        QCOMPARE(indexed.done, std::optional<int>(int(expected.size())));
        QCOMPARE(indexed.games.size(), qsizetype(expected.size()));
        for (qsizetype i = 0; i < indexed.games.size(); ++i) {
            const PgnIndexEntry& entry = indexed.games[i];
            QCOMPARE(entry.number, int(i + 1));
            const chess::Game game = entry.game();
            QVERIFY2(game == expected[size_t(i)], qPrintable(QString::number(i)));
            QCOMPARE(game.ok(), expected[size_t(i)].ok());
            // A problem text is expected exactly when the game has a reading error, has no moves
            // or starts from an invalid position. One of the three is enough.
            QCOMPARE(entry.problem.isEmpty(), expected[size_t(i)].ok() &&
                                                  expected[size_t(i)].has_moves() &&
                                                  expected[size_t(i)].start().is_valid());
        }
        // last() needs a non-empty list, so at least one progress report must have come and the
        // final one must be 100.
        QCOMPARE(indexed.percents.last(), 100);
    }

    void entries_carry_what_the_picker_lists() {
        const Indexed indexed = index_file(test::fixture("chess/variations.pgn"));
        QCOMPARE(indexed.games.size(), 3);
        const PgnIndexEntry& first = indexed.games[0];
        QCOMPARE(first.white, QString::fromUtf8("Zoë \\ Müller"));
        QCOMPARE(first.black, QString::fromUtf8("王伟"));
        QCOMPARE(first.result, QString("1-0"));
        QCOMPARE(first.moves, 4);            // 1. e4 ... 4. Ba4
        // The count is of move numbers, not of single moves: 40... Kd7 41. e4 Kd6 is three single
        // moves but touches numbers 40 and 41, hence 2. Likewise 4. Ba4 without an answer still
        // counts as the fourth.
        QCOMPARE(indexed.games[2].moves, 2); // 40... Kd7 41. e4 Kd6
        // Search words may hit different fields and ignore case and outer spaces, but each of them
        // must hit: "müller" fits White and "1-0" the result, while "0-1" fits nothing and rules
        // the game out.
        QVERIFY(first.matches("müller 1-0"));
        QVERIFY(first.matches("  王伟 "));
        QVERIFY(!first.matches("müller 0-1"));
    }

    // The bytes FC and E9 stand for ü and é in Windows-1252 but do not form valid UTF-8 here.
    // White is checked in the listed entry and Black in the reopened game, so both routes must
    // decode alike.
    void older_files_are_read_as_windows_1252() {
        const QString path = write_file(
            dir_, "latin.pgn", "[White \"M\xFCller\"]\n[Black \"Ren\xE9\"]\n\n1. e4 e5 *\n");
        const Indexed indexed = index_file(path);
        QCOMPARE(indexed.games.size(), 1);
        QCOMPARE(indexed.games[0].white, QString::fromUtf8("Müller"));
        QCOMPARE(QString::fromStdString(indexed.games[0].game().header("Black").value()),
                 QString::fromUtf8("René"));
    }

    // A file over the cap is refused before it is read; an unreadable one says why.
    void refusals_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("code");
        QTest::newRow("missing") << dir_.filePath("missing.pgn") << "pgn_file_unreadable";
        QTest::newRow("folder") << dir_.path() << "pgn_file_unreadable";
        QTest::newRow("too large") << dir_.filePath("huge.pgn") << "pgn_file_too_large";
    }
    void refusals() {
        QFETCH(QString, path);
        QFETCH(QString, code);
        {
            // Each row makes this file, though only "too large" reads it. The block closes it
            // before the worker starts.
            QFile huge(dir_.filePath("huge.pgn"));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(PGN_FILE_MAX_BYTES + 1)); // sparse: nothing is written
        }
        const Indexed indexed = index_file(path);
        QVERIFY(indexed.failure);
        QCOMPARE(indexed.failure->code, code);
        QVERIFY(indexed.games.isEmpty() && !indexed.done);
        if (code == "pgn_file_too_large") {
            // One byte over the cap gives 21 beside a text that names 20 MB, so the size is
            // rounded up. Rounded down, it would seem to fit the limit.
            QCOMPARE(indexed.failure->values.value("size").toInt(), 21);
            QVERIFY(indexed.failure->message("en-US").contains("library import"));
            QVERIFY(indexed.failure->message("zh-CN").contains("20 MB"));
        } else {
            QVERIFY(!indexed.failure->detail.isEmpty());
        }
    }

    // The first game goes out at once, then batches, so a picker fills while a big file is
    // read.
    void a_big_file_arrives_in_batches() {
        QByteArray text;
        for (int i = 1; i <= 20000; ++i) {
            // A game takes just under 120 bytes, so 20000 of them make about 2.4 MB, well below
            // the cap. The number in the event name identifies the last game.
            text += "[Event \"Club " + QByteArray::number(i) +
                    "\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n"
                    "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 1-0\n\n";
        }
        const Indexed indexed = index_file(write_file(dir_, "big.pgn", text));
        QCOMPARE(indexed.done, std::optional<int>(20000));
        QCOMPARE(indexed.games.size(), 20000);
        QCOMPARE(indexed.batches.first().size(), 1);
        QCOMPARE(indexed.games.last().event, QString("Club 20000"));
        // Five moves by each side make ten entries in the main line.
        QCOMPARE(indexed.games.last().game().main_line().size(), std::size_t(10));
        QVERIFY(std::is_sorted(indexed.percents.begin(), indexed.percents.end()));
    }

    void an_empty_file_has_no_games() {
        // The content is a UTF-8 byte order mark and a line end. Neither may count as a game or as
        // an error, and done must still come, with 0.
        const Indexed indexed = index_file(write_file(dir_, "empty.pgn", "\xEF\xBB\xBF\r\n"));
        QVERIFY(!indexed.failure);
        QCOMPARE(indexed.done, std::optional<int>(0));
        QVERIFY(indexed.games.isEmpty());
    }

    // A stop asked for before start() must survive it. The spies are attached first, so even an
    // early signal would be caught, and a stopped run reports neither an end nor a failure.
    void a_stop_ends_the_work_quietly() {
        PgnIndexWorker worker(test::fixture("chess/real_games.pgn"), "en-US");
        QSignalSpy done(&worker, &PgnIndexWorker::done);
        QSignalSpy failed(&worker, &Worker::failed);
        QSignalSpy found(&worker, &PgnIndexWorker::games_found);
        worker.stop(); // before it starts: it ends at its first checkpoint
        worker.start();
        QVERIFY(worker.wait(10000));
        QCoreApplication::processEvents();
        QVERIFY(done.isEmpty() && failed.isEmpty() && found.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPgnIndexWorker)
#include "test_pgn_index_worker.moc"
