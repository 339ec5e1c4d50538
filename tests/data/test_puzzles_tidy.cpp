/*
 * Checks what tidy_puzzle_store removes from the puzzle folder, what it must leave, and that the
 * store's files and folders are readable by their owner alone. The tests import a small real
 * collection, place stray files beside it, run the tidy-up and compare the folder listing with the
 * expected one. The return value of tidy_puzzle_store is the number of files removed, so it is
 * checked together with the listing. Each test works in its own test::TempHome.
 */
#include "data/paths.h"
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// The content does not matter, as these files are judged by their names. QFile flushes and closes
// when it goes out of scope.
void touch(const QString& dir, const QString& name) {
    QFile file(QDir(dir).filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("x");
}

// Hidden files are included so that a dot file left behind cannot go unnoticed. The result is
// sorted by name, so an expected list must be sorted too.
QStringList files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Qt reports the owner's rights and the current user's rights as separate flags, so both sets are
// expected when the user owns the folder. The comparison is exact: one extra group or other bit
// makes it fail.
bool owner_only_folder(const QString& path) {
    const auto permissions = QFile::permissions(path);
    return permissions ==
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Imports a CSV file with three rows and returns the new collection's id, which is also the base
// name of its .jsonl and .offsets files.
QString import_three(const QString& dir) {
    const QString csv = QDir(dir).filePath("three.csv");
    QFile file(csv);
    file.open(QIODevice::WriteOnly);
    file.write("FEN,Moves\n");
    for (int i = 0; i < 3; ++i) {
        file.write("6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1,g8h8 a1a8\n");
    }
    // The rows must reach the disk before import_collection opens the file by its path.
    file.close();
    return import_collection(csv).id;
}

} // namespace

class TestPuzzlesTidy : public QObject {
    Q_OBJECT
private slots:
    void leftovers_of_a_crash_are_cleared_and_live_imports_kept() {
        test::TempHome home;
        QTemporaryDir sources;
        const QString kept = import_three(sources.path());
        const QString dir = puzzle_dir();
        // Taken before the stray files are added, so it holds just what a finished import leaves
        // in the folder.
        const QStringList listed = files_in(dir);

        // Killed imports: a table committed without its collection, a collection committed
        // but never listed, temporary files of both, and of the small files.
        for (const QString& name :
             {QString("aaaaaaaaaaaa.offsets"), QString("bbbbbbbbbbbb.jsonl"),
              QString("bbbbbbbbbbbb.offsets"), QString("cccccccccccc.jsonl.Ab3dE9"),
              QString("cccccccccccc.offsets.zzTop1"), QString("index.json.Q1w2E3"),
              QString("progress.json.aBcDeF"), QString("favorites.jsonl.000000")}) {
            touch(dir, name);
        }
        // An import running right now (here, a lock this process holds) keeps its files,
        // and so does anything the store does not own. (A killed import's lock is freed:
        // see the command-line tests, which kill a real one.)
        QLockFile running(QDir(dir).filePath("dddddddddddd.import.lock"));
        // The lock must be held while tidy_puzzle_store runs, because it is what marks the
        // dddddddddddd import as alive.
        QVERIFY(running.tryLock(std::chrono::milliseconds(0)));
        touch(dir, "dddddddddddd.jsonl.Xy12Ab");
        touch(dir, "notes.txt");
        touch(dir, "index.json.bak");

        // The eight files from the loop go. The four added since then, the lock file among them,
        // stay.
        QCOMPARE(tidy_puzzle_store(), 8);
        QStringList expected = listed;
        expected << "dddddddddddd.import.lock"
                 << "dddddddddddd.jsonl.Xy12Ab"
                 << "notes.txt"
                 << "index.json.bak";
        expected.sort();
        QCOMPARE(files_in(dir), expected);
        QCOMPARE(load_index().size(), 1);
        QCOMPARE(load_index().first().id, kept);
        // A second run finds nothing more to remove.
        QCOMPARE(tidy_puzzle_store(), 0);
    }

    void a_damaged_index_takes_no_collection_for_an_orphan() {
        test::TempHome home;
        QTemporaryDir sources;
        const QString kept = import_three(sources.path());
        const QString dir = puzzle_dir();
        QFile index(QDir(dir).filePath(PUZZLE_INDEX_FILE_NAME));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The index breaks off in the middle of an entry, so it cannot tell which collections are
        // listed.
        index.write("[{\"id\": ");
        index.close();
        touch(dir, "index.json.Q1w2E3");
        // Only the temporary file is removed. Taking the unreadable index for an empty one would
        // make the imported collection look unlisted and delete it.
        QCOMPARE(tidy_puzzle_store(), 1);
        QVERIFY(QFile::exists(QDir(dir).filePath(kept + ".jsonl")));
        QVERIFY(QFile::exists(QDir(dir).filePath(kept + ".offsets")));
    }

    void the_store_is_the_owners_alone() {
        test::TempHome home;
        // A folder an older version left readable by everyone is narrowed by the next write.
        QVERIFY(QDir().mkpath(puzzle_dir()));
        // Others may read and enter the data folder, so the check after the import fails unless a
        // write narrows it.
        QFile::setPermissions(data_dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
        QTemporaryDir sources;
        const QString id = import_three(sources.path());
        PuzzleRecord puzzle;
        puzzle.id = "x";
        QVERIFY(add_favorite(puzzle));
        mark_solved(id, 1);
        QVERIFY(owner_only_folder(data_dir()));
        QVERIFY(owner_only_folder(puzzle_dir()));
        const QStringList files = files_in(puzzle_dir());
        // The import leaves the .jsonl and .offsets pair and the index; the favourite and the
        // solved mark account for the other two.
        QCOMPARE(files.size(), 5);
        for (const QString& name : files) {
            QVERIFY2(test::owner_only(QDir(puzzle_dir()).filePath(name)), qPrintable(name));
        }
        // Files an older version left readable by everyone are narrowed when the store opens.
        for (const QString& name : files) {
            QFile::setPermissions(QDir(puzzle_dir()).filePath(name), QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner |
                                                                         QFileDevice::ReadOther);
        }
        // The folder is widened after its files, and the owner keeps full rights, so the store can
        // still be opened.
        QFile::setPermissions(puzzle_dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
        // The count is of no interest here; the call is made for the permissions it narrows.
        tidy_puzzle_store();
        QVERIFY(owner_only_folder(puzzle_dir()));
        for (const QString& name : files) {
            QVERIFY2(test::owner_only(QDir(puzzle_dir()).filePath(name)), qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(TestPuzzlesTidy)
#include "test_puzzles_tidy.moc"
