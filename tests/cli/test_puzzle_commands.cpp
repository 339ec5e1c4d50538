/*
 * Runs the puzzles subcommands of tarnwick-cli against temporary home folders and checks both the
 * printed results and the files left in the store. The first two tests cover ordinary use and the
 * exit codes. The others put the store under strain with overlapping imports, an import killed
 * midway and a disk without room, and then compare index.json or the folder listing with what
 * successful imports reported. Tests that have to start, feed or kill a child themselves use
 * QProcess directly; the rest go through cli(), which waits for the end.
 */
#include "support/environment.h"
#include "support/small_disk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the real tarnwick-cli from the build folder with HOME pointing at `home`.
Run cli(const QString& home, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    process.setProcessEnvironment(env);
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath("tarnwick-cli"),
                  QStringList{"puzzles"} + args);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString cli_path() {
    return QDir(QCoreApplication::applicationDirPath()).filePath("tarnwick-cli");
}

// Writes the given number of rows with ids p0, p1 and so on, all with the same position. The file
// is closed when the function returns the path, so the call can stand directly in the arguments of
// an import.
QString write_csv(const QString& path, int puzzles) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray text = "PuzzleId,FEN,Moves,Rating,Themes\n";
    for (int i = 0; i < puzzles; ++i) {
        text +=
            "p" + QByteArray::number(i) + ",6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1,g8h8 a1a8,900,mate\n";
    }
    file.write(text);
    return path;
}

// Reads the index straight from disk instead of asking the command. A file that is absent or does
// not parse gives an empty array.
QJsonArray index_of(const QString& home) {
    QFile file(QDir(home).filePath(".tarnwick/puzzles/index.json"));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).array();
}

} // namespace

class TestPuzzleCommands : public QObject {
    Q_OBJECT
private slots:
    void import_list_show() {
        QTemporaryDir home;
        QTemporaryDir sources;
        const QString csv = sources.filePath("week.csv");
        QFile file(csv);
        file.open(QIODevice::WriteOnly);
        file.write("PuzzleId,FEN,Moves,Rating,Themes\n");
        // With 201 rows the final count does not contain the text "200", so finding that text on
        // standard error below points to a message other than the total.
        for (int i = 0; i < 201; ++i) {
            file.write("p" + QByteArray::number(i) +
                       ",6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1,g8h8 a1a8,900,mate\n");
        }
        file.close();

        const Run imported = cli(home.path(), {"import", csv, "--name", "Week 1"});
        QCOMPARE(imported.code, 0);
        const QStringList out = imported.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 1);
        // The import prints the id, a space and the count, so the first word is the id that list
        // and show are given next.
        const QString id = out.first().section(' ', 0, 0);
        QCOMPARE(out.first(), id + " 201");
        QVERIFY(imported.err.contains("200"));

        const Run listed = cli(home.path(), {"list"});
        QCOMPARE(listed.code, 0);
        QVERIFY(listed.out.startsWith("favorites 0 favorites.jsonl\n"));
        QVERIFY(listed.out.endsWith(id + " 201 Week 1\n"));

