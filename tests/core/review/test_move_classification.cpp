/*
 * Checks how scored moves become labels such as Best, Miss or Blunder, from the win percentage
 * curve up to whole games and their per-side summaries. Most cases build an engine record by hand,
 * hand it to the classifier together with a position and a UCI move, and compare the label; one
 * table runs Stockfish itself first. Scores are in White's view throughout, so a good score for
 * Black is negative. Tables of cases sit in slots ending in _data, and the slot of the same name
 * without the ending runs once per row.
 */
#include "chess/san.h"
#include "core/engine/stockfish_analyzer.h"
#include "core/review/move_classification.h"
#include "support/games.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::review;

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The parsed position is dereferenced without a check, so a FEN given here has to be one that
// from_fen accepts.
chess::Position position(const char* fen) {
    return *chess::Position::from_fen(fen);
}

// The text is read against the board, so it has to name a move that can be played in that
// position; the result is dereferenced unchecked.
chess::Move uci(const chess::Position& board, const char* text) {
    return *chess::parse_uci(board, text);
}

// Centipawns (White's view) at which White's win percentage is `win`.
int cp_for_white_win(double win) {
    // Solves win = 100 / (1 + exp(-WIN_SLOPE * cp)) for cp. The argument must lie strictly between
    // 0 and 100, because the logarithm has no finite value at either end. 50 gives 0, 60 gives
    // about 110, and 40 gives the same with a minus sign. Rounding to whole centipawns means the
    // percentage read back differs slightly from the one asked for.
    return int(std::lround(std::log(win / (100 - win)) / WIN_SLOPE));
}

// An EvalPair holds centipawns first and mate distance second. This one leaves the mate empty and
// the next helper leaves the centipawns empty, so a record never carries both kinds of score at
// once.
EvalPair cp(int value) {
    return {value, std::nullopt};
}
EvalPair mate(int value) {
    return {std::nullopt, value};
}

// Defaults are chosen to keep other rules out of the way: 20 legal moves rule out Forced, and
// move_score matters just to the rows that lack a score after the move. Without alts there is no
// second candidate to measure a gap against, so rows about Great and Only move pass their own.
AnalysisResult record(const char* best, EvalPair before, EvalPair after,
                      QList<CandidateLine> alts = {}) {
    AnalysisResult r;
    r.best_move = QString(best);
    r.eval_before = before;
    r.eval_after = after;
    r.alts = alts;
    r.legal_count = 20;
    r.move_score = 1.0;
    return r;
}

} // namespace

class TestMoveClassification : public QObject {
    Q_OBJECT
private slots:
    // A mate score overrides centipawns: 500 with mate -1 is 0 percent, not a White advantage.
    // Mate 0 has no sign and also reads as 0 here, which is why a move that gives mate needs a
    // rule of its own in the classifier. With neither score there is no percentage at all.
    void win_percent_curve() {
        QCOMPARE(win_percent(0, std::nullopt), 50.0);
        QCOMPARE(win_percent(std::nullopt, 3), 100.0);
        QCOMPARE(win_percent(500, -1), 0.0);
        QCOMPARE(win_percent(std::nullopt, 0), 0.0);
        QVERIFY(!win_percent(std::nullopt, std::nullopt));
        QVERIFY(qAbs(*win_percent(100, std::nullopt) - 59.10) < 0.01);
        // The curve is symmetric around 50, so Black's percentage can be taken as 100 minus
        // White's without a second formula.
        QVERIFY(qAbs(*win_percent(-100, std::nullopt) + *win_percent(100, std::nullopt) - 100) <
                1e-9);
    }

