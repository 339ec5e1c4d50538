/*
 * Checks how an annotated game becomes training positions, using one seven-ply game in which
 * Black's third move allows mate. The helper records() builds one engine record per ply, each test
 * then alters single records or the game text, and the output of positions_from_review() is
 * compared with the expected position, solution line and source details. The last slot also writes
 * to the store, where an id derived from the game text ties a position to its game. Ply numbers
 * and label keys count from 1 but list indexes from 0, so ply 6 is r[5].
 */
#include "core/puzzles/game_positions.h"
#include "data/puzzles.h"
#include "support/environment.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::puzzles;
using review::AnnotatedResult;
using review::MoveLabel;

namespace {

// Alice (Black) walks into the Scholar's mate; Bob's 2. Qh5 is labelled too.
const QString GAME = "[White \"Bob\"]\n[Black \"Alice\"]\n[Date \"2026.12.14\"]\n\n"
                     "1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n";
// UCI and SAN run in parallel, one entry per ply of GAME; records() indexes both with the same i,
// so a change to the game must change all three.
const QStringList UCI = {"e2e4", "e7e5", "d1h5", "b8c6", "f1c4", "g8f6", "h5f7"};
const QStringList SAN = {"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6", "Qxf7#"};
// The position after 3. Bc4 with Black to move; the generated FEN has to match it down to the move
// counters.
const QString BEFORE_NF6 = "r1bqkbnr/pppp1ppp/2n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 3 3";

engine::EvalPair cp(int value) {
    return {value, std::nullopt};
}

// One record per ply, "Good" unless given; Nf6 is a Blunder with g6 as the best move.
QList<AnnotatedResult> records(const QMap<int, MoveLabel>& labels = {}) {
    QList<AnnotatedResult> out;
    for (int i = 0; i < UCI.size(); ++i) {
        AnnotatedResult r;
        r.move = SAN[i];
        r.move_uci = UCI[i];
        r.side = i % 2 ? chess::BLACK : chess::WHITE;
        // Labels are keyed by ply, so {6, blunder} lands on index 5; plies missing from the map
        // stay good.
        r.label = labels.value(i + 1, MoveLabel::good);
        // By default the best move is the move played, so tests that mark plies 3 and 4 as errors
        // set best_move themselves.
        r.best_move = UCI[i];
        r.eval_before = cp(30);
        r.eval_after = cp(30);
        out.append(r);
    }
    AnnotatedResult& nf6 = out[5];
    nf6.best_move = "g7g6";
    // Black is to move and the better g7g6 has the lower score, 60 against 90, so these scores
    // count from White's side; the mate value 1 after Nf6 is White's Qxf7#.
    nf6.alts = {{"g7g6", 60, std::nullopt}, {"d8e7", 90, std::nullopt}};
    nf6.eval_before = cp(60);
    nf6.eval_after = engine::EvalPair{std::nullopt, 1};
    return out;
}

QStringList plies_of(const QList<GamePosition>& positions) {
    QStringList out;
    for (const GamePosition& p : positions) {
        for (const PositionSource& s : p.sources) {
            out << QString("%1 %2 %3").arg(s.ply).arg(s.played_san, s.label);
        }
    }
    return out;
}

} // namespace

class TestGamePositions : public QObject {
    Q_OBJECT
private slots:
    // The review's best line is the solution, up to three of the player's moves, while the
    // best stays clearly above what was played.
    void the_best_line_is_played_out() {
        QList<AnnotatedResult> r = records({{6, MoveLabel::blunder}});
        // Black's moves sit at indexes 0, 2 and 4; the third one ends the solution, so five of the
        // seven moves stay and b1c3 c6d4 are dropped.
        r[5].alts.first().pv = {"g7g6", "h5f3", "g8f6", "f3b3", "d8e7", "b1c3", "c6d4"};
        ReviewedGame game{"g1", GAME, r, chess::BLACK, false, "2026-12-19"};
        const QList<GamePosition> positions = positions_from_review(game);
        QCOMPARE(positions.size(), 1);
        QCOMPARE(positions.first().record.moves,
                 (QStringList{"g7g6", "h5f3", "g8f6", "f3b3", "d8e7"}));
    }

    void a_blunder_becomes_a_position() {
        ReviewedGame game{"g1",         GAME,  records({{6, MoveLabel::blunder}}),
                          chess::BLACK, false, "2026-12-19"};
        const QList<GamePosition> positions = positions_from_review(game);
        QCOMPARE(positions.size(), 1);
        const GamePosition& p = positions.first();
        QCOMPARE(p.record.fen, BEFORE_NF6);
        QCOMPARE(p.record.id, position_id(BEFORE_NF6));
        // No alternative carries a pv here, so the solution is the best move alone.
        QCOMPARE(p.record.moves, QStringList{"g7g6"});
        QVERIFY(!p.record.opponent_first);
        const PositionSource& s = p.sources.first();
        QCOMPARE(s.game, QString("g1"));
        QCOMPARE(s.ply, 6);
        // Ply 6 belongs to move pair (6 + 1) / 2 = 3.
        QCOMPARE(s.move_number, 3);
        QCOMPARE(s.side, QString("black"));
        QCOMPARE(s.played_san, QString("Nf6"));
        QCOMPARE(s.played_uci, QString("g8f6"));
        QCOMPARE(s.label, QString("Blunder"));
        // The game's own Date tag wins over the review date passed in, and its dots become dashes.
        QCOMPARE(s.date, QString("2026-12-14"));
        QCOMPARE(s.white, QString("Bob"));
        QCOMPARE(s.black, QString("Alice"));
    }

