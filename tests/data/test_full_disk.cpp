/*
 * Runs puzzle imports, profile writes and changes to the favourites and progress files on a small
 * disk that is filled to chosen levels, and checks that a refused write leaves the stored files as
 * they were. HomeOn points HOME at that disk first, so that the data and puzzle directories are on
 * it. bytes_of and files_in then take snapshots before a write, and the same calls afterwards must
 * give equal results. The import reports failure by exception, while the profile setter returns a
 * result that holds the error.
 */
#include "data/paths.h"
#include "data/profile.h"
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

const char* const FEN = "6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1";

// HOME on the small disk for as long as it lives.
class HomeOn {
public:
    // The old value is read in the initialiser, before qputenv replaces it, and the destructor
    // puts it back for the tests that follow.
    explicit HomeOn(const QString& path) : old_(qgetenv("HOME")) {
        QDir().mkpath(path);
        qputenv("HOME", QFile::encodeName(path));
    }
    ~HomeOn() { qputenv("HOME", old_); }

private:
    QByteArray old_;
};

// A file that cannot be opened gives a marker instead of empty bytes, so a snapshot comparison
// tells a vanished file from an empty one.
QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden files are listed too, so a leftover temporary file whose name starts with a dot also
// shows up. Sorting by name makes two listings comparable.
QStringList files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Row i has the id "p" + i and the rating 900 + i, so with 200 puzzles the last row is p199 with
// rating 1099. The id of the last row is what the test looks up after an import.
QString write_csv(const QString& dir, int puzzles) {
    const QString path = QDir(dir).filePath("week.csv");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("PuzzleId,FEN,Moves,Rating,Themes\n");
    for (int i = 0; i < puzzles; ++i) {
        file.write("p" + QByteArray::number(i) + "," + FEN + ",g8h8 a1a8," +
                   QByteArray::number(900 + i) + ",mate mateIn1 short\n");
    }
    return path;
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    // Free space 0, 4, 8 ... 64 kB before an import of about 30 kB and before a profile
    // write of about 6 kB: each either succeeds whole or fails saying the disk is full,
    // with the old files as they were and nothing half-written left behind.
    void every_write_succeeds_whole_or_keeps_the_old_file() {
        test::SmallDisk disk(2048);
        TW_REQUIRE_SMALL_DISK(disk);
        // Declared after the disk and therefore destroyed before it, so HOME no longer points at
        // the disk when that goes away.
        HomeOn home(QDir(disk.path()).filePath("home"));
        // The CSV is in a directory of its own outside the new HOME, so it is not part of the file
        // listings compared below.
        QTemporaryDir sources;
        const QString csv = write_csv(sources.path(), 200);

        const CollectionDescriptor first = import_collection(csv, "first");
        Profile profile = create_profile("Ann", "en-US");
        // A full history brings the profile to its largest usual size, which makes the later write
        // big enough to fail at the lower levels. A result that converts to false means no error.
        for (int i = 0; i < PROFILE_HISTORY_LIMIT; ++i) {
            QVERIFY(!update_profile(profile, 80.5, QString(300, QChar('e'))));
        }
        const QString index_file = QDir(puzzle_dir()).filePath(PUZZLE_INDEX_FILE_NAME);

        QStringList table;
        int imports_failed = 0;
        int imports_done = 0;
        int profiles_failed = 0;
        int profiles_done = 0;
        for (int free_kb = 0; free_kb <= 64; free_kb += 4) {
            // Both snapshots are taken before the disk is filled and show the state with "first"
            // as the one import.
            const QByteArray index_before = bytes_of(index_file);
            const QStringList store_before = files_in(puzzle_dir());
            QVERIFY2(disk.fill_to(free_kb), qPrintable(QString::number(free_kb)));
            QString import_outcome;
            try {
                const CollectionDescriptor made = import_collection(csv);
                import_outcome = QStringLiteral("imported");
                ++imports_done;
                // The index now holds "first" and the new import. Reading puzzle 199 below shows
                // that the data arrived up to its last row.
                QCOMPARE(load_index().size(), 2);
                PuzzleCollection collection(made);
                QCOMPARE(collection.count(), 200);
                QCOMPARE(collection.get(199)->id, QString("p199"));
                // The filler goes before the deletion, so that the clean-up has room to write even
                // at a tight level.
                disk.unfill();
                QVERIFY(delete_collection(made.id));
            } catch (const PuzzleImportError& error) {
                import_outcome = QStringLiteral("refused (") + error.code + ")";
                ++imports_failed;
                QVERIFY2(error.code == "disk_full", qPrintable(error.code + ": " + error.detail));
                QCOMPARE(bytes_of(index_file), index_before);
                QCOMPARE(files_in(puzzle_dir()), store_before);
                QCOMPARE(list_collections().size(), 3); // favourites, sample, first
            }
            // Holds after both outcomes: a successful import was deleted again and a refused one
            // was never listed. The next round thus starts from the same store.
            QCOMPARE(load_index(), QList<CollectionDescriptor>{first});

            // The success path above has released the filler, so the level is set again for the
            // profile write.
            QVERIFY(disk.fill_to(free_kb));
            const QByteArray profile_before = bytes_of(profile_file());
            const QStringList data_before = files_in(data_dir());
            // Switching between two sets gives a value that differs from the one in memory, so the
            // setter has a real change to store.
            const QString piece_set = profile.piece_set == "merida" ? "cburnett" : "merida";
            const WriteResult written = set_piece_set(profile, piece_set);
            QString profile_outcome;
            // A result that converts to true carries the error, so this is the failure branch.
            if (written) {
                profile_outcome = QStringLiteral("refused (disk full)");
                ++profiles_failed;
                QVERIFY(written->disk_full());
                QCOMPARE(written->text("en-US"), QString("No space left on the disk"));
                QCOMPARE(bytes_of(profile_file()), profile_before);
                QCOMPARE(files_in(data_dir()), data_before);
                // The record in memory keeps the change for the next write that fits.
                QCOMPARE(profile.piece_set, piece_set);
            } else {
                profile_outcome = QStringLiteral("written");
                ++profiles_done;
                const auto loaded = load_profile();
                QVERIFY(loaded);
                QCOMPARE(loaded->piece_set, piece_set);
                QCOMPARE(loaded->history.size(), PROFILE_HISTORY_LIMIT);
            }
            disk.unfill();
            table << QStringLiteral("%1 kB free: import %2, profile %3")
                         .arg(free_kb, 2)
                         .arg(import_outcome, profile_outcome);
        }
        qInfo().noquote() << "\n" + table.join('\n');
        // The sizes are chosen so that both outcomes occur for both writers.
        QVERIFY(imports_failed > 0 && imports_done > 0);
        QVERIFY(profiles_failed > 0 && profiles_done > 0);
    }

    void the_small_store_files_keep_their_content_when_the_disk_is_full() {
        test::SmallDisk disk(1024);
        TW_REQUIRE_SMALL_DISK(disk);
        HomeOn home(QDir(disk.path()).filePath("home"));
        PuzzleRecord puzzle;
        puzzle.id = "x1";
        puzzle.fen = FEN;
        puzzle.moves = {"g8h8", "a1a8"};
        QVERIFY(add_favorite(puzzle));
        mark_solved("abc", 3);
        const QString dir = puzzle_dir();
        const QByteArray favorites = bytes_of(QDir(dir).filePath(PUZZLE_FAVORITES_FILE_NAME));
        const QByteArray progress = bytes_of(QDir(dir).filePath(PUZZLE_PROGRESS_FILE_NAME));
        const QStringList files = files_in(dir);

        QVERIFY(disk.fill_to(0));
        PuzzleRecord other = puzzle;
        other.id = "x2";
        // The three changes are a new favourite, a second solved index and the removal of x1,
        // which is already a favourite. A removal has to be written as well, so it must also
        // throw.
        for (const auto& change : std::vector<std::function<void()>>{
                 [&] { add_favorite(other); }, [&] { mark_solved("abc", 4); },
                 [&] { toggle_favorite(puzzle); }}) {
            try {
                change();
                // Reached when the change did not throw. QFAIL records the failure and leaves the
                // test function.
                QFAIL("a write on a full disk succeeded");
            } catch (const PuzzleStoreError& error) {
                QVERIFY(error.error.disk_full());
            }
        }
        QCOMPARE(bytes_of(QDir(dir).filePath(PUZZLE_FAVORITES_FILE_NAME)), favorites);
        QCOMPARE(bytes_of(QDir(dir).filePath(PUZZLE_PROGRESS_FILE_NAME)), progress);
        QCOMPARE(files_in(dir), files);
        // Reading through the library as well shows that the contents still parse: x1 is the one
        // favourite and index 4 was not added.
        QCOMPARE(load_favorites().size(), 1);
        QCOMPARE(solved_indices("abc"), QSet<qint64>{3});
    }
};

QTEST_GUILESS_MAIN(TestFullDisk)
#include "test_full_disk.moc"