    // Rows come in pairs that differ in one feature, such as the target square or the defender, so
    // a failing row points at the condition that broke.
    void sacrifice_test_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("move");
        QTest::addColumn<bool>("sacrifice");
        QTest::newRow("knight to a pawn-attacked square") << "4k3/8/4p3/8/8/2N5/8/4K3 w - - 0 1"
                                                          << "c3d5" << true;
        QTest::newRow("knight to a quiet square") << "4k3/8/4p3/8/8/2N5/8/4K3 w - - 0 1"
                                                  << "c3b5" << false;
        // The c4 pawn can retake on d5, and that is enough to refuse the sacrifice. With a bishop
        // as the defender, the same knight move counts as one.
        QTest::newRow("pawn-defended knight meets a pawn") << "4k3/8/4p3/8/2P5/2N5/8/4K3 w - - 0 1"
                                                           << "c3d5" << false;
        // The queen on d5 does reach f3, but it is worth more than the knight. An attacker of
        // higher value does not make the offer a sacrifice, while a king next to the piece does,
        // as the next row shows.
        QTest::newRow("only the queen attacks an undefended knight")
            << "4k3/8/8/3q4/8/8/8/4K1N1 w - - 0 1"
            << "g1f3" << false;
        QTest::newRow("rook offered to the king") << "3k4/8/8/8/8/8/8/2R1K3 w - - 0 1"
                                                  << "c1c8" << true;
        QTest::newRow("a mating capture is no sacrifice")
            << "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4"
            << "h5f7" << false;
        // Defenders do not save a piece that a cheaper attacker takes first.
        QTest::newRow("bishop-defended knight meets a pawn") << "4k3/8/4p3/8/8/1BN5/8/4K3 w - - 0 1"
                                                             << "c3d5" << true;
        // The queen on d2 covers a5, yet the knight on c6 takes a rook worth 5 and costs 3 when
        // retaken, so the exchange still loses material.
        QTest::newRow("queen-defended rook meets a knight") << "4k3/8/2n5/8/8/8/3Q4/R3K3 w - - 0 1"
                                                            << "a1a5" << true;
        QTest::newRow("pawn-defended rook meets a knight") << "4k3/8/2n5/8/1P6/8/8/R3K3 w - - 0 1"
                                                           << "a1a5" << false;
        // The same pawn rules with Black to move: the c2 pawn attacks d3, and in the next row the
        // e4 pawn defends it. A pawn direction fixed to White would fail here.
        QTest::newRow("black bishop offered to a pawn") << "4k3/8/8/1b6/8/8/2P5/4K3 b - - 0 1"
                                                        << "b5d3" << true;
        QTest::newRow("black bishop defended by a pawn") << "4k3/8/8/1b6/4p3/8/2P5/4K3 b - - 0 1"
                                                         << "b5d3" << false;
        QTest::newRow("bishop check offered to the king") << "4k3/8/8/8/1b6/8/8/4K3 b - - 0 1"
                                                          << "b4d2" << true;
    }

    // QFETCH finds a column by the variable's name and type, so these declarations have to match
    // the addColumn calls in the table.
    void sacrifice_test() {
        QFETCH(QString, fen);
        QFETCH(QString, move);
        QFETCH(bool, sacrifice);
        const chess::Position board = position(fen.toLatin1().constData());
        QCOMPARE(is_sacrifice(board, uci(board, move.toLatin1().constData())), sacrifice);
    }

    // The rows also fix which rule wins when several apply. A record is tied to its FEN and move
    // by hand, so the scores need not be what an engine would give there.
    void classify_move_rules_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("move");
        QTest::addColumn<AnalysisResult>("rec");
        QTest::addColumn<QString>("label");

        const int cp60 = cp_for_white_win(60);
        // Meets two rules at once, being a book move and the sole legal one, and its best move is
        // not the move played. Book has to win over both facts.
        AnalysisResult book = record("d2d4", cp(0), cp(0));
        book.book = true;
        book.legal_count = 1;
        QTest::newRow("book beats forced") << START << "e2e4" << book << "Book";

        // The score falls by 900 centipawns, which would be a Blunder by loss alone; with one
        // legal move there was no choice, so the loss is not looked at.
        AnalysisResult forced = record("e2e4", cp(0), cp(-900));
        forced.legal_count = 1;
        QTest::newRow("forced") << START << "e2e4" << forced << "Forced";

        // The record's best move is h5h7 and the played h5f7 mates. Mate 0 after the move is
        // enough for Best even though the engine named another move.
        QTest::newRow("unforeseen mate is Best")
            << "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4"
            << "h5f7" << record("h5h7", cp(300), mate(0)) << "Best";

        // Being the engine's move is not sufficient for Best. From 60 to 58.5 percent the loss is
        // 1.5 points and the label drops to Excellent, while a loss of 0.5 keeps Best. The third
        // row shows that the same 0.5 on another move is Excellent.
        QTest::newRow("best move losing 1.5 points is Excellent")
            << START << "e2e4" << record("e2e4", cp(cp60), cp(cp_for_white_win(58.5)))
            << "Excellent";
        QTest::newRow("best move losing 0.5 points is Best")
            << START << "e2e4" << record("e2e4", cp(cp60), cp(cp_for_white_win(59.5))) << "Best";
        QTest::newRow("other move losing 0.5 points is Excellent")
            << START << "d2d4" << record("e2e4", cp(cp60), cp(cp_for_white_win(59.5)))
            << "Excellent";

        // The knight goes to a square the e6 pawn attacks, it is the engine's move, and the mover
        // stays above 50 percent at a cost of 0.5 points. The rows that follow change one of these
        // numbers at a time.
        QTest::newRow("sacrifice keeping the edge is Brilliant")
            << "4k3/8/4p3/8/8/2N5/8/4K3 w - - 0 1"
            << "c3d5" << record("c3d5", cp(cp60), cp(cp_for_white_win(59.5))) << "Brilliant";
        // Both percentages are above 97, where the game is already won, so a loss of 0.2 points
        // gives plain Best.
        QTest::newRow("sacrifice at 99 percent is no Brilliant")
            << "4k3/8/4p3/8/8/2N5/8/4K3 w - - 0 1"
            << "c3d5" << record("c3d5", cp(cp_for_white_win(99)), cp(cp_for_white_win(98.8)))
            << "Best";
        // Before above 97 alone, with after and loss both within the bounds.
        QTest::newRow("sacrifice from 97.5 percent is no Brilliant")
            << "4k3/8/4p3/8/8/2N5/8/4K3 w - - 0 1"
            << "c3d5" << record("c3d5", cp(cp_for_white_win(97.5)), cp(cp_for_white_win(96.9)))
            << "Best";
        // Together with the row before, this brackets the bound: 96.5 before the move still allows
        // Brilliant and 97.5 does not.
        QTest::newRow("sacrifice from 96.5 percent is Brilliant")
            << "4k3/8/4p3/8/8/2N5/8/4K3 w - - 0 1"
            << "c3d5" << record("c3d5", cp(cp_for_white_win(96.5)), cp(cp_for_white_win(96)))
            << "Brilliant";
        QTest::newRow("defended sacrifice is Brilliant")
            << "4k3/8/4p3/8/8/1BN5/8/4K3 w - - 0 1"
            << "c3d5" << record("c3d5", cp(cp60), cp(cp_for_white_win(59.5))) << "Brilliant";
        // The offer is sound by loss, 0.5 points, but the mover stands at 44.5 percent afterwards.
        // Below an even game the label stays Best.
        QTest::newRow("sacrifice into a losing position is no Brilliant")
            << "4k3/8/4p3/8/8/2N5/8/4K3 w - - 0 1"
            << "c3d5" << record("c3d5", cp(cp_for_white_win(45)), cp(cp_for_white_win(44.5)))
            << "Best";

        // The best candidate comes first. The second one leaves White at 50 percent instead of 80,
        // a gap of 30 points, and the loss of the played move is zero.
        const QList<CandidateLine> lone{{"e2e4", cp_for_white_win(80), std::nullopt},
                                        {"d2d4", cp_for_white_win(50), std::nullopt}};
        QTest::newRow("lone best move while winning is Great")
            << START << "e2e4"
            << record("e2e4", cp(cp_for_white_win(80)), cp(cp_for_white_win(80)), lone) << "Great";
        // The gap is 50 - 25 = 25 points, but the best move merely holds an even game, so the
        // label is Only move and not Great.
        const QList<CandidateLine> saving{{"e2e4", 0, std::nullopt},
                                          {"d2d4", cp_for_white_win(25), std::nullopt}};
        QTest::newRow("lone best move that holds is Only move")
            << START << "e2e4" << record("e2e4", cp(0), cp(0), saving) << "Only move";
        // 20 centipawns near an even score are less than 2 percentage points, too small a gap to
        // single out the best move.
        const QList<CandidateLine> close{{"e2e4", 0, std::nullopt}, {"d2d4", -20, std::nullopt}};
        QTest::newRow("best among equals is Best")
            << START << "e2e4" << record("e2e4", cp(0), cp(0), close) << "Best";

        // Black moves: its win percentage is 100 minus White's.
        const QList<CandidateLine> black_lone{{"e7e5", cp_for_white_win(20), std::nullopt},
                                              {"d7d5", cp_for_white_win(60), std::nullopt}};
        // White's 20 and 60 percent are 80 and 40 for Black, a gap of 40 in Black's favour.
        // Without turning the view, the best line would look worse than the second.
        QTest::newRow("black's lone best move is Great")
            << "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"
            << "e7e5"
            << record("e7e5", cp(cp_for_white_win(20)), cp(cp_for_white_win(20)), black_lone)
            << "Great";

        // White falls from 100 to about 95 percent, a loss of roughly 5 points that would be mild
        // by itself. The mate that was there and is now gone makes it a Miss.
        QTest::newRow("missed mate for a big edge is Miss")
            << "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"
            << "g1f1" << record("a1a8", mate(3), cp(800)) << "Miss";
        // Mate -2 and -700 are both good for Black, so the same rule has to read them from the
        // mover's side.
        QTest::newRow("black missing its mate is Miss")
            << "r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1"
            << "g8f8" << record("a8a1", mate(-2), cp(-700)) << "Miss";
        // A drop of 16 points from 95 percent is a Miss, whereas the table below gives Mistake for
        // a drop of almost 20 from an even position.
        QTest::newRow("large drop from a won position is Miss")
            << START << "d2d4" << record("e2e4", cp(cp_for_white_win(95)), cp(cp_for_white_win(79)))
            << "Miss";
        // The mate is further away, 3 moves instead of 1, but both scores stand for 100 percent.
        // The loss is zero, and since a1a8 was the best move the label is Excellent.
        QTest::newRow("keeping the mate is no Miss")
            << "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"
            << "g1f1" << record("a1a8", mate(1), mate(3)) << "Excellent";

        // The targets sit 0.05 inside each bound on purpose. Near 50 percent one centipawn is
        // about 0.09 points, so rounding can shift the result by nearly 0.05; asking for exactly
        // 48 could land just past a loss of 2 and change the label.
        const int cp50 = 0;
        QTest::newRow("loss 2 is Excellent")
            << START << "d2d4" << record("e2e4", cp(cp50), cp(cp_for_white_win(48.05)))
            << "Excellent";
        QTest::newRow("loss 5 is Good")
            << START << "d2d4" << record("e2e4", cp(cp50), cp(cp_for_white_win(45.05))) << "Good";
        QTest::newRow("loss 10 is Inaccuracy")
            << START << "d2d4" << record("e2e4", cp(cp50), cp(cp_for_white_win(40.05)))
            << "Inaccuracy";
        QTest::newRow("loss 20 is Mistake")
            << START << "d2d4" << record("e2e4", cp(cp50), cp(cp_for_white_win(30.05)))
            << "Mistake";
        QTest::newRow("loss 21 is Blunder")
            << START << "d2d4" << record("e2e4", cp(cp50), cp(cp_for_white_win(29))) << "Blunder";
        // The score rises by 200 centipawns. The negative loss has to be treated as zero, and
        // because the move is not the engine's it ends as Excellent rather than Best.
        QTest::newRow("a gain counts as no loss")
            << START << "d2d4" << record("e2e4", cp(0), cp(200)) << "Excellent";

        // Without a score after the move no loss can be computed, so move_score alone picks the
        // label. The played d2d4 is not the record's best move, yet 1.0 still gives Best.
        const auto fallback = [](double score) {
            AnalysisResult r = record("e2e4", cp(0), cp(0));
            r.eval_after.reset();
            r.move_score = score;
            return r;
        };
        QTest::newRow("no score, 1.0") << START << "d2d4" << fallback(1.0) << "Best";
        QTest::newRow("no score, 0.75") << START << "d2d4" << fallback(0.75) << "Excellent";
        QTest::newRow("no score, 0.5") << START << "d2d4" << fallback(0.5) << "Good";
        QTest::newRow("no score, 0.25") << START << "d2d4" << fallback(0.25) << "Inaccuracy";
        QTest::newRow("no score, 0.0") << START << "d2d4" << fallback(0.0) << "Mistake";
        // Here the pair exists but holds neither centipawns nor mate. It has to fall back to
        // move_score just like a missing pair, so testing the outer optional alone would not be
        // enough.
        AnalysisResult empty_pair = record("e2e4", cp(0), EvalPair{});
        empty_pair.move_score = 0.5;
        QTest::newRow("engine gave no score") << START << "d2d4" << empty_pair << "Good";
    }

    void classify_move_rules() {
        QFETCH(QString, fen);
        QFETCH(QString, move);
        QFETCH(AnalysisResult, rec);
        QFETCH(QString, label);
        const chess::Position board = position(fen.toLatin1().constData());
        // A copy taken before the call lets the last check confirm that classifying did not change
        // the caller's position.
        const chess::Position untouched = board;
        QCOMPARE(to_text(classify_move(board, uci(board, move.toLatin1().constData()), rec)),
                 label);
        QCOMPARE(board.fen(), untouched.fen());
    }

    void forced_counted_on_the_board_without_a_count() {
        // The black king's only move is to b8.
        const chess::Position board = position("k7/8/1K6/8/8/8/8/7R b - - 0 1");
        // Confirms the premise first: White's king and rook cover a7 and b7. The played move is
        // also the best and loses nothing, so without counting the board's moves the label would
        // be Best instead of Forced.
        QCOMPARE(board.legal_moves().size(), size_t(1));
        AnalysisResult r = record("a8b8", cp(-900), cp(-900));
        r.legal_count = 0;
        QCOMPARE(classify_move(board, board.legal_moves()[0], r), MoveLabel::forced);
    }

    void classify_a_game() {
        const QString pgn = "[Event \"t\"]\n\n1. e4 e5 2. Qh5 Nc6 *\n";
        QList<AnalysisResult> results;
        // Five records for a game of four half-moves. The best move a2a3 is never played and the
        // scores stay at 0, so the moves outside the book come out as Excellent.
        for (int i = 0; i < 5; ++i) {
            results.append(record("a2a3", cp(0), cp(0)));
        }
        results[0].book = true;
        const auto [annotated, summary] = classify(results, tarnwick::test::game_of(pgn));
        QCOMPARE(annotated.size(), 5);
        QCOMPARE(annotated[0].label, MoveLabel::book);
        QCOMPARE(annotated[0].side, chess::WHITE);
        QCOMPARE(annotated[1].label, MoveLabel::excellent);
        QCOMPARE(annotated[1].side, chess::BLACK);
        // A record beyond the game's moves stays unlabelled.
        QVERIFY(!annotated[4].label && !annotated[4].side);
        // The total counts records, not labels: one Book and three Excellent make four, and the
        // record without a move makes five.
        QCOMPARE(summary.total, 5);
        QCOMPARE(summary.counts.value(MoveLabel::book), 1);
        QCOMPARE(summary.counts.value(MoveLabel::excellent), 3);
        // Labels that did not occur still have an entry with zero, so the map has the size of
        // MOVE_LABELS.
        QCOMPARE(summary.counts.size(), qsizetype(MOVE_LABELS.size()));
        // The cast compares just the engine's part, showing that labelling adds to a record and
        // leaves its analysis as it was.
        QCOMPARE(static_cast<const AnalysisResult&>(annotated[2]), results[2]);

        const auto [none, empty] = classify({}, tarnwick::test::game_of(pgn));
        QVERIFY(none.isEmpty());
        QCOMPARE(empty.total, 0);
        QCOMPARE(format_summary(empty), QString());

        // A game without moves leaves the records unlabelled but keeps them in the result and in
        // the total.
        const auto [unread, unread_summary] = classify(results.mid(0, 2), chess::Game());
        QVERIFY(!unread[0].label && !unread[1].label);
        QCOMPARE(unread_summary.total, 2);
    }

    void per_side_views() {
        QList<AnnotatedResult> annotated(5);
        const MoveLabel labels[] = {MoveLabel::best, MoveLabel::blunder, MoveLabel::best,
                                    MoveLabel::good};
        // White gets entries 0 and 2, both Best; Black gets a Blunder and a Good. Entry 4 keeps
        // neither label nor side.
        for (int i = 0; i < 4; ++i) {
            annotated[i].label = labels[i];
            annotated[i].side = i % 2 == 0 ? chess::WHITE : chess::BLACK;
        }
        // The filtered list keeps its length of 5, with empty entries for the other side, so an
        // index still points to the same half-move.
        const auto white = labels_for(annotated, chess::WHITE);
        QCOMPARE(white.size(), 5);
        QCOMPARE(white[0], MoveLabel::best);
        QVERIFY(!white[1]);
        QVERIFY(!white[4]);
        QCOMPARE(labels_for(annotated, std::nullopt)[1], MoveLabel::blunder);

        // With a side chosen, the total is that side's records, here 2; with no side it includes
        // the unlabelled fifth one.
        const ReviewSummary whites = summary_for(annotated, chess::WHITE);
        QCOMPARE(whites.total, 2);
        QCOMPARE(whites.counts.value(MoveLabel::best), 2);
        QCOMPARE(whites.counts.value(MoveLabel::blunder), 0);
        const ReviewSummary all = summary_for(annotated, std::nullopt);
        QCOMPARE(all.total, 5);
        // Labels with a count of zero are left out, and the rest follow the order of MOVE_LABELS,
        // not the order in which they were played.
        QCOMPARE(format_summary(all), QString::fromUtf8("Best 2 \u00B7 Good 1 \u00B7 Blunder 1"));
        QCOMPARE(format_summary(std::nullopt), QString());
    }

    // Whole positions through the engine at depth 10 (deterministic for a fresh engine with
    // one thread), then labelled.
    void labels_from_the_engine_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("san");
        QTest::addColumn<QString>("label");
        QTest::newRow("missed mate in one") << "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"
                                            << "Kf1"
                                            << "Miss";
        QTest::newRow("the mate itself") << "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"
                                         << "Ra8#"
                                         << "Best";
        // The rook takes a bishop on e4 and the king on e5 can take it back, 5 given for 3. A
        // capture can therefore still be a sacrifice when the piece it wins is worth less.
        QTest::newRow("rook given up to the king, keeping the win")
            << "3k4/1R6/8/1P2K1p1/1r2B3/2p3PP/8/8 b - - 3 45"
            << "Rxe4+"
            << "Brilliant";
        QTest::newRow("lone winning move")
            << "1k2r3/pp2r2p/2pqbpp1/3n4/3P1p2/1B3N1P/PPQB1PP1/1K1RR3 b - - 3 22"
            << "Bf5"
            << "Great";
        QTest::newRow("lone saving move")
            << "1Q2n1kr/B4ppp/q7/bb6/4p3/2P1P3/P3NPPP/RN2K2R b KQ - 0 21"
            << "Bc7"
            << "Only move";
    }

    void labels_from_the_engine() {
        QFETCH(QString, fen);
        QFETCH(QString, san);
        QFETCH(QString, label);
        // The FEN tag makes the tested move the entire game, so one record comes back whichever
        // side is to move.
        const QString pgn = QString("[SetUp \"1\"]\n[FEN \"%1\"]\n\n%2 *\n").arg(fen, san);
        QTemporaryDir dir;
        // Needs a Stockfish program at this path. The book file does not exist in the new
        // temporary directory, so no row can turn into Book, and each row gets its own analyzer so
        // that nothing searched earlier affects the result.
        StockfishAnalyzer analyzer("/usr/games/stockfish", AnalysisLimit{10, 30.0},
                                   dir.filePath("no-book.bin"));
        const GameAnalysis outcome = analyzer.analyze(tarnwick::test::game_of(pgn), "en-US");
        // Has to come before the results are dereferenced below; a failed analysis ends the test
        // here with the engine's message.
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
        const auto [annotated, summary] = classify(*outcome.results, tarnwick::test::game_of(pgn));
        QCOMPARE(annotated.size(), 1);
        QCOMPARE(annotated[0].label, label_from_text(label));
        QCOMPARE(summary.counts.value(*label_from_text(label)), 1);
    }

    // The words that records and outputs keep; no other text reads back as a label.
    void label_texts() {
        // The list has to keep the order of MOVE_LABELS, since both are walked with one index. The
        // size check comes first so that the index cannot run past the shorter one.
        const QStringList words{"Brilliant",  "Great",   "Best",   "Excellent",
                                "Good",       "Book",    "Forced", "Only move",
                                "Inaccuracy", "Mistake", "Miss",   "Blunder"};
        QCOMPARE(qsizetype(MOVE_LABELS.size()), words.size());
        for (qsizetype i = 0; i < words.size(); ++i) {
            QCOMPARE(to_text(MOVE_LABELS[size_t(i)]), words[i]);
            QCOMPARE(label_from_text(words[i]), MOVE_LABELS[size_t(i)]);
        }
        // Near misses in case, underscore and trailing space are included because reading is
        // exact: nothing is trimmed or folded.
        for (const char* other : {"only move", "Only_move", "Dubious", "", "Best "}) {
            QVERIFY2(!label_from_text(QString(other)), other);
        }
    }

    // The lower bound belongs to the better word: 85.0 is optimal and 84.9 is already precise. The
    // last row covers the bottom of the range.
    void rating_words_data() {
        QTest::addColumn<double>("accuracy");
        QTest::addColumn<QString>("word");
        QTest::newRow("85.0") << 85.0 << "optimal";
        QTest::newRow("84.9") << 84.9 << "precise";
        QTest::newRow("75.0") << 75.0 << "precise";
        QTest::newRow("65.0") << 65.0 << "competent";
        QTest::newRow("50.0") << 50.0 << "steady";
        QTest::newRow("49.9") << 49.9 << "volatile";
        QTest::newRow("0") << 0.0 << "volatile";
    }

    void rating_words() {
        QFETCH(double, accuracy);
        QFETCH(QString, word);
        QCOMPARE(rating_key(accuracy), word);
        QVERIFY(!rating_key(std::nullopt));
    }
};

// Supplies main with a QCoreApplication, so the tests run without a display. The moc include below
// is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestMoveClassification)
#include "test_move_classification.moc"
