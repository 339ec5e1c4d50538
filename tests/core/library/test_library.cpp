/*
 * Takes the game library through its whole path: PGN text is imported into a store, games are
 * queued and reviewed by an engine, and the results are read back as lists, statistics and
 * exported PGN. The database file under a temporary home ties the steps together. A store opened
 * by a test and the queue worker both work on that file, so what one saves the other finds. Tests
 * that run the queue close their own store first and open a new one to look at the outcome.
 * Several checks rely on the number and order of games in the two PGN fixtures.
 */
#include "chess/pgn_reader.h"
#include "core/engine/stockfish_analyzer.h"
#include "core/library/library_export.h"
#include "core/library/library_game.h"
#include "core/library/library_import.h"
#include "core/library/library_list.h"
#include "core/library/library_stats.h"
#include "core/library/review_queue_worker.h"
#include "core/library/stored_review.h"
#include "core/review/move_classification.h"
#include "data/engine_path.h"
#include "data/library_store.h"
#include "data/pgn_file.h"
#include "support/environment.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::library;

namespace {

// A shallow depth keeps the reviews quick. The direct analysis and the queue must use the same
// value, as their records are compared and cached positions are reused at equal depth.
constexpr int DEPTH = 6;

// Opening gives either a store or an error. The error is logged and turned into null, which
// callers have to check before use.
std::unique_ptr<LibraryStore> open_store() {
    auto opened = LibraryStore::open();
    if (auto* error = std::get_if<LibraryError>(&opened)) {
        qWarning() << error->code << error->detail;
        return nullptr;
    }
    // The store has a single owner, so it is moved out of the variant; a copy would not compile.
    return std::move(std::get<std::unique_ptr<LibraryStore>>(opened));
}

// Holds four games, of which the fourth cannot be imported. The other three are the player's:
// White, Black and White again.
QString season() {
    return read_pgn_file(test::fixture("library/season.pgn")).text;
}

QString real_games() {
    return read_pgn_file(test::fixture("chess/real_games.pgn")).text;
}

// Runs a queue worker until it ends, or until `stop_after` games finished.
struct QueueRun {
    // Only games that finished without an error are listed here. The failed flag is about the
    // worker as a whole, not about a single game.
    QList<qint64> finished;
    QueueProgress last;
    bool failed = false;
};

// With the default of -1 the worker runs until its queue is empty. An empty book path leaves the
// worker's own setting alone.
QueueRun run_queue(int stop_after = -1, const QString& book = {}) {
    QueueRun run;
    ReviewQueueWorker worker(LibraryStore::default_path(), "en-US", 2);
    if (!book.isEmpty()) {
        worker.set_book_path(book);
    }
    // Without a context object these lambdas run in whichever thread emits the signal. The stop
    // request is therefore made inside the signal itself, and the run must not be read before the
    // worker has finished.
    QObject::connect(&worker, &ReviewQueueWorker::game_finished,
                     [&](qint64 id, qint64, const QString& error) {
                         if (error.isEmpty()) {
                             run.finished.append(id);
                         }
                         if (stop_after > 0 && run.finished.size() >= stop_after) {
                             worker.stop();
                         }
                     });
    QObject::connect(&worker, &ReviewQueueWorker::progress,
                     [&](const QueueProgress& p) { run.last = p; });
    QObject::connect(&worker, &Worker::failed, [&](const Failure& f) {
        qWarning() << f.message("en-US");
        run.failed = true;
    });
    worker.start();
    // Waiting in short steps keeps this thread's event loop going, which a plain blocking wait
    // would not.
    while (!worker.isFinished()) {
        QTest::qWait(20);
    }
    // Events posted just before the worker ended are delivered here, while the worker still
    // exists.
    QCoreApplication::processEvents();
    return run;
}

// Three games that share their first twenty plies, as a season of one opening does.
QString one_opening(const QString& moves, int round) {
    // Each arg call fills the lowest marker left, so the round has to be given before the moves.
    return QString("[Event \"Club night\"]\n[Round \"%1\"]\n[White \"Alice\"]\n"
                   "[Black \"Bob\"]\n[Result \"*\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 "
                   "4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 Nb8 10. d4 "
                   "Nbd7 %2 *\n\n")
        .arg(round)
        .arg(moves);
}
// Each ending adds moves 11 to 14, eight plies, to the twenty shared ones. A game thus has 28
// plies and 29 positions, a total that the cache test relies on.
const QStringList BREYER_LINES{"11. Nbd2 Bb7 12. Bc2 Re8 13. Nf1 Bf8 14. Ng3 g6",
                               "11. c4 c6 12. cxb5 axb5 13. Nc3 Bb7 14. Bg5 b4",
                               "11. a4 Bb7 12. Bc2 c5 13. d5 c4 14. b4 cxb3"};

} // namespace

