/*
 * Exercises the SQLite game library: opening, storing games without duplicates, replacing reviews,
 * the review queue, and what happens with a damaged, newer or full store. The helpers build games
 * and reviews whose values follow from their arguments, so a test can tell which one it reads
 * back. Each test gets a fresh home from init, and an empty path opens the default library inside
 * it. Errors arrive as one alternative of a variant or as an optional that is empty on success.
 * Several tests close the store and open it again to show that the state is in the file and not
 * just in memory.
 */
#include "data/library_store.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <sys/mount.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// Equal arguments give equal games, including the hash: game_named("Alice", "Bob") has the hash
// "Alice|Bob|4" each time. Tests use this to add the same game twice. The PGN text is fixed apart
// from the names and does not follow the move count.
LibraryGame game_named(const QString& white, const QString& black, int moves = 4) {
    LibraryGame game;
    game.white = white;
    game.black = black;
    game.result = "1-0";
    game.date = "2026.03.14";
    game.hash = white + "|" + black + "|" + QString::number(moves);
    game.tags = {{"White", white}, {"Black", black}};
    for (int i = 0; i < moves; ++i) {
        // The same two moves alternate until the count is reached, so the list has the right
        // length but is not a playable game.
        game.moves.append(i % 2 ? "e7e5" : "e2e4");
    }
    game.pgn = QString("[White \"%1\"]\n[Black \"%2\"]\n\n1. e4 1-0\n").arg(white, black);
    return game;
}

// Logs an error and returns null, so callers check the pointer before using it. The notice is
// separate from the error: it is filled when opening succeeds but there is something to report, as
// with a damaged file.
std::unique_ptr<LibraryStore> open_or_fail(const QString& path,
                                           std::optional<LibraryError>* notice = nullptr) {
    auto opened = LibraryStore::open(path, notice);
    if (auto* error = std::get_if<LibraryError>(&opened)) {
        qWarning() << error->code << error->detail;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<LibraryStore>>(opened));
}

// after_cp is 20 + depth, so the plies read back reveal which review they came from: 32 for depth
// 12, 36 for depth 16.
LibraryReview review_of(qint64 game_id, int depth, double accuracy, int plies = 2) {
    LibraryReview review;
    review.game_id = game_id;
    review.depth = depth;
    review.engine = "stockfish";
    review.accuracy = accuracy;
    review.white_accuracy = accuracy;
    for (int i = 1; i <= plies; ++i) {
        LibraryPly ply;
        ply.ply = i;
        ply.san = i % 2 ? "e4" : "e5";
        ply.uci = i % 2 ? "e2e4" : "e7e5";
        ply.label = "Best";
        ply.after_cp = 20 + depth;
        // Ply 1 gives side 0 and ply 2 gives side 1, in step with the alternating moves above.
        ply.side = (i + 1) % 2;
        review.plies.append(ply);
    }
    review.phases = {PhaseFigures{0, plies, double(plies), 0, 0, 0, 0}};
    return review;
}

// std::get throws std::bad_variant_access if adding failed, so an error cannot pass as an id.
qint64 first_id(const LibraryResult<QList<LibraryStore::Added>>& added) {
    return std::get<QList<LibraryStore::Added>>(added).first().id;
}

} // namespace

class TestLibraryStore : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> home_;

