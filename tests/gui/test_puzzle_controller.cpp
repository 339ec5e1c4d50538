/*
 * Tests the puzzle controller without widgets: each action is a direct call, and the results are
 * read from its status text, info lines, controls and signals. Files are real but live in a
 * temporary home that is rebuilt before each test, so collections, favourites and progress start
 * out empty. The opponent's replies and the imports finish later through the event loop, which is
 * why tests wait with QTRY macros before checking them. The helpers write small source files,
 * import them and play a puzzle's solution to its end.
 */
#include "app/i18n.h"
#include "core/puzzles/puzzle_import_worker.h"
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "gui/puzzles/jump_number.h"
#include "gui/puzzles/puzzle_controller.h"
#include "support/environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::puzzles;
using namespace tarnwick::gui;
using chess::Move;

namespace {

// A new controller speaks Chinese, as language_changes_every_text shows, so tests that compare
// English texts set this language first.
const QString EN = "en-US";

Move uci(const QString& text) {
    // The result is dereferenced unchecked, so the text must be well-formed UCI such as "g2a8".
    // Whether the move is legal in the position does not matter here.
    return *Move::parse_uci(text.toStdString());
}

QString write_file(const QString& dir, const QString& name, const QByteArray& content) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    // A fixture that is missing or cut short would make later checks misleading, so a failed or
    // partial write aborts the whole run.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("cannot write fixture %s", qPrintable(path));
    }
    return path;
}

// Three two-move puzzles of the Lichess layout; the middle one's FEN cannot be read.
QByteArray csv_with_bad_middle() {
    // In a1 and c3 Black is to move, so the first move of the line belongs to the opponent and
    // White's d1d8 is the solver's. Themes are separated by blanks, and an empty field means none.
    return "PuzzleId,FEN,Moves,Rating,Themes\n"
           "a1,6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1,g8h8 d1d8,1200,mate backRank\n"
           "b2,not a position,e2e4 e7e5,900,\n"
           "c3,6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1,h7h6 d1d8,1300,\n";
}

CollectionDescriptor import_csv(const QByteArray& csv, const QString& name = "set") {
    // The source folder is deleted on return, so tests that use the descriptor also rely on the
    // import having made its own copy. The file's base name becomes the name of the collection.
    QTemporaryDir sources;
    return import_collection(write_file(sources.path(), name + ".csv", csv));
}

// The built-in sample's record at `index`.
PuzzleRecord sample(qint64 index) {
    PuzzleCollection collection(builtin_collection());
    // Dereferenced unchecked: the index counts from 0 and must lie inside the sample.
    return *collection.get(index);
}

// Plays the solver's moves of the line, waiting for each reply; returns when solved.
void solve_by_line(PuzzleController& controller) {
    const PuzzleRecord record = *controller.puzzle();
    // The solver owns every second move. In b3a3 g2a8 c7b8 a8b8 the opponent starts, so the loop
    // plays the moves at 1 and 3, while the controller itself plays the one at 2 after its delay.
    const qsizetype first = record.opponent_first ? 1 : 0;
    for (qsizetype i = first; i < record.moves.size(); i += 2) {
        // After a right move the controller refuses input until the reply has been made. Without
        // this wait the next move would be dropped and the puzzle left unsolved.
        QTRY_VERIFY(controller.accepts_moves());
        controller.play_move(uci(record.moves.at(i)));
    }
}

} // namespace

class TestPuzzleController : public QObject {
    Q_OBJECT
private slots:
    // Qt calls this before each test function and again before each data row, so rows cannot see
    // one another's files.
    void init() { home_ = std::make_unique<test::TempHome>(); }
    void cleanup() { home_.reset(); }