class TestLibrary : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> home_;

private slots:
    // Runs before every test function, so each one starts with an empty library of its own.
    void init() { home_ = std::make_unique<test::TempHome>(); }
    // Runs after the test has returned, when its local stores are already closed.
    void cleanup() { home_.reset(); }

    void import_stores_each_game_once_with_side_and_opening() {
        auto store = open_store();
        QVERIFY(store);
        const ImportReport first = import_pgn_text(*store, season(), "alice");
        // The broken game counts as read but not as added. Problems number the games from 1.
        QCOMPARE(first.read, 4);
        QCOMPARE(first.added, 3);
        QCOMPARE(first.problems.size(), 1);
        QVERIFY(first.problems.first().startsWith("game 4: "));
        const ImportReport second = import_pgn_text(*store, season(), "alice");
        QCOMPARE(second.added, 0);
        // Games already stored are reported as duplicates, and their existing ids are returned in
        // the same order, so a caller can go on working with them.
        QCOMPARE(second.duplicates, 3);
        QCOMPARE(second.ids, first.ids);

        const auto najdorf = store->game(first.ids[0]);
        QCOMPARE(najdorf->player_side, QString("white"));
        QCOMPARE(najdorf->opening_family, QString("Sicilian Defense"));
        QCOMPARE(najdorf->opening, QString("Sicilian Defense: Najdorf"));
        QCOMPARE(najdorf->time_control, QString("600+5"));
        QCOMPARE(store->game(first.ids[1])->player_side, QString("black"));
        QCOMPARE(store->game(first.ids[1])->opening_family, QString("Queen's Gambit Declined"));
        QCOMPARE(store->game(first.ids[2])->opening_family, QString("Ruy Lopez"));
    }

    void the_player_flag_names_the_side_when_the_profile_does_not() {
        auto store = open_store();
        QVERIFY(store);
        const ImportReport report =
            import_pgn_text(*store, real_games(), "nobody", "Bobby Fischer");
        QCOMPARE(report.added, 4);
        // Neither "nobody" nor "Bobby Fischer" is a name in the tags, so the game is stored with
        // an empty side.
        QCOMPARE(store->game(report.ids[0])->player_side, QString());
        const ImportReport named =
            import_pgn_text(*store, real_games(), "nobody", "Robert James Fischer");
        // Already stored: the side stays as the first import found it.
        QCOMPARE(named.added, 0);
        // A second home gives a second, empty library while the first stays open. It is declared
        // before its store, so the store is destroyed first and closes its file while the
        // directory still exists.
        auto fresh_home = std::make_unique<test::TempHome>();
        auto other = open_store();
        const ImportReport again =
            import_pgn_text(*other, real_games(), "nobody", "Robert James Fischer");
        QCOMPARE(other->game(again.ids[2])->player_side, QString("black"));
    }

    void a_stored_review_reopens_without_the_engine() {
        auto store = open_store();
        QVERIFY(store);
        const ImportReport report = import_pgn_text(*store, season(), "alice");
        // This is the game in which the player has Black, which the accuracy check further down
        // depends on.
        const LibraryGame game = *store->game(report.ids[1]);
        engine::StockfishAnalyzer analyzer(std::nullopt, analysis_limit(double(DEPTH)), {}, 2);
        const auto pgn = pgn_game(game);
        QVERIFY(pgn);
        const engine::GameAnalysis outcome = analyzer.analyze(*pgn, "en-US");
        QVERIFY(outcome.results);
        // The classification returns a pair, and only its first part, the records for each ply, is
        // needed here.
        const auto records = review::classify(*outcome.results, *pgn).first;
        auto stored = store_review(*store, game, *pgn, records, *outcome.accuracy, DEPTH, "sf");
        // The result holds the new review's id on success and an error otherwise.
        QVERIFY(std::holds_alternative<qint64>(stored));

        const auto review = store->current_review(game.id);
        QVERIFY(review);
        QCOMPARE(review->plies.size(), records.size());
        // The records are rebuilt from the stored plies and the game's moves. They must equal the
        // originals exactly, so nothing may be lost or rounded in storage.
        QCOMPARE(annotated_results(*review, *pgn), records);
        QCOMPARE(review->accuracy, outcome.accuracy);
        // The list shows the player's (Black's) figures.
        QCOMPARE(store->game(game.id)->accuracy, review->black_accuracy);
        // A review that does not fit the game is refused rather than shown on wrong moves.
        LibraryReview shifted = *review;
        // One ply fewer than the game has moves: every later entry would sit one move off.
        shifted.plies.removeFirst();
        QVERIFY(annotated_results(shifted, *pgn).isEmpty());
    }

    void a_queue_broken_off_resumes_and_reviews_every_game_once() {
        {
            auto store = open_store();
            QVERIFY(store);
            const ImportReport report =
                import_pgn_text(*store, season() + "\n" + real_games(), "alice");
            // Three games from the season and four real ones; the broken game gets no id.
            QCOMPARE(report.ids.size(), 7);
            // Store calls that change something return an error or nothing, so the negation means
            // success.
            QVERIFY(!store->enqueue(report.ids, DEPTH));
        }
        // As if the window closed after two games.
        const QueueRun first = run_queue(2);
        QVERIFY(!first.failed);
        QCOMPARE(first.finished.size(), 2);
        {
            auto store = open_store();
            // The queue lives in the database, so its state outlasts the worker. Two done and five
            // pending add up to seven, which leaves no game stuck halfway.
            QCOMPARE(store->queue_counts().done, 2);
            QCOMPARE(store->queue_counts().pending, 5);
        }
        const QueueRun second = run_queue();
        QVERIFY(!second.failed);
        QCOMPARE(second.finished.size(), 5);
        // Progress covers the whole queue, not just this run: two games from before plus five now.
        QCOMPARE(second.last.done, 7);
        QCOMPARE(second.last.total, 7);

        auto store = open_store();
        QSet<qint64> reviewed;
        for (const qint64 id : store->game_ids()) {
            QCOMPARE(store->review_history(id).size(), 1);
            reviewed.insert(id);
        }
        QCOMPARE(reviewed.size(), 7);
        // The two runs must have no game in common, or one would have been reviewed twice.
        QVERIFY((QSet<qint64>(first.finished.begin(), first.finished.end()) &
                 QSet<qint64>(second.finished.begin(), second.finished.end()))
                    .isEmpty());

        // The same games again at the same depth: every position comes from the cache.
        QVERIFY(!store->clear_queue());
        // Games that already have a review may be queued again. The old queue is cleared first so
        // that the counts start afresh.
        QVERIFY(!store->enqueue(store->game_ids(), DEPTH));
        store.reset();
        const QueueRun again = run_queue();
        // No search at all means that both the position and the depth matched what the earlier
        // runs had stored.
        QCOMPARE(again.last.searches, 0);
        QVERIFY(again.last.cache_hits > 100);
    }

    // A game reviewed alone, in the library with a cold cache, and with a cache warmed by
    // games that open alike gets the very same records; the warm cache spares the opening.
    void the_cache_never_changes_a_review() {
        // Nothing here creates this file. The direct analysis and the queue runs get the same
        // path, so an opening book cannot make their records differ.
        const QString no_book = home_->path() + "/no-book.bin";
        QString file;
        for (int i = 0; i < BREYER_LINES.size(); ++i) {
            file += one_opening(BREYER_LINES[i], i + 1);
        }
        QList<qint64> ids;
        QList<review::AnnotatedResult> alone;
        {
            auto store = open_store();
            QVERIFY(store);
            ids = import_pgn_text(*store, file, "alice").ids;
            QCOMPARE(ids.size(), 3);
            const auto pgn = pgn_game(*store->game(ids[0]));
            engine::StockfishAnalyzer analyzer(std::nullopt, analysis_limit(double(DEPTH)), no_book,
                                               1);
            const engine::GameAnalysis outcome = analyzer.analyze(*pgn, "en-US");
            QVERIFY(outcome.results);
            // This is the reference: records made directly by the analyzer, without the queue. The
            // later runs are compared with it.
            alone = review::classify(*outcome.results, *pgn).first;
            QVERIFY(!store->enqueue({ids[0]}, DEPTH));
        }
        // Opens the store anew on each call and captures the ids by reference. After the second
        // import it therefore reads the new library with the new ids.
        const auto stored_records = [&] {
            auto store = open_store();
            const auto pgn = pgn_game(*store->game(ids[0]));
            return annotated_results(*store->current_review(ids[0]), *pgn);
        };
        const QueueRun cold = run_queue(-1, no_book);
        QVERIFY(!cold.failed);
        // The direct analysis before this run must not have filled the library's cache, so every
        // position still has to be searched.
        QCOMPARE(cold.last.cache_hits, 0);
        QCOMPARE(stored_records(), alone);

        // Again in a new library whose cache the other two games filled first.
        home_ = std::make_unique<test::TempHome>();
        {
            auto store = open_store();
            // The ids are taken again because they belong to the new library.
            ids = import_pgn_text(*store, file, "alice").ids;
            // Only the other two games are queued, so the cache knows the shared opening but not
            // the rest of the first game.
            QVERIFY(!store->enqueue({ids[1], ids[2]}, DEPTH));
        }
        QVERIFY(!run_queue(-1, no_book).failed);
        {
            auto store = open_store();
            // Clearing the finished entries leaves just the first game in the queue, so the counts
            // below are about it alone.
            QVERIFY(!store->clear_queue());
            QVERIFY(!store->enqueue({ids[0]}, DEPTH));
        }
        const QueueRun warm = run_queue(-1, no_book);
        QVERIFY(!warm.failed);
        // Twenty shared plies make 21 shared positions. The bound of 12 asks for a good part of
        // them, not for all.
        QVERIFY2(warm.last.cache_hits >= 12, qPrintable(QString::number(warm.last.cache_hits)));
        // The game's 29 positions are each either found in the cache or searched, so the two
        // counts must add up to that.
        QCOMPARE(warm.last.cache_hits + warm.last.searches, 29);
        QCOMPARE(stored_records(), alone);
    }

    void the_queue_pauses_and_resumes() {
        {
            auto store = open_store();
            QVERIFY(store);
            const ImportReport report = import_pgn_text(*store, real_games(), "");
            QVERIFY(!store->enqueue(report.ids, DEPTH));
        }
        ReviewQueueWorker worker(LibraryStore::default_path(), "en-US", 1);
        QSignalSpy finished(&worker, &ReviewQueueWorker::game_finished);
        // Paused before the start, so that no game can slip through in between.
        worker.set_paused(true);
        worker.start();
        QTest::qWait(300);
        QCOMPARE(finished.count(), 0);
        // A paused worker waits and does not end, even though it has done nothing.
        QVERIFY(worker.isRunning());
        worker.set_paused(false);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 4, 60000);
        // Once the queue is empty the worker ends by itself, and it has to before it goes out of
        // scope here.
        QTRY_VERIFY(worker.isFinished());
    }

    void list_filters_and_sorts_with_text_taken_literally() {
        auto store = open_store();
        QVERIFY(store);
        import_pgn_text(*store, season() + "\n" + real_games(), "alice");
        // The list functions work on the store's own connection, so the store has to stay open for
        // as long as this handle is used.
        const QSqlDatabase db = store->database();
        ListQuery query;
        QCOMPARE(list_count(db, query), 7);
        query.sort = ListColumn::date;
        query.descending = false;
        // The two numbers are the offset and the page size, so this reads just the oldest game.
        QCOMPARE(list_page(db, query, 0, 1).first().white, QString("Adolf Anderssen"));
        query.descending = true;
        QCOMPARE(list_page(db, query, 0, 2).last().white, QString("Carol"));

        struct Case {
            ListQuery query;
            int count;
        };
        ListQuery player;
        player.player = "ANDERSSEN";
        ListQuery black;
        // The colour is the player's side, not a property of the game. Games in which the player
        // does not appear have no side and drop out.
        black.colour = "black";
        ListQuery draw;
        draw.result = "1/2-1/2";
        ListQuery range;
        // PGN dates put the year first and have a fixed width, so their text sorts in calendar
        // order.
        range.date_from = "2026.03.05";
        range.date_to = "2026.03.10";
        ListQuery wildcard;
        // In an SQL LIKE pattern this sign alone would match everything. Taken literally it finds
        // no game.
        wildcard.text = "%";
        ListQuery opening;
        opening.opening = "Ruy Lopez";
        // The text is looked for in the players, the event and the opening name.
        ListQuery event;
        event.text = "club NIGHT";
        ListQuery either_player;
        either_player.text = "fischer";
        ListQuery named_opening;
        named_opening.text = "lopez";
        ListQuery across;
        across.text = "Alice Bob"; // not across two fields
        ListQuery text_and_colour;
        // Conditions are combined, so a game has to meet both: of the games at the club, only the
        // one played as White stays.
        text_and_colour.text = "club";
        text_and_colour.colour = "white";
        for (const Case& c :
             {Case{player, 2}, Case{black, 1}, Case{draw, 1}, Case{range, 2}, Case{wildcard, 0},
              Case{opening, 1}, Case{event, 2}, Case{either_player, 1}, Case{named_opening, 1},
              Case{across, 0}, Case{text_and_colour, 1}}) {
            // The count, the page, the id list and the rows must agree for every filter, because
            // they are separate queries.
            QCOMPARE(list_count(db, c.query), c.count);
            QCOMPARE(int(list_page(db, c.query, 0, 100).size()), c.count);
            const ListResult result = list_result(db, c.query);
            QCOMPARE(int(result.ids.size()), c.count);
            // The total is the size of the whole library, whatever the filter.
            QCOMPARE(result.total, 7);
            // The rows read by id come in the list's order.
            const QList<ListRow> rows = list_rows(db, result.ids);
            QCOMPARE(int(rows.size()), c.count);
            for (int i = 0; i < c.count; ++i) {
                QCOMPARE(rows[i].id, result.ids[i]);
            }
        }
        // Names come sorted and without repeats: seven games give six entries.
        QCOMPARE(list_openings(db),
                 (QStringList{"Italian Game", "King's Gambit Accepted", "Philidor Defense",
                              "Queen's Gambit Declined", "Ruy Lopez", "Sicilian Defense"}));
        // Renamed and deleted games leave the text filter too.
        const qint64 fischer = list_result(db, either_player).ids.first();
        QSqlQuery rename(db);
        // The change is made with plain SQL behind the store's back, so the text filter can follow
        // it only through the database's triggers.
        QVERIFY(
            rename.exec(QString("UPDATE games SET black = 'Bobby' WHERE id = %1").arg(fischer)));
        QCOMPARE(list_count(db, either_player), 0);
        const qint64 club = list_result(db, event).ids.first();
        QVERIFY(!store->remove_games({club}));
        QCOMPARE(list_count(db, event), 1);
        // The deleted id is skipped without an error, and the renamed game is the one row left.
        QCOMPARE(int(list_rows(db, {club, fischer}).size()), 1);
    }

    void an_older_library_gains_the_text_filter_table() {
        {
            auto store = open_store();
            QVERIFY(store);
            // The file as the first version left it: no text table, games already in.
            QSqlQuery query(store->database());
            // The triggers go as well as the table, since they would otherwise write to a table
            // that is gone. Setting the version back to 1 makes the next opening upgrade the file.
            for (const char* statement :
                 {"DROP TRIGGER game_text_added", "DROP TRIGGER game_text_changed",
                  "DROP TRIGGER game_text_deleted", "DROP TABLE game_text",
                  "PRAGMA user_version=1"}) {
                QVERIFY2(query.exec(statement), statement);
            }
            // Imported while the text table is missing, so these games get their text only if the
            // upgrade fills it in for rows already present.
            QCOMPARE(import_pgn_text(*store, season(), "alice").added, 3);
        }
        auto store = open_store();
        QVERIFY(store);
        QSqlQuery version(store->database());
        QVERIFY(version.exec("PRAGMA user_version") && version.next());
        // Opening the store again must have raised the version from 1 to the current one.
        QCOMPARE(version.value(0).toInt(), LIBRARY_SCHEMA_VERSION);
        ListQuery blitz;
        blitz.text = "blitz";
        QCOMPARE(list_count(store->database(), blitz), 1);
        // And keeps it up to date from then on.
        import_pgn_text(*store, real_games(), "");
        ListQuery anderssen;
        anderssen.text = "anderssen";
        // These games came in after the upgrade, so finding them shows that the triggers are back
        // too.
        QCOMPARE(list_count(store->database(), anderssen), 2);
    }

    void phases_follow_move_number_and_material() {
        struct Case {
            const char* fen;
            Phase phase;
        };
        // The first two positions differ only in the move number, 1 and 13, which alone separates
        // opening from middlegame at full material. In the later ones the pieces left decide, even
        // against an early move number.
        for (const Case& c : {
                 Case{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Phase::opening},
                 Case{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 13",
                      Phase::middlegame},
                 // Queens only: an endgame even on move 5.
                 Case{"3qk3/pppppppp/8/8/8/8/PPPPPPPP/3QK3 w - - 0 5", Phase::endgame},
                 // A rook and a minor piece each.
                 Case{"r1b1k3/pppp1ppp/8/8/8/8/PPPP1PPP/R1B1K3 w - - 0 30", Phase::endgame},
                 // A queen and a rook is more than an endgame.
                 Case{"r2qk3/pppp1ppp/8/8/8/8/PPPP1PPP/R2QK3 w - - 0 30", Phase::middlegame},
             }) {
            // Parsing a position can fail and the result is used unchecked, so every entry must be
            // a valid FEN.
            QCOMPARE(phase_of(*chess::Position::from_fen(c.fen)), c.phase);
        }
    }

    void the_dashboard_counts_the_players_moves() {
        {
            auto store = open_store();
            QVERIFY(store);
            const ImportReport report = import_pgn_text(*store, season(), "alice");
            QVERIFY(!store->enqueue(report.ids, DEPTH));
        }
        // The figures are built from reviewed moves, so the queue has to finish before the
        // dashboard is read.
        QVERIFY(!run_queue().failed);
        auto store = open_store();
        const Dashboard board = dashboard(store->database());
        QVERIFY(board.player_known);
        QCOMPARE(board.games, 3);
        QCOMPARE(board.trend.size(), 3);
        // The trend has one point for each game and starts with the oldest.
        QCOMPARE(board.trend.first().date, QString("2026.03.02"));
        // The phases together must cover each of the player's moves exactly once, and none of the
        // opponent's.
        int plies = 0;
        for (const GroupFigures& phase : board.phases) {
            plies += phase.plies;
        }
        // Alice's moves: 21 as White, 17 as Black, 14 as White.
        QCOMPARE(plies, 21 + 17 + 14);
        QCOMPARE(board.colours.size(), 2);
        QCOMPARE(board.results.size(), 2); // two wins, one draw
        QCOMPARE(board.results[0].key, QString("win"));
        QCOMPARE(board.results[0].games, 2);
        // Three openings all fit into the best list, and none of them is repeated as a worst one.
        QCOMPARE(board.best_openings.size(), 3);
        QVERIFY(board.worst_openings.isEmpty());
        for (const CostlyMove& move : board.costly) {
            const LibraryGame game = *store->game(move.game_id);
            // Plies count from 1: ply 1 gives 2 % 2 = 0, White, and ply 2 gives 3 % 2 = 1, Black.
            // Every costly move must thus be the player's own.
            const int side = (move.ply + 1) % 2; // every game starts with White to move
            QCOMPARE(side == 0 ? QString("white") : QString("black"), game.player_side);
        }
        StatsFilter blitz;
        blitz.time_control = "180+2";
        QCOMPARE(dashboard(store->database(), blitz).games, 1);
        StatsFilter as_black;
        as_black.colour = "black";
        QCOMPARE(dashboard(store->database(), as_black).games, 1);
        // Sorted and without repeats: three games were played at two time controls.
        QCOMPARE(board.time_controls, (QStringList{"180+2", "600+5"}));
    }

    void export_writes_plain_or_annotated_games() {
        {
            auto store = open_store();
            QVERIFY(store);
            const ImportReport report = import_pgn_text(*store, season(), "alice");
            // Only the second game is queued, so the annotated export has to cope with reviewed
            // and unreviewed games side by side.
            QVERIFY(!store->enqueue({report.ids[1]}, DEPTH));
        }
        QVERIFY(!run_queue().failed);
        auto store = open_store();
        const QList<qint64> ids = store->game_ids();
        const QString plain = export_pgn(*store, ids, false);
        const QString annotated = export_pgn(*store, ids, true);
        QCOMPARE(int(chess::read_games(plain.toStdString()).size()), 3);
        // Reading the export back shows that the added comments and tags are still valid PGN, and
        // that games without a review are written too.
        const auto games = chess::read_games(annotated.toStdString());
        QCOMPARE(int(games.size()), 3);
        for (const auto& game : games) {
            QVERIFY(game.ok());
        }
        QVERIFY(!plain.contains("[%eval"));
        QVERIFY(annotated.contains("[%eval"));
        QVERIFY(annotated.contains("[BlackAccuracy \""));
        // Seventeen moves by each side make 34 plies. The annotations must neither add moves to
        // the main line nor lose any.
        QCOMPARE(games[1].main_line().size(), size_t(34));
    }

    void the_profile_history_moves_in_once() {
        auto store = open_store();
        // The two lists belong together by index: the first time and accuracy go with the first
        // text, and so on.
        const QList<QPair<QString, double>> history{{"2026-01-02 10:00:00", 71.5},
                                                    {"2026-01-03 11:00:00", 88.0}};
        // The first text breaks off in mid-game and the second is not PGN at all. Both are still
        // kept as entries with their accuracy.
        const QStringList texts{"[White \"Alice\"]\n[Black \"Bob\"]\n\n1. e4 e5 2. Nf3...",
                                "not a game at all"};
        QVERIFY(!migrate_profile_history(*store, "alice", history, texts));
        // The second call must succeed without adding anything, so the count stays at two and not
        // four.
        QVERIFY(!migrate_profile_history(*store, "alice", history, texts));
        QCOMPARE(store->game_count(), 2);
        const Dashboard board = dashboard(store->database());
        // One of the two names the player; the figures cover that one.
        QCOMPARE(board.games, 1);
        // Only the player's game counts. Taking in the other entry would have given an average of
        // 79.75.
        QCOMPARE(board.accuracy, std::optional<double>(71.5));
        ListQuery query;
        query.sort = ListColumn::accuracy;
        const QList<ListRow> rows = list_page(store->database(), query, 0, 10);
        // The default direction is descending, so the higher accuracy comes first. The list also
        // shows the entry that the dashboard leaves out.
        QCOMPARE(rows.first().accuracy, std::optional<double>(88.0));
        QCOMPARE(rows.last().white, QString("Alice"));
    }
};

QTEST_GUILESS_MAIN(TestLibrary)
#include "test_library.moc"