private slots:
    // Qt Test calls init before each test function and cleanup after it, so no library file
    // carries over from one test to the next.
    void init() { home_ = std::make_unique<test::TempHome>(); }
    void cleanup() { home_.reset(); }

    void new_library_is_versioned_and_in_wal_mode() {
        auto store = open_or_fail({});
        QVERIFY(store);
        // An empty path stands for the default location, which is resolved under the temporary
        // home.
        QCOMPARE(store->path(), QDir(home_->path()).filePath(".tarnwick/library.sqlite"));
        QSqlQuery query(store->database());
        QVERIFY(query.exec("PRAGMA user_version") && query.next());
        QCOMPARE(query.value(0).toInt(), LIBRARY_SCHEMA_VERSION);
        QVERIFY(query.exec("PRAGMA journal_mode") && query.next());
        QCOMPARE(query.value(0).toString(), QString("wal"));
        store.reset();
        // Opening again keeps what is there.
        store = open_or_fail({});
        QVERIFY(store);
        QCOMPARE(store->game_count(), 0);
    }

    void a_game_is_stored_once() {
        auto store = open_or_fail({});
        QVERIFY(store);
        // Quotes and a LIKE wildcard in a name are stored as they are.
        const LibraryGame odd = game_named("O'Brien; DROP TABLE games", "100%_sure");
        // The results come back in the order of the input, so added[0] belongs to the odd names
        // and added[1] to Alice and Bob.
        auto first = store->add_games({odd, game_named("Alice", "Bob")});
        QVERIFY(std::holds_alternative<QList<LibraryStore::Added>>(first));
        const auto added = std::get<QList<LibraryStore::Added>>(first);
        QCOMPARE(added.size(), 2);
        QVERIFY(added[0].is_new && added[1].is_new);
        // A repeated game is no error: it returns the id of the stored one with is_new false, and
        // the count stays at 2.
        auto again = store->add_games({game_named("Alice", "Bob")});
        const auto repeated = std::get<QList<LibraryStore::Added>>(again);
        QCOMPARE(repeated.first().id, added[1].id);
        QVERIFY(!repeated.first().is_new);
        QCOMPARE(store->game_count(), 2);
        const auto read = store->game(added[0].id);
        QVERIFY(read);
        QCOMPARE(read->white, odd.white);
        QCOMPARE(read->black, odd.black);
        QCOMPARE(read->tags, odd.tags);
        QCOMPARE(read->moves, odd.moves);
    }

    void a_deeper_review_replaces_and_the_history_keeps_the_figures() {
        auto store = open_or_fail({});
        QVERIFY(store);
        const qint64 id = first_id(store->add_games({game_named("Alice", "Bob")}));
        QVERIFY(
            std::holds_alternative<qint64>(store->add_review(review_of(id, 12, 80.0), "{}", 80.0)));
        QVERIFY(
            std::holds_alternative<qint64>(store->add_review(review_of(id, 16, 85.0), "{}", 85.0)));
        // Shallower than the current one: only its figure is kept.
        QVERIFY(
            std::holds_alternative<qint64>(store->add_review(review_of(id, 8, 60.0), "{}", 60.0)));
        // The depths arrived as 12, 16, 8. The second replaced the first and the third was too
        // shallow to replace it, so the current depth is 16.
        const auto current = store->current_review(id);
        QVERIFY(current);
        QCOMPARE(current->depth, std::optional<int>(16));
        QCOMPARE(current->plies.size(), 2);
        // 20 + 16 = 36, so the plies belong to the review of depth 16.
        QCOMPARE(current->plies[0].after_cp, std::optional<int>(36));
        // The accuracy shown on the game follows the current review, not the latest one added,
        // which had 60.0.
        QCOMPARE(store->game(id)->accuracy, std::optional<double>(85.0));
        const auto history = store->review_history(id);
        QCOMPARE(history.size(), 3);
        // The history starts with the oldest figure.
        QCOMPARE(history[0].accuracy, std::optional<double>(80.0));
        // Only the current review keeps plies.
        QSqlQuery count(store->database());
        // Three reviews of two plies each went in, and two rows remain.
        QVERIFY(count.exec("SELECT COUNT(*) FROM plies") && count.next());
        QCOMPARE(count.value(0).toInt(), 2);
        // Deleting the game takes its reviews with it.
        QVERIFY(!store->remove_games({id}));
        // The three counts are added up, so the sum is 0 only if all three tables are empty.
        QVERIFY(count.exec("SELECT (SELECT COUNT(*) FROM reviews) + (SELECT COUNT(*) FROM plies)"
                           " + (SELECT COUNT(*) FROM review_phases)") &&
                count.next());
        QCOMPARE(count.value(0).toInt(), 0);
    }

    void the_queue_keeps_its_order_and_state() {
        auto store = open_or_fail({});
        QVERIFY(store);
        QList<qint64> ids;
        for (const char* name : {"A", "B", "C"}) {
            ids.append(first_id(store->add_games({game_named(name, "X")})));
        }
        QVERIFY(!store->enqueue(ids, 10));
        // Games come out in the order they were queued.
        QCOMPARE(store->next_pending()->game_id, ids[0]);
        // Without a message the entry counts as done, with one it counts as failed. Both are no
        // longer pending, which leaves the third game as the next.
        QVERIFY(!store->finish_queued(ids[0]));
        QVERIFY(!store->finish_queued(ids[1], "broken"));
        // Closing and reopening shows that the order, the depth and the states are read from the
        // file.
        store.reset();
        store = open_or_fail({});
        QCOMPARE(store->next_pending()->game_id, ids[2]);
        QCOMPARE(store->next_pending()->depth, 10);
        const QueueCounts counts = store->queue_counts();
        QCOMPARE(counts.pending, 1);
        QCOMPARE(counts.done, 1);
        QCOMPARE(counts.failed, 1);
        QVERIFY(!store->clear_queue());
        QVERIFY(!store->next_pending());
    }

    void a_damaged_file_is_kept_aside() {
        const QString path = LibraryStore::default_path();
        // No store has been opened in this home yet, so the directory has to be made here.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes lack the header an SQLite file starts with, so the file cannot be read as a
        // database.
        const QByteArray garbage(8192, '\x5a');
        file.write(garbage);
        file.close();
        std::optional<LibraryError> notice;
        // Opening still succeeds, with a new library in place of the damaged one, and the problem
        // is told through the notice.
        auto store = open_or_fail({}, &notice);
        QVERIFY(store);
        QVERIFY(notice);
        QCOMPARE(notice->code, QString("library_damaged"));
        QVERIFY(std::holds_alternative<QList<LibraryStore::Added>>(
            store->add_games({game_named("Alice", "Bob")})));
        // The damaged file gets a suffix after its name. There must be exactly one copy, with the
        // same bytes as before.
        const QStringList kept =
            QDir(QFileInfo(path).absolutePath()).entryList({"library.sqlite.corrupt-*"});
        QCOMPARE(kept.size(), 1);
        QFile copy(QFileInfo(path).absolutePath() + "/" + kept.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), garbage);
    }

    void a_newer_file_is_left_alone() {
        {
            // The inner scope destroys the query first and the store after it, so the file is
            // closed before it is opened again below.
            auto store = open_or_fail({});
            QVERIFY(store);
            QVERIFY(std::holds_alternative<QList<LibraryStore::Added>>(
                store->add_games({game_named("Alice", "Bob")})));
            QSqlQuery query(store->database());
            QVERIFY(query.exec(QString("PRAGMA user_version=%1").arg(LIBRARY_SCHEMA_VERSION + 1)));
        }
        auto opened = LibraryStore::open({});
        // Unlike a damaged file, a newer schema version is an error and yields no store.
        QVERIFY(std::holds_alternative<LibraryError>(opened));
        QCOMPARE(std::get<LibraryError>(opened).code, QString("library_newer"));
    }

    void a_full_disk_reports_and_keeps_what_was_stored() {
        if (geteuid() != 0) {
            QSKIP("mounting a small tmpfs needs root (the test runner runs as root)");
        }
        QTemporaryDir mount_point;
        QVERIFY(mount_point.isValid());
        // A tmpfs with a fixed size gives a disk that really runs full, without touching any other
        // file system.
        if (mount("tmpfs", mount_point.path().toLocal8Bit().constData(), "tmpfs", 0, "size=256k") !=
            0) {
            QSKIP("this session cannot mount a tmpfs");
        }
        // Declared after mount_point, so it is destroyed first and unmounts before QTemporaryDir
        // removes the directory. MNT_DETACH also works while a file on the mount is still open.
        struct Unmount {
            QString path;
            ~Unmount() { umount2(path.toLocal8Bit().constData(), MNT_DETACH); }
        } unmount{mount_point.path()};
        const QString path = mount_point.filePath("library.sqlite");
        int stored = 0;
        std::optional<LibraryError> failure;
        {
            auto store = open_or_fail(path);
            QVERIFY(store);
            // The upper limit is 200 batches of 20 games with 1500 characters of PGN each,
            // 6,000,000 characters in all against 256 kB, so the loop ends with a failure long
            // before that. The batch and game numbers in the names keep the games distinct.
            for (int batch = 0; batch < 200 && !failure; ++batch) {
                QList<LibraryGame> games;
                for (int i = 0; i < 20; ++i) {
                    LibraryGame game = game_named(QString("W%1-%2").arg(batch).arg(i), "B", 80);
                    game.pgn = QString(1500, 'x');
                    games.append(game);
                }
                auto added = store->add_games(games);
                if (auto* error = std::get_if<LibraryError>(&added)) {
                    failure = *error;
                } else {
                    // Counts just the batches that were accepted. The check after reopening then
                    // also proves that the failing batch left none of its 20 games behind.
                    stored += 20;
                }
            }
        }
        QVERIFY(failure);
        QVERIFY2(failure->code == QLatin1String("library_disk_full"), qPrintable(failure->detail));
        // At least one batch must have fitted, otherwise there would be nothing to keep.
        QVERIFY(stored > 0);
        {
            // The filled file must open again while the same small disk is still mounted.
            auto store = open_or_fail(path);
            QVERIFY(store);
            QCOMPARE(store->game_count(), stored);
        }
    }
};

QTEST_GUILESS_MAIN(TestLibraryStore)
#include "test_library_store.moc"