    void jump_number_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("target"); // -1: unchanged
        // Players count from 1 and the controller from 0, so "7" means index 6. With 120 puzzles,
        // numbers outside the range end up at 0 or 119, even those too large for an integer. Text
        // that is not a whole number leaves the place unchanged.
        QTest::newRow("plain") << "7" << qint64(6);
        QTest::newRow("blanks and plus") << "  +12 " << qint64(11);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("negative") << "-3" << qint64(0);
        QTest::newRow("past the end") << "121" << qint64(119);
        QTest::newRow("huge saturates") << "99999999999999999999999999" << qint64(119);
        QTest::newRow("huge negative") << "-99999999999999999999999999" << qint64(0);
        QTest::newRow("letters") << "abc" << qint64(-1);
        QTest::newRow("digits then letters") << "12a" << qint64(-1);
        QTest::newRow("sign alone") << "-" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("inner blank") << "1 2" << qint64(-1);
        QTest::newRow("decimal") << "3.5" << qint64(-1);
        QTest::newRow("two signs") << "+-3" << qint64(-1);
    }

    void jump_number() {
        QFETCH(QString, text);
        QFETCH(qint64, target);
        const qint64 current = 41;
        // The starting index of 41 differs from every target in the table, so an ignored input
        // cannot be mistaken for a jump.
        QCOMPARE(jump_target(text, current, 120), target < 0 ? current : target);
    }

    void only_favourites_without_collections() {
        // Takes away the built-in sample before the controller exists, leaving the favourites as
        // the one row.
        QVERIFY(delete_collection(BUILTIN_COLLECTION_ID));
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections();
        QCOMPARE(controller.rows().size(), 1);
        QCOMPARE(controller.rows().at(0).text, QString("Favorites (0)"));
        QCOMPARE(controller.status_text(), t("puzzle_empty", EN));
        QVERIFY(!controller.controls().collection_selected);

        // Once the empty favourites are selected, the explanation moves from the status to the
        // info lines. There is nothing to jump to, and the favourites cannot be removed as a
        // collection.
        controller.select_collection(FAVORITES_COLLECTION_ID);
        QCOMPARE(controller.status_text(), QString());
        QCOMPARE(controller.info_lines(), QStringList{t("puzzle_favorites_empty", EN)});
        QVERIFY(!controller.controls().jump);
        QVERIFY(!controller.controls().remove);
    }

    void starts_at_the_first_unsolved_puzzle_data() {
        QTest::addColumn<QList<qint64>>("solved");
        QTest::addColumn<qint64>("start");
        QTest::newRow("none solved") << QList<qint64>{} << qint64(0);
        QTest::newRow("first five") << QList<qint64>{0, 1, 2, 3, 4} << qint64(5);
        // The first gap counts and not the number solved: with 0, 1 and 3 done, the collection
        // opens at 2. When nothing is left to solve it opens at 0.
        QTest::newRow("a gap") << QList<qint64>{0, 1, 3} << qint64(2);
        QTest::newRow("all solved") << QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7} << qint64(0);
        // Index 8 does not exist in a collection of eight. A stored number like this must not lead
        // the search past the last puzzle.
        QTest::newRow("stale past the end")
            << QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7, 8} << qint64(0);
    }

    void starts_at_the_first_unsolved_puzzle() {
        QFETCH(QList<qint64>, solved);
        QFETCH(qint64, start);
        QByteArray csv = "PuzzleId,FEN,Moves\n";
        for (int i = 0; i < 8; ++i) {
            csv +=
                "p" + QByteArray::number(i) + ",6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1,g8h8 d1d8\n";
        }
        const CollectionDescriptor made = import_csv(csv);
        // Progress is stored before the controller opens the collection, since the starting place
        // is worked out from it at that moment.
        for (qint64 index : solved) {
            mark_solved(made.id, index);
        }
        PuzzleController controller;
        controller.refresh_collections(made.id);
        QCOMPARE(controller.index(), start);
        QCOMPARE(controller.puzzle()->id, QString("p%1").arg(start));
        // The jump field shows the number as the player counts, one more than the index.
        QCOMPARE(controller.controls().jump_text, QString::number(start + 1));
        QCOMPARE(controller.controls().jump_total, QString("/8"));
    }

    void solves_sample_puzzles_by_their_lines() {
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(BUILTIN_COLLECTION_ID);
        const qint64 total = controller.size();
        QVERIFY(total > 100);
        QSignalSpy played(&controller, &PuzzleController::moves_played);
        // Short lines, a long line with an en-passant capture and a promotion reply.
        for (qint64 index : {0, 3, 6, 7, 11}) {
            controller.jump(QString::number(index + 1));
            QCOMPARE(controller.index(), index);
            // The jump may itself send board updates. They are dropped so that the count below
            // covers the moves of the solution alone.
            played.clear();
            QElapsedTimer clock;
            clock.start();
            solve_by_line(controller);
            QTRY_VERIFY(controller.session()->solved());
            const PuzzleRecord record = *controller.puzzle();
            // One board update per move after the opponent's first, replies included.
            QCOMPARE(played.size(), record.moves.size() - 1);
            QCOMPARE(controller.status_text(), QString("🎉 Puzzle solved!"));
            QVERIFY(!controller.controls().hint);
            // Leaves out the opponent's first move and the solver's last one and halves the rest:
            // four moves give (4 - 2) / 2 = 1 reply, six give 2.
            const qint64 replies = (record.moves.size() - 2) / 2;
            // The replies must really have been delayed. The 20 ms taken off per reply allow for
            // timers that fire slightly early.
            QVERIFY(clock.elapsed() >= replies * (PUZZLE_REPLY_DELAY_MS - 20));
        }
        // The set in memory and the one on disk are compared separately, because the controller
        // could update one and miss the other.
        QCOMPARE(controller.solved(), (QSet<qint64>{0, 3, 6, 7, 11}));
        QCOMPARE(solved_indices(BUILTIN_COLLECTION_ID), (QSet<qint64>{0, 3, 6, 7, 11}));
        QCOMPARE(controller.info_lines().at(0), QString("Lichess Sample · Solved 5/%1").arg(total));

        // Solving again changes nothing.
        controller.retry();
        solve_by_line(controller);
        QTRY_VERIFY(controller.session()->solved());
        QCOMPARE(solved_indices(BUILTIN_COLLECTION_ID).size(), 5);
    }

    void reply_comes_after_the_delay_and_hint_waits_for_it() {
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(BUILTIN_COLLECTION_ID);
        controller.jump("4"); // b3a3 g2a8 c7b8 a8b8
        QSignalSpy played(&controller, &PuzzleController::moves_played);
        QSignalSpy hints(&controller, &PuzzleController::hint_shown);
        controller.hint();
        // The hint names the solver's move at index 1, since the opponent's b3a3 has already been
        // played when the puzzle opens.
        QCOMPARE(hints.size(), 1);
        QCOMPARE(hints.at(0).at(0).toString(), QString("g2a8"));
        QCOMPARE(controller.status_text(), QString("Hint: g2a8"));

        QElapsedTimer clock;
        clock.start();
        controller.play_move(uci("g2a8"));
        QCOMPARE(controller.status_text(), QString("Correct! Keep going."));
        // The solver's move is shown at once, the reply is not. Until it comes, hints and moves
        // are both refused.
        QCOMPARE(played.size(), 1);
        QVERIFY(!controller.controls().hint);
        controller.hint();
        QCOMPARE(hints.size(), 1); // never the opponent's move
        QVERIFY(!controller.accepts_moves());

        QTRY_COMPARE(played.size(), 2);
        QVERIFY(clock.elapsed() >= PUZZLE_REPLY_DELAY_MS - 20);
        // The signal carries the whole list of moves so far, so the newest one is at its end.
        QCOMPARE(played.at(1).at(0).value<std::vector<Move>>().back(), uci("c7b8"));
        QCOMPARE(controller.status_text(), QString("Correct! Keep going."));
        QVERIFY(controller.controls().hint);
    }

    // Leaving a puzzle while a reply is due must cancel that reply, or it would be played on the
    // board of the next puzzle.
    void next_during_the_reply_drops_it() {
        PuzzleController controller;
        controller.refresh_collections(BUILTIN_COLLECTION_ID);
        controller.jump("4");
        controller.play_move(uci("g2a8"));
        controller.next();
        QCOMPARE(controller.index(), qint64(4));
        // Taken after the change of puzzle, and the spy is created after it too, so whatever shows
        // up from here on could only be the old reply.
        const auto shown = controller.session()->applied_moves();
        QSignalSpy played(&controller, &PuzzleController::moves_played);
        // Twice the delay, so a reply that had not been cancelled would have arrived by then.
        QTest::qWait(PUZZLE_REPLY_DELAY_MS * 2);
        QCOMPARE(played.size(), 0);
        QCOMPARE(controller.session()->applied_moves(), shown);
        QVERIFY(controller.accepts_moves());
    }

    void wrong_move_becomes_a_favourite_once() {
        const CollectionDescriptor made = import_csv(csv_with_bad_middle(), "mine");
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(made.id);
        QSignalSpy rows(&controller, &PuzzleController::row_changed);
        QSignalSpy played(&controller, &PuzzleController::moves_played);
        QVERIFY(!controller.controls().is_favorite);

        // An illegal move is nothing at all.
        controller.play_move(uci("d1e2"));
        controller.play_move(uci("a1a8"));
        QCOMPARE(controller.status_text(), QString());
        QVERIFY(load_favorites().isEmpty());

        controller.play_move(uci("g2g3")); // legal, not the line's d1d8
        QCOMPARE(controller.status_text(), QString("That move is wrong. Try again."));
        // A wrong move is judged but never played: the board gets no update, the progress stays at
        // 0 and the player may try again at once.
        QCOMPARE(played.size(), 0);
        QCOMPARE(controller.session()->progress(), 0);
        QVERIFY(controller.accepts_moves());
        QVERIFY(controller.controls().is_favorite);
        // One signal for the favourites row lets the view refresh that row's count without
        // rebuilding the list.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).at(0).toString(), QString(FAVORITES_COLLECTION_ID));
        QCOMPARE(controller.row_text(FAVORITES_COLLECTION_ID), QString("Favorites (1)"));

        // A second mistake in the same puzzle adds no further entry and sends no further signal.
        controller.play_move(uci("d1d7"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(load_favorites().size(), 1);
        // The favourite keeps the id of the collection it came from.
        QCOMPARE(load_favorites().at(0).source_id, std::optional<QString>(made.id));

        // Earlier mistakes do not spoil the puzzle; the right move still solves it.
        controller.play_move(uci("d1d8"));
        QCOMPARE(controller.status_text(), QString("🎉 Puzzle solved!"));
    }

    void navigation_passes_over_a_puzzle_that_cannot_be_played() {
        const CollectionDescriptor made = import_csv(csv_with_bad_middle());
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(made.id);
        QCOMPARE(controller.puzzle()->id, QString("a1"));
        // The unplayable puzzle still counts in the total, so the collection shows 3 although two
        // can be solved.
        QCOMPARE(controller.info_lines(),
                 (QStringList{"set · Solved 0/3", "Rating: 1200", "Themes: mate, backRank"}));
        QCOMPARE(controller.controls().jump_text, QString("1"));

        // The middle puzzle was flagged at import: Next and Previous go past it.
        controller.next();
        QCOMPARE(controller.index(), qint64(2));
        QCOMPARE(controller.puzzle()->id, QString("c3"));
        QCOMPARE(controller.status_text(), QString());
        // c3 is the last puzzle, so Next is disabled there.
        QVERIFY(!controller.controls().next);
        controller.previous();
        QCOMPARE(controller.puzzle()->id, QString("a1"));

        // Asked for by number, it says why it cannot be solved.
        QSignalSpy cleared(&controller, &PuzzleController::board_cleared);
        controller.jump("2");
        QCOMPARE(controller.index(), qint64(1));
        QCOMPARE(controller.status_text(), t("puzzle_status_bad_data", EN));
        // Without a playable position there is no session, so hint, retry and favourite are
        // disabled and the board is cleared. Next and Previous stay enabled, because playable
        // puzzles lie on both sides.
        QVERIFY(!controller.session());
        QCOMPARE(cleared.size(), 1);
        const PuzzleControls c = controller.controls();
        QVERIFY(!c.hint && !c.retry && !c.favorite);
        QVERIFY(c.previous && c.next);
        QCOMPARE(controller.info_lines(), QStringList());
    }

    void a_puzzle_that_cannot_be_played_is_not_where_a_collection_opens() {
        // Stored by an older version, without the flag: found out when it is reached.
        const QString file = QDir(puzzle_dir()).filePath("0123456789ab.jsonl");
        QDir().mkpath(puzzle_dir());
        // The first record's line ends on d9, a square that does not exist, so its position is
        // fine but its moves cannot be played. The records are written straight to the store, one
        // JSON object per line, without the checks of an import.
        write_file(puzzle_dir(), "0123456789ab.jsonl",
                   "{\"id\":\"bad\",\"fen\":\"6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1\","
                   "\"moves\":[\"g8h8\",\"d1d9\"],\"rating\":null,\"themes\":[],"
                   "\"opponent_first\":true}\n"
                   "{\"id\":\"good\",\"fen\":\"6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1\","
                   "\"moves\":[\"g8h8\",\"d1d8\"],\"rating\":null,\"themes\":[],"
                   "\"opponent_first\":true}\n");
        CollectionDescriptor descriptor;
        descriptor.id = "0123456789ab";
        descriptor.name = "old";
        descriptor.file = file;
        descriptor.format = "csv";
        // The file alone is not enough: the collection appears through its entry in the index.
        save_index({descriptor});
        PuzzleController controller;
        controller.refresh_collections(descriptor.id);
        QCOMPARE(controller.puzzle()->id, QString("good"));
        QVERIFY(!controller.controls().next);
        // There is no playable puzzle before this one, so Previous has to stay where it is and not
        // land on the bad record.
        controller.previous();
        QCOMPARE(controller.puzzle()->id, QString("good"));
    }

    void solved_count_never_exceeds_the_size() {
        for (qint64 index : {0, 1}) {
            add_favorite(sample(index), QString(BUILTIN_COLLECTION_ID));
        }
        // The favourites shrink when entries are removed, but solved numbers may remain. Here five
        // are stored for two puzzles; the display counts 2/2 while the stored set keeps its five.
        for (qint64 index : {0, 1, 2, 5, 9}) {
            mark_solved(FAVORITES_COLLECTION_ID, index);
        }
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(FAVORITES_COLLECTION_ID);
        QCOMPARE(controller.info_lines().at(0), QString("Favorites · Solved 2/2"));
        QCOMPARE(solved_indices(FAVORITES_COLLECTION_ID).size(), 5);
    }

    void unfavouriting_in_the_favourites_reloads_them() {
        add_favorite(sample(0), QString(BUILTIN_COLLECTION_ID));
        add_favorite(sample(1), QString(BUILTIN_COLLECTION_ID));
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(FAVORITES_COLLECTION_ID);
        QCOMPARE(controller.puzzle()->id, sample(0).id);
        QVERIFY(controller.controls().is_favorite);

        // Within the favourites, removing the shown puzzle shortens the list under the player. The
        // next entry moves up to index 0 and is loaded in its place.
        controller.toggle_favorite();
        QCOMPARE(controller.status_text(), QString("Removed from favorites."));
        QCOMPARE(controller.row_text(FAVORITES_COLLECTION_ID), QString("Favorites (1)"));
        QCOMPARE(controller.puzzle()->id, sample(1).id);
        QCOMPARE(controller.controls().jump_total, QString("/1"));

        // Removing the last entry leaves no puzzle at all, and the view falls back to the text for
        // empty favourites.
        controller.toggle_favorite();
        QCOMPARE(controller.status_text(), QString("Removed from favorites."));
        QVERIFY(!controller.puzzle());
        QCOMPARE(controller.info_lines(), QStringList{t("puzzle_favorites_empty", EN)});
        QVERIFY(!controller.controls().jump);

        // From another collection the same button adds and removes.
        controller.select_collection(BUILTIN_COLLECTION_ID);
        // Here the shown puzzle does not depend on the favourites, so it stays on the board and
        // just its mark changes.
        controller.toggle_favorite();
        QCOMPARE(controller.status_text(), QString("Added to favorites."));
        QVERIFY(controller.controls().is_favorite);
        controller.toggle_favorite();
        QCOMPARE(controller.status_text(), QString("Removed from favorites."));
        QVERIFY(!controller.controls().is_favorite);
    }

    void import_selects_the_new_collection() {
        // Declared before the controller and so destroyed after it: the source file has to exist
        // for as long as an import may be reading it.
        QTemporaryDir sources;
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(BUILTIN_COLLECTION_ID);
        QVERIFY(
            controller.start_import(write_file(sources.path(), "club.csv", csv_with_bad_middle())));
        QVERIFY(!controller.controls().import);
        // One import runs at a time. A second request is refused while the first goes on
        // undisturbed, and its status text stays.
        QVERIFY(!controller.start_import(write_file(sources.path(), "other.csv", "x")));
        QCOMPARE(controller.status_text(), QString("Importing collection..."));
        QTRY_VERIFY(!controller.import_running());
        QCOMPARE(controller.status_text(),
                 QString("Imported 3 puzzles. 1 of them do not play from their position and are "
                         "passed over."));
        // The finished import takes over the selection from the built-in sample and opens at its
        // first puzzle. The three rows are the sample, the favourites and the new collection.
        QCOMPARE(controller.display_name(controller.selected_id()), QString("club"));
        QCOMPARE(controller.puzzle()->id, QString("a1"));
        QVERIFY(controller.controls().import);
        QCOMPARE(controller.rows().size(), 3);
    }

    void import_failures_leave_the_list_alone_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("unsupported")
            << "set.json" << QByteArray("{}") << t("puzzle_import_error_unsupported_format", EN);
        // The row has an id but neither a position nor moves, so nothing is left to import. The
        // PGN below is a plain game without a puzzle and gives the same message.
        QTest::newRow("empty") << "set.csv" << QByteArray("PuzzleId,FEN,Moves\nx,,\n")
                               << t("puzzle_import_error_empty", EN);
        QTest::newRow("pgn without puzzles")
            << "set.pgn" << QByteArray("1. e4 e5 *\n") << t("puzzle_import_error_empty", EN);
    }

    void import_failures_leave_the_list_alone() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir sources;
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(BUILTIN_COLLECTION_ID);
        const qint64 index = controller.index();
        controller.start_import(write_file(sources.path(), name, content));
        // The wait covers both kinds of failure: those found before the work starts and those
        // found while the file is read.
        QTRY_VERIFY(!controller.import_running());
        QCOMPARE(controller.status_text(), message);
        // The two rows are the sample and the favourites. The selection and the place in the
        // collection must also be as they were before the attempt.
        QCOMPARE(controller.rows().size(), 2);
        QCOMPARE(controller.selected_id(), QString(BUILTIN_COLLECTION_ID));
        QCOMPARE(controller.index(), index);
        QVERIFY(load_index().isEmpty());
    }

    void import_of_an_unreadable_file_names_the_failure() {
        QTemporaryDir sources;
        PuzzleController controller;
        controller.set_language(EN);
        controller.start_import(QDir(sources.path()).filePath("missing.csv"));
        QTRY_VERIFY(!controller.import_running());
        QVERIFY(controller.status_text().startsWith("Failed to read the file: "));
        // The text has to be longer than its prefix, which means that a reason follows it.
        QVERIFY(controller.status_text().size() > QString("Failed to read the file: ").size());
    }

    void shutdown_stops_a_large_import_and_leaves_nothing() {
        QTemporaryDir sources;
        QByteArray csv = "PuzzleId,FEN,Moves\n";
        // Large enough for the import to report progress long before it ends, which gives the test
        // a moment at which to stop it.
        for (int i = 0; i < 200000; ++i) {
            csv +=
                "p" + QByteArray::number(i) + ",6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1,g8h8 d1d8\n";
        }
        const QString path = write_file(sources.path(), "huge.csv", csv);
        // A finished collection shows that stopping clears away the new import's files and leaves
        // those of others alone.
        const CollectionDescriptor kept = import_csv(csv_with_bad_middle(), "kept");
        const auto index_before = load_index();

        auto controller = std::make_unique<PuzzleController>();
        controller->set_language(EN);
        // Stop at the first progress report, so that the stop lands mid-file.
        bool stopped = false;
        connect(controller.get(), &PuzzleController::view_changed, this, [&] {
            if (!stopped && controller->status_text().startsWith("Importing... ")) {
                // Set before the shutdown, because that may change the view again and re-enter
                // this handler.
                stopped = true;
                controller->shutdown();
            }
        });
        controller->start_import(path);
        QTRY_VERIFY(stopped);
        // Checked without waiting: when shutdown returns, the worker must already have stopped.
        QVERIFY(!controller->import_running());
        controller.reset();

        QCOMPARE(load_index(), index_before);
        const QStringList left = QDir(puzzle_dir()).entryList(QDir::Files);
        // Compares the complete list of files, so a partly written collection or a temporary file
        // left behind would show up as an extra entry.
        QCOMPARE(left, (QStringList{kept.id + ".jsonl", kept.id + ".offsets", "index.json"}));
    }

    void destroying_during_an_import_is_safe() {
        QTemporaryDir sources;
        QByteArray csv = "PuzzleId,FEN,Moves\n";
        for (int i = 0; i < 200000; ++i) {
            csv +=
                "p" + QByteArray::number(i) + ",6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1,g8h8 d1d8\n";
        }
        const QString path = write_file(sources.path(), "huge.csv", csv);
        {
            PuzzleController controller;
            // No event loop runs between this line and the end of the block, so the destructor
            // meets a worker that has just been started and has to end it by itself.
            controller.start_import(path);
        }
        QVERIFY(load_index().isEmpty());
        // The folder may never have been created if the import was stopped early enough, so a
        // missing folder and an empty one are both accepted.
        QVERIFY(!QDir(puzzle_dir()).exists() ||
                QDir(puzzle_dir()).entryList(QDir::Files).isEmpty());
    }

    void deletion_uses_the_id_taken_before_the_question() {
        QTemporaryDir sources;
        const CollectionDescriptor old = import_csv(csv_with_bad_middle(), "old");
        PuzzleController controller;
        controller.refresh_collections(old.id);
        // A copy and not a reference to the current selection, which changes as soon as the import
        // below ends.
        const QString asked_about = controller.selected_id();
        // While the question is open an import ends and selects its own collection.
        controller.start_import(write_file(sources.path(), "new.csv", csv_with_bad_middle()));
        QTRY_VERIFY(!controller.import_running());
        const QString imported = controller.selected_id();
        QVERIFY(imported != asked_about);

        // Deletes by the id that was asked about, although another collection is selected by now.
        // Afterwards nothing is selected, and the imported collection is still in the index.
        controller.delete_collection(asked_about);
        QCOMPARE(controller.selected_id(), QString());
        QCOMPARE(load_index().size(), 1);
        QCOMPARE(load_index().at(0).id, imported);
        QVERIFY(!QFile::exists(old.file));
    }

    void deleting_a_collection_during_an_import_keeps_both_changes() {
        QTemporaryDir sources;
        const CollectionDescriptor old = import_csv(csv_with_bad_middle(), "old");
        QByteArray csv = "PuzzleId,FEN,Moves\n";
        for (int i = 0; i < 20000; ++i) {
            csv +=
                "p" + QByteArray::number(i) + ",6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1,g8h8 d1d8\n";
        }
        PuzzleController controller;
        controller.refresh_collections(old.id);
        controller.start_import(write_file(sources.path(), "big.csv", csv));
        // Called while the import is still at work, and both change the index. An import that
        // wrote back a list read at its start would bring the deleted collection back.
        controller.delete_collection(old.id);
        QTRY_VERIFY(!controller.import_running());
        const auto index = load_index();
        QCOMPARE(index.size(), 1);
        QCOMPARE(index.at(0).name, QString("big"));
        QCOMPARE(controller.display_name(controller.selected_id()), QString("big"));
    }

    void hiding_the_builtin_sample() {
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(BUILTIN_COLLECTION_ID);
        mark_solved(BUILTIN_COLLECTION_ID, 0);
        QVERIFY(controller.controls().remove);
        // The sample is part of the program, so deleting it means marking it as hidden. Its
        // progress is cleared as well, and index 0 was marked solved to make that visible.
        controller.delete_collection(BUILTIN_COLLECTION_ID);
        QCOMPARE(controller.rows().size(), 1);
        QCOMPARE(controller.status_text(), t("puzzle_empty", EN));
        QVERIFY(is_builtin_hidden());
        QVERIFY(solved_indices(BUILTIN_COLLECTION_ID).isEmpty());
        // The favourites cannot be deleted; the request is ignored and their row stays.
        controller.delete_collection(FAVORITES_COLLECTION_ID);
        QCOMPARE(controller.rows().size(), 1);
    }

    void a_store_that_cannot_be_written_is_reported() {
        // A folder where the files should be makes every write of them fail.
        QVERIFY(QDir().mkpath(QDir(puzzle_dir()).filePath(PUZZLE_PROGRESS_FILE_NAME)));
        QVERIFY(QDir().mkpath(QDir(puzzle_dir()).filePath(PUZZLE_FAVORITES_FILE_NAME)));
        PuzzleController controller;
        controller.set_language(EN);
        controller.refresh_collections(BUILTIN_COLLECTION_ID);
        controller.play_move(uci("a7a6")); // wrong: the favourite cannot be written
        // The verdict on the move takes precedence over the failed save, which the player did not
        // ask for. Pressing the favourite button is a request, so there the failure is reported.
        QCOMPARE(controller.status_text(), QString("That move is wrong. Try again."));
        QVERIFY(!controller.controls().is_favorite);
        controller.toggle_favorite();
        QVERIFY(controller.status_text().startsWith("Could not save puzzle progress: "));

        solve_by_line(controller);
        QVERIFY(controller.status_text().startsWith("Could not save puzzle progress: "));
        QVERIFY(controller.session()->solved());
        // The puzzle counts as solved in memory for this run even though the progress could not be
        // written.
        QVERIFY(controller.info_lines().at(0).contains("Solved 1/"));
    }

    void language_changes_every_text() {
        PuzzleController controller;
        controller.refresh_collections(BUILTIN_COLLECTION_ID);
        // No language has been set yet, so this is the controller's default text.
        QVERIFY(controller.row_text(BUILTIN_COLLECTION_ID).startsWith("Lichess 精选 ("));
        controller.next();
        controller.play_move(uci("a2a3"));
        QCOMPARE(controller.status_text(), t("puzzle_status_wrong", "zh-CN"));
        controller.set_language(EN);
        // The status is translated again while it is showing, so the controller must remember
        // which message it is and not just the finished text.
        QCOMPARE(controller.status_text(), QString("That move is wrong. Try again."));
        QVERIFY(controller.row_text(BUILTIN_COLLECTION_ID).startsWith("Lichess Sample ("));
        QVERIFY(controller.info_lines().at(0).startsWith("Lichess Sample · Solved"));
    }

private:
    // Held by pointer so that cleanup can destroy the folder and init can build a fresh one
    // between tests.
    std::unique_ptr<test::TempHome> home_;
};

// Runs with a QCoreApplication, enough for timers, signals and the import worker. A test that
// creates a widget cannot be added here.
QTEST_GUILESS_MAIN(TestPuzzleController)
#include "test_puzzle_controller.moc"