        // Puzzles are numbered from 0, so 200 is the last of the 201 and carries the id p200.
        const Run shown = cli(home.path(), {"show", id, "200"});
        QCOMPARE(shown.code, 0);
        QVERIFY(shown.out.endsWith('\n'));
        QCOMPARE(shown.out.count('\n'), 1);
        const QJsonObject record = QJsonDocument::fromJson(shown.out.toUtf8()).object();
        QCOMPARE(record.value("id").toString(), QString("p200"));
        QCOMPARE(record.value("rating").toInt(), 900);
        // The FEN has Black to move and g8h8 comes first in the move list, so the opponent moves
        // before the solver answers with a1a8.
        QCOMPARE(record.value("opponent_first").toBool(), true);
    }

    void failures_have_messages_and_exit_codes() {
        QTemporaryDir home;
        // The path does not exist, yet the error reported is the one about the format.
        const Run unsupported = cli(home.path(), {"import", "/nonexistent/x.json"});
        QCOMPARE(unsupported.code, 1);
        QVERIFY(unsupported.err.contains("unsupported_format"));
        QVERIFY(unsupported.out.isEmpty());

        QCOMPARE(cli(home.path(), {"show", "nope", "0"}).code, 1);
        // The favorites collection exists in a new home but is empty, so index 0 exits with 1;
        // leaving the index out, on the next line, is a usage error and exits with 2.
        QCOMPARE(cli(home.path(), {"show", "favorites", "0"}).code, 1);
        QCOMPARE(cli(home.path(), {"show", "favorites"}).code, 2);
        QCOMPARE(cli(home.path(), {"import"}).code, 2);
        QCOMPARE(cli(home.path(), {"frobnicate"}).code, 2);
    }

    // Three imports at a time, twenty rounds: every one that reports success is listed.
    void concurrent_imports_are_all_kept() {
        QTemporaryDir home;
        QTemporaryDir sources;
        const QString csv = write_csv(sources.filePath("set.csv"), 50);
        constexpr int ROUNDS = 20;
        constexpr int AT_ONCE = 3;
        // Two imports that were given the same id would fall together in this set, so its size
        // also proves that the ids differ.
        QSet<QString> reported;
        for (int round = 0; round < ROUNDS; ++round) {
            // QProcess can be neither copied nor moved, so the vector holds pointers; each child
            // is released at the end of its round.
            std::vector<std::unique_ptr<QProcess>> runs;
            for (int i = 0; i < AT_ONCE; ++i) {
                auto process = std::make_unique<QProcess>();
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert("HOME", home.path());
                process->setProcessEnvironment(env);
                process->start(cli_path(), {"puzzles", "import", csv});
                runs.push_back(std::move(process));
            }
            // Waiting begins after all three children of the round have started, which lets them
            // compete for the index.
            for (auto& process : runs) {
                QVERIFY(process->waitForFinished(60000));
                QCOMPARE(process->exitCode(), 0);
                reported.insert(
                    QString::fromUtf8(process->readAllStandardOutput()).section(' ', 0, 0));
            }
        }
        QSet<QString> listed;
        for (const QJsonValue& entry : index_of(home.path())) {
            listed.insert(entry.toObject().value("id").toString());
        }
        // Ids that were reported as imported but are not in the index. The number is logged before
        // the checks, so it is shown even when they fail.
        const qsizetype lost = (reported - listed).size();
        qInfo("concurrent imports lost: %lld of %d", static_cast<long long>(lost),
              ROUNDS * AT_ONCE);
        QCOMPARE(reported.size(), ROUNDS * AT_ONCE);
        // Equality works in both directions: no reported import is missing, and the index holds no
        // id that nobody reported.
        QCOMPARE(listed, reported);
    }

    // An import killed half-way leaves files that the next run of the store clears.
    void a_killed_import_leaves_nothing_after_the_next_start() {
        QTemporaryDir home;
        QTemporaryDir sources;
        const QString kept =
            cli(home.path(), {"import", write_csv(sources.filePath("kept.csv"), 3)})
                .out.section(' ', 0, 0);
        // The source is a pipe that the test feeds, so the import is surely half-way when
        // it is killed.
        const QString big = sources.filePath("big.csv");
        // Creates a named pipe at the path where the import expects its CSV file.
        QCOMPARE(::mkfifo(QFile::encodeName(big).constData(), 0600), 0);
        const QString store = QDir(home.path()).filePath(".tarnwick/puzzles");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        process.setProcessEnvironment(env);
        process.start(cli_path(), {"puzzles", "import", big});
        QVERIFY(process.waitForStarted());
        QFile feed(big);
        // Opening a pipe for writing blocks until a reader has opened it, so from here on the
        // child is known to be reading.
        QVERIFY(feed.open(QIODevice::WriteOnly));
        QByteArray rows = "PuzzleId,FEN,Moves\n";
        // The rows come to about 1.5 MB, far more than a pipe usually buffers, so the write can
        // finish only while the child keeps reading.
        for (int i = 0; i < 30000; ++i) {
            rows += "p" + QByteArray::number(i) + ",6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1,g8h8 a1a8\n";
        }
        QCOMPARE(feed.write(rows), rows.size());
        feed.flush();
        QByteArray told;
        // Each read empties the error channel, so the pieces are collected in told; the macro
        // repeats the whole expression until the word appears or 20 seconds pass. The pipe stays
        // open, so the import sees no end of input and cannot finish.
        QTRY_VERIFY_WITH_TIMEOUT((told += process.readAllStandardError()).contains("puzzles"),
                                 20000);
        QCOMPARE(QDir(store).entryList({"*.jsonl.*"}, QDir::Files).size(), 1);
        process.kill();
        QVERIFY(process.waitForFinished());
        feed.close();
        // The kept import accounts for three files, so more than three proves that the killed one
        // left something to clear.
        QVERIFY(QDir(store).entryList(QDir::Files).size() > 3);
        // Any run of the store tidies first.
        QCOMPARE(cli(home.path(), {"list"}).code, 0);
        QStringList expected{kept + ".jsonl", kept + ".offsets", "index.json"};
        expected.sort();
        // Hidden files are listed too, so a leftover whose name starts with a dot would also fail
        // the comparison.
        QCOMPARE(QDir(store).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    void a_full_disk_fails_the_import_with_its_message() {
        tarnwick::test::SmallDisk disk(512);
        TW_REQUIRE_SMALL_DISK(disk);
        QTemporaryDir sources;
        const QString home = QDir(disk.path()).filePath("home");
        QDir().mkpath(home);
        const QString csv = write_csv(sources.filePath("set.csv"), 3);
        // This import succeeds while there is room, so there is an index whose survival can be
        // checked afterwards.
        QCOMPARE(cli(home, {"import", csv}).code, 0);
        const QJsonArray before = index_of(home);
        QVERIFY(disk.fill_to(0));
        // The larger CSV is written to the sources folder, not to the small disk, so it is the
        // import that runs out of room.
        const Run full = cli(home, {"import", write_csv(sources.filePath("more.csv"), 2000)});
        QCOMPARE(full.code, 1);
        QVERIFY2(full.err.contains("No space left on the disk"), qPrintable(full.err));
        QVERIFY(full.out.isEmpty());
        disk.unfill();
        // The failed import must leave the index as it was, with the first collection still
        // listed.
        QCOMPARE(index_of(home), before);
    }
};

QTEST_GUILESS_MAIN(TestPuzzleCommands)
#include "test_puzzle_commands.moc"
