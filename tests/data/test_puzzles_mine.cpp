/*
 * Exercises the collection of puzzles taken from the user's own games, from adding a game's
 * positions to removing them. The helpers build positions in memory, add_game_positions stores
 * them together with their game, and load_game_positions, PuzzleCollection and stored_game read
 * the result back from different sides. Tests that touch the disk open a test::TempHome first, so
 * they start from an empty store. List indices, solved marks and the collection reader share one
 * zero-based numbering, which is why several tests check the order of entries and not only their
 * number.
 */
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "data/puzzles_mine.h"
#include "data/puzzles_schedule.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tarnwick;

namespace {

const QString START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const QString AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";

// Builds a position with one source. The id comes from the FEN, so two calls whose FENs differ
// only in the move counters make the same entry. The source's game is left unset here;
// add_game_positions fills it in, as games_of shows after loading.
GamePosition position(const QString& fen, const QStringList& moves, int ply,
                      const QString& label = "Blunder") {
    GamePosition out;
    out.record.id = position_id(fen);
    out.record.fen = fen;
    out.record.moves = moves;
    PositionSource source;
    source.ply = ply;
    // Plies count from 1 and odd ones are White's: ply 1 and ply 2 both give move 1, and ply 17
    // gives (17 + 1) / 2 = 9 for White.
    source.move_number = (ply + 1) / 2;
    source.side = ply % 2 ? "white" : "black";
    source.played_san = "Qh5";
    source.played_uci = "d1h5";
    source.label = label;
    source.date = "2026-12-14";
    source.white = "Alice";
    source.black = "Bob";
    out.sources = {source};
    return out;
}

// Keeps the stored order of the sources, so comparing the result also checks which game came
// first.
QStringList games_of(const GamePosition& p) {
    QStringList out;
    for (const PositionSource& source : p.sources) {
        out << source.game;
    }
    return out;
}

} // namespace

class TestPuzzlesMine : public QObject {
    Q_OBJECT
private slots:
    void position_id_ignores_the_move_counters() {
        QCOMPARE(position_id(START), position_id(QString(START).replace(" 0 1", " 7 31")));
        QVERIFY(position_id(START) != position_id(AFTER_E4));
        QVERIFY(position_id(START).startsWith("mine-"));
    }

    // One position from two games is one entry with both sources; the collection reader
    // sees it like any other collection, and the game can be opened again.
    void duplicates_are_one_entry_with_both_sources() {
        test::TempHome home;
        // The return value counts new entries, not sources: both ids are new here, so it is 2.
        QCOMPARE(add_game_positions({"g1", "1. e4 *"}, {position(START, {"e2e4"}, 1),
                                                        position(AFTER_E4, {"e7e5"}, 2)}),
                 2);
        // Only the counters differ from START, so the id matches the first entry. The call adds a
        // source to it and returns 0.
        QCOMPARE(
            add_game_positions({"g2", "1. d4 *"},
                               {position(QString(START).replace(" 0 1", " 0 9"), {"e2e4"}, 17)}),
            0);
        const QList<GamePosition> stored = load_game_positions();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(games_of(stored[0]), (QStringList{"g1", "g2"}));
        QCOMPARE(stored[0].sources[1].ply, 17);
        QCOMPARE(games_of(stored[1]), QStringList{"g1"});

        PuzzleCollection collection(my_games_collection());
        QCOMPARE(collection.count(), 2);
        // Index 1 is the second stored line, the same place AFTER_E4 has in load_game_positions.
        QCOMPARE(collection.get(1)->fen, AFTER_E4);
        QCOMPARE(list_collections().first().id, QString(MY_GAMES_COLLECTION_ID));
        QCOMPARE(stored_game("g2")->pgn, QString("1. d4 *"));
        // The user's own games are listed among the collections, but deleting them as one is
        // refused.
        QVERIFY(!delete_collection(MY_GAMES_COLLECTION_ID));
    }

