/*
 * Checks the win curve drawn from a reviewed game and the key moments picked out of it. The
 * helpers build review records by hand, with evaluations seen from White's side, and the tests
 * pass lists of them to win_curve() and key_moments(). Ply numbers count from 1 over both sides,
 * so in a list that starts with White, White's moves are odd and Black's are even.
 */
#include "core/review/review_curve.h"

#include <QTest>
#include <algorithm>
#include <cmath>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::review;

namespace {

// The position after the move is two bare kings, which is never checkmate. A record that stands
// for a mating move has to overwrite fen_after itself.
AnnotatedResult ply(const char* turn, const char* san, std::optional<EvalPair> before,
                    std::optional<EvalPair> after, std::optional<MoveLabel> label,
                    chess::Color side, bool book = false) {
    AnnotatedResult r;
    r.turn_color = turn;
    r.move = san;
    r.eval_before = before;
    r.eval_after = after;
    r.label = label;
    r.side = side;
    r.book = book;
    r.fen_after = "4k3/8/8/8/8/8/8/4K3 w - - 0 1";
    return r;
}

// The second member of EvalPair is the mate distance and stays empty here. Where it is set, -1
// means that Black mates in one and 0 that the mate is on the board.
EvalPair cp(int value) {
    return {value, std::nullopt};
}

} // namespace

class TestReviewCurve : public QObject {
    Q_OBJECT
private slots:
    void curve_carries_book_plies_and_ends_at_a_mate() {
        QList<AnnotatedResult> records{
            ply("Turn 1 White", "f3", std::nullopt, std::nullopt, MoveLabel::book, chess::WHITE,
                true),
            ply("Turn 1 Black", "e5", cp(-40), cp(-60), MoveLabel::best, chess::BLACK),
            ply("Turn 2 White", "g4", cp(-60), EvalPair{std::nullopt, -1}, MoveLabel::blunder,
                chess::WHITE),
            ply("Turn 2 Black", "Qh4#", EvalPair{std::nullopt, -1}, EvalPair{std::nullopt, 0},
                MoveLabel::best, chess::BLACK),
        };
        // Mate 0 carries no sign. This position has White to move and mated, which agrees with the
        // "0-1" expected below.
        records[3].fen_after = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
        const QList<CurvePoint> curve = win_curve(records);
        // Four plies give five points: curve[0] is the start, and curve[i] is the position after
        // records[i - 1].
        QCOMPARE(curve.size(), 5);
        QCOMPARE(curve[0].white_win, 50.0);
        QVERIFY(!curve[0].known); // the first move was from the book: nothing before it
        QVERIFY(curve[1].book && !curve[1].known);
        QCOMPARE(curve[1].white_win, 50.0);
        QCOMPARE(curve[1].move, QString("1. f3"));
        QCOMPARE(curve[2].move, QString("1... e5"));
        QVERIFY(curve[2].white_win < 50.0);
        QCOMPARE(curve_value_text(curve[2]), QString("-0.60"));
        QCOMPARE(curve[3].white_win, 0.0);
        QCOMPARE(curve_value_text(curve[3]), QString("#-1"));
        QCOMPARE(curve[4].mate, 0);
        QCOMPARE(curve_value_text(curve[4]), QString("0-1"));
        QCOMPARE(curve[3].label, MoveLabel::blunder);
        QVERIFY(win_curve({}).size() == 1);
        // A mating move lost nothing, however the engine scored the mate on the board.
        AnnotatedResult mate = ply("Turn 4 White", "Qxf7#", EvalPair{std::nullopt, 1},
                                   EvalPair{std::nullopt, 0}, MoveLabel::best, chess::WHITE);
        mate.fen_after = "r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 0 4";
        QVERIFY(key_moments({mate}, chess::WHITE).isEmpty());
        QVERIFY(key_moments({records[3]}, chess::BLACK).isEmpty());
    }

    void key_moments_pick_the_largest_swings() {
        QList<AnnotatedResult> records;
        // White loses 1, 30, 8, 12 and 3 points; Black loses 25 and 2.
        const int white_losses[] = {1, 30, 8, 12, 3};
        const int black_losses[] = {25, 2, 0, 0, 0};
        // Each round adds a White move and then a Black one, so White's loss i lands on ply 2i + 1
        // and Black's on 2i + 2. The loss of 30 at i = 1 is therefore ply 3.
        for (int i = 0; i < 5; ++i) {
            const auto at = [](double win) {
                // Inverts win = 100 / (1 + exp(-0.00368208 * cp)). A win of 60 gives ln(1.5) /
                // 0.00368208, about 110 centipawns, and 30 gives about -230. A win of 0 or 100 has
                // no finite score.
                return cp(int(std::lround(std::log(win / (100 - win)) / 0.00368208)));
            };
            records.append(ply(qPrintable(QString("Turn %1 White").arg(i + 1)), "a3", at(60),
                               at(60 - white_losses[i]), std::nullopt, chess::WHITE));
            // Black loses when White's chances rise, so the loss is added here: 25 takes White
            // from 40 to 65.
            records.append(ply(qPrintable(QString("Turn %1 Black").arg(i + 1)), "a6", at(40),
                               at(40 + black_losses[i]), std::nullopt, chess::BLACK));
        }
        const QList<KeyMoment> white = key_moments(records, chess::WHITE);
        QList<int> plies;
        for (const KeyMoment& m : white) {
            plies.append(m.ply);
        }
        // 30, 8 and 12 are large; three are enough, so the small ones stay out.
        QCOMPARE(plies, QList<int>({3, 5, 7}));
        QCOMPARE(white[0].swing, 30.0);
        QCOMPARE(white[0].move, QString("2. a3"));
        // Black made one large swing: the next largest fill up to three.
        const QList<KeyMoment> black = key_moments(records, chess::BLACK);
        QCOMPARE(black.size(), 2); // the other Black moves lost nothing
        QCOMPARE(black[0].ply, 2);
        // Both sides: the five largest of everything above Good.
        const QList<KeyMoment> both = key_moments(records, std::nullopt);
        // The four are the swings of 25, 30, 8 and 12 on plies 2, 3, 5 and 7. They come in game
        // order, so Black's 25 stands before White's larger 30.
        QCOMPARE(both.size(), 4);
        QCOMPARE(both[0].ply, 2);
    }
};

QTEST_GUILESS_MAIN(TestReviewCurve)
#include "test_review_curve.moc"