    // Only Mistakes, Blunders and Misses, only the player's side; both sides only when the
    // side is unknown and the setting asks for it.
    void labels_and_sides_data() {
        QTest::addColumn<std::optional<chess::Color>>("side");
        QTest::addColumn<bool>("both");
        QTest::addColumn<QStringList>("expected");
        // A known side wins over both = true: White's Miss at ply 3 stays out.
        QTest::newRow("black") << std::optional(chess::BLACK) << true
                               << QStringList{"4 Nc6 Mistake", "6 Nf6 Blunder"};
        QTest::newRow("white") << std::optional(chess::WHITE) << false << QStringList{"3 Qh5 Miss"};
        QTest::newRow("unknown, both")
            << std::optional<chess::Color>() << true
            << QStringList{"3 Qh5 Miss", "4 Nc6 Mistake", "6 Nf6 Blunder"};
        QTest::newRow("unknown, not both")
            << std::optional<chess::Color>() << false << QStringList{};
    }
    void labels_and_sides() {
        QFETCH(std::optional<chess::Color>, side);
        QFETCH(bool, both);
        QFETCH(QStringList, expected);
        QList<AnnotatedResult> r = records({{2, MoveLabel::inaccuracy},
                                            {3, MoveLabel::miss},
                                            {4, MoveLabel::mistake},
                                            {5, MoveLabel::great},
                                            {6, MoveLabel::blunder}});
        r[2].best_move = "g1f3";
        r[3].best_move = "g7g6";
        QCOMPARE(plies_of(positions_from_review({"g", GAME, r, side, both, "2026-12-19"})),
                 expected);
    }

    // What the records cannot support is left out rather than guessed: no best move, a best
    // move that is not legal, a record that does not match the game's move.
    void unusable_records_are_left_out() {
        QList<AnnotatedResult> r = records({{4, MoveLabel::mistake}, {6, MoveLabel::blunder}});
        r[3].best_move.reset();
        // a1 holds a White rook while Black is to move, so this move cannot be played; with the
        // alternatives cleared, the record offers no other.
        r[5].best_move = "a1a8";
        r[5].alts.clear();
        QVERIFY(positions_from_review({"g", GAME, r, chess::BLACK, false, {}}).isEmpty());

        r = records({{6, MoveLabel::blunder}});
        // g8e7 is legal in this position, so only the mismatch with the game's g8f6 can rule the
        // record out.
        r[5].move_uci = "g8e7";
        QVERIFY(positions_from_review({"g", GAME, r, chess::BLACK, false, {}}).isEmpty());

        // Records beyond the game's moves, or a game that does not read, give nothing.
        r = records({{6, MoveLabel::blunder}});
        QVERIFY(positions_from_review({"g", "1. e4 *", r, chess::BLACK, false, {}}).isEmpty());
        QVERIFY(positions_from_review({"g", "", r, chess::BLACK, false, {}}).isEmpty());
    }

    void the_date_falls_back_to_the_review() {
        QString undated = GAME;
        undated.replace("2026.12.14", "????.??.??");
        const auto positions = positions_from_review(
            {"g", undated, records({{6, MoveLabel::blunder}}), chess::BLACK, false, "2026-12-19"});
        QCOMPARE(positions.first().sources.first().date, QString("2026-12-19"));
    }

    void content_id_ignores_the_layout() {
        QString spaced = GAME;
        spaced.replace("1. e4 e5 2.", "1.e4   e5\n2.");
        QCOMPARE(game_content_id(spaced), game_content_id(GAME));
        QString other = GAME;
        other.replace("Alice", "Carol");
        QVERIFY(game_content_id(other) != game_content_id(GAME));
        QVERIFY(game_content_id(GAME).startsWith("g-"));
    }

    // Into the store: the same game reviewed twice stays one source.
    void add_reviewed_game_is_idempotent() {
        test::TempHome home;
        const ReviewedGame game{{},           GAME,  records({{6, MoveLabel::blunder}}),
                                chess::BLACK, false, "2026-12-19"};
        // The return value counts what was newly added, so the store must start empty for 1 and
        // then 0 to hold.
        QCOMPARE(add_reviewed_game(game), 1);
        QCOMPARE(add_reviewed_game(game), 0);
        const QList<GamePosition> stored = load_game_positions();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().sources.size(), 1);
        QCOMPARE(stored.first().sources.first().game, game_content_id(GAME));
        QCOMPARE(stored_game(game_content_id(GAME))->pgn, GAME);
    }
};

// No GUI is needed, so a core application object is enough. The .moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestGamePositions)
#include "test_game_positions.moc"