    // Reviewing the same game again replaces its sources without doubling them, and what it
    // no longer gives leaves with it.
    void a_second_review_replaces_the_first() {
        test::TempHome home;
        add_game_positions({"g1", "pgn"},
                           {position(START, {"e2e4"}, 1), position(AFTER_E4, {"e7e5"}, 2)});
        add_game_positions({"g2", "pgn2"}, {position(AFTER_E4, {"e7e5"}, 4)});
        // The new review of g1 gives START alone. START is already stored, so nothing counts as
        // new, while AFTER_E4 loses its g1 source and survives through g2.
        QCOMPARE(add_game_positions({"g1", "pgn"}, {position(START, {"e2e4"}, 1, "Mistake")}), 0);
        const QList<GamePosition> stored = load_game_positions();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].sources.size(), 1);
        QCOMPARE(stored[0].sources[0].label, QString("Mistake"));
        QCOMPARE(games_of(stored[1]), QStringList{"g2"});
    }

    // Removing a game takes its untrained positions (and their solved marks move with the
    // positions after them); a trained one stays, and so does its game.
    void removing_a_game_keeps_trained_positions() {
        test::TempHome home;
        const QString third = "8/8/8/8/8/8/8/K1k5 w - - 0 1";
        add_game_positions({"g1", "pgn1"},
                           {position(START, {"e2e4"}, 1), position(AFTER_E4, {"e7e5"}, 2)});
        add_game_positions({"g2", "pgn2"}, {position(third, {"a1a2"}, 3)});
        // Index 2 is the third position. Once START goes, that position moves to index 1 and its
        // mark has to follow.
        mark_solved(MY_GAMES_COLLECTION_ID, 2);
        // One recorded review is what makes AFTER_E4 a trained position, so it outlives the
        // removal of its game.
        record_review(position_id(AFTER_E4), true, QDateTime::currentDateTime());

        QCOMPARE(remove_game_positions("g1"), 1);
        QList<GamePosition> stored = load_game_positions();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].record.fen, AFTER_E4);
        QCOMPARE(stored[1].record.fen, third);
        QCOMPARE(solved_indices(MY_GAMES_COLLECTION_ID), QSet<qint64>{1});
        QVERIFY(stored_game("g1")); // the trained position still opens its game

        // The only position of g2 was never reviewed, so the entry, its solved mark and the stored
        // game all go together.
        QCOMPARE(remove_game_positions("g2"), 1);
        QVERIFY(!stored_game("g2"));
        QVERIFY(solved_indices(MY_GAMES_COLLECTION_ID).isEmpty());
        QCOMPARE(remove_game_positions("nothing"), 0);
    }

    // With no positions to keep, neither the collection file nor the game is written.
    void a_game_without_mistakes_makes_no_collection() {
        test::TempHome home;
        QCOMPARE(add_game_positions({"g1", "pgn"}, {}), 0);
        QVERIFY(!QFile::exists(my_games_collection().file));
        QVERIFY(!stored_game("g1"));
    }

    // A damaged line keeps its place, so that solved marks and the reader still agree.
    void a_damaged_line_keeps_its_place() {
        test::TempHome home;
        add_game_positions({"g1", "pgn"}, {position(START, {"e2e4"}, 1)});
        // The bad line is appended behind the store's back and becomes index 1, between the
        // positions of g1 and g2.
        QFile file(my_games_collection().file);
        QVERIFY(file.open(QIODevice::Append));
        file.write("not json\n");
        file.close();
        add_game_positions({"g2", "pgn"}, {position(AFTER_E4, {"e7e5"}, 2)});
        const QList<GamePosition> stored = load_game_positions();
        // The damaged line counts as an entry, so the position added after it is at index 2 for
        // both readers.
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[2].record.fen, AFTER_E4);
        QCOMPARE(PuzzleCollection(my_games_collection()).get(2)->fen, AFTER_E4);
    }

    void a_write_failure_keeps_the_old_file() {
        test::TempHome home;
        add_game_positions({"g1", "pgn"}, {position(START, {"e2e4"}, 1)});
        // A folder where the games file should be cannot be replaced (whoever runs the test).
        const QString games = QDir(puzzle_dir()).filePath(MY_GAMES_GAMES_FILE_NAME);
        QVERIFY(QFile::remove(games));
        // The folder is given a child so that it is not empty; a file cannot be renamed over it.
        QVERIFY(QDir().mkpath(QDir(games).filePath("blocked")));
        QVERIFY_THROWS_EXCEPTION(
            PuzzleStoreError, add_game_positions({"g2", "pgn"}, {position(AFTER_E4, {"e7e5"}, 2)}));
        // The failed call must leave the positions file as it was, with the one entry from g1.
        QCOMPARE(load_game_positions().size(), 1);
        // The blocking folder has to go before stored_game can look for a games file again.
        QVERIFY(QDir(games).removeRecursively());
        QVERIFY(!stored_game("g2"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPuzzlesMine)
#include "test_puzzles_mine.moc"
