/*
 * Checks how engine reports become scores from White's view, candidate lines, a ratio, display
 * text, marks for single moves and an accuracy for a game. Most tests are table-driven: QTest runs
 * the slot ending in _data first, then the slot of the same stem once per row, where QFETCH reads
 * the columns by name and type. Table cells are plain ints, so a sentinel stands for a missing
 * value and is turned into an empty optional just before the call under test. The score and line
 * tests build their engine input through one helper.
 */
#include "core/engine/evaluation.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::engine;

namespace {

// Marks an absent value in the int columns. It must stay outside the centipawn and mate values
// used in the rows, since a row holding it as a real number would be read as missing.
constexpr int NONE = -99999;

std::optional<int> opt(int value) {
    return value == NONE ? std::nullopt : std::optional<int>(value);
}

InfoReport report(std::optional<int> cp, std::optional<int> mate, bool white_to_move,
                  QStringList pv = {"e2e4"}, int multipv = 1) {
    InfoReport r;
    if (cp || mate) {
        r.score = UciScore{cp, mate};
    }
    r.white_to_move = white_to_move;
    r.pv = pv;
    r.multipv = multipv;
    return r;
}

} // namespace

class TestEvaluation : public QObject {
    Q_OBJECT
private slots:
    void read_score_turns_to_white_data() {
        QTest::addColumn<int>("cp");
        QTest::addColumn<int>("mate");
        QTest::addColumn<bool>("white_to_move");
        QTest::addColumn<int>("white_cp");
        QTest::addColumn<int>("white_mate");
        QTest::newRow("white to move, cp") << 35 << NONE << true << 35 << NONE;
        QTest::newRow("black to move, cp") << 35 << NONE << false << -35 << NONE;
        // Mate distances change sign with the side to move just as centipawns do: Black to move
        // with mate in 3 becomes -3, while the next row, with White to move, keeps its -2.
        QTest::newRow("black mates") << NONE << 3 << false << NONE << -3;
        QTest::newRow("white is being mated") << NONE << -2 << true << NONE << -2;
        // Turning the sign leaves 0 as it is, so a mate of 0 does not tell which side was mated.
        QTest::newRow("already mated, black to move") << NONE << 0 << false << NONE << 0;
        QTest::newRow("no score") << NONE << NONE << true << NONE << NONE;
    }

    void read_score_turns_to_white() {
        QFETCH(int, cp);
        QFETCH(int, mate);
        QFETCH(bool, white_to_move);
        QFETCH(int, white_cp);
        QFETCH(int, white_mate);
        const EvalPair pair = read_score(report(opt(cp), opt(mate), white_to_move));
        QCOMPARE(pair.cp, opt(white_cp));
        QCOMPARE(pair.mate, opt(white_mate));
    }

    void read_score_of_nothing() { QCOMPARE(read_score(std::optional<InfoReport>()), EvalPair{}); }

    void read_lines_orders_and_drops_empty_lines() {
        std::map<int, InfoReport> reports;
        reports[3] = report(-50, std::nullopt, false, {"c7c5"}, 3);
        reports[1] = report(-20, std::nullopt, false, {"e7e5", "g1f3"}, 1);
        reports[2] = report(std::nullopt, std::nullopt, false, {}, 2);
        const QList<LiveLine> lines = read_lines(reports);
        QCOMPARE(lines.size(), 2);
        // The score of -20 was given with Black to move, so it reads +20 for White.
        QCOMPARE(lines[0], (LiveLine{"e7e5", 20, std::nullopt, {"e7e5", "g1f3"}}));
        QCOMPARE(lines[1], (LiveLine{"c7c5", 50, std::nullopt, {"c7c5"}}));
        // A long line is cut to what is kept.
        QStringList long_line;
        for (int i = 0; i < 30; ++i) {
            long_line.append(i % 2 ? "g8f6" : "f6g8");
        }
        // The 30 plies here must be no fewer than KEPT_LINE_PLIES, or there would be nothing to
        // cut and the size check would fail.
        reports[1].pv = long_line;
        QCOMPARE(read_lines(reports)[0].pv.size(), KEPT_LINE_PLIES);
    }

    void eval_ratio_data() {
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("mate");
        QTest::addColumn<double>("ratio");
        QTest::newRow("even") << 0 << NONE << 0.5;
        // The expected values fit 1 / (1 + 10^(-margin / 400)): +400 gives 1 / 1.1, about 0.909,
        // and -400 the complement, about 0.091.
        QTest::newRow("+400") << 400 << NONE << 1.0 / 1.1;
        QTest::newRow("-400") << -400 << NONE << 1.0 - 1.0 / 1.1;
        QTest::newRow("white mates") << NONE << 7 << 1.0;
        // A mate outranks the margin beside it: +900 alone would favour White, yet the mate for
        // Black gives 0.0.
        QTest::newRow("black mates") << 900 << -1 << 0.0;
        QTest::newRow("mated now") << NONE << 0 << 0.5;
        QTest::newRow("unknown") << NONE << NONE << 0.5;
    }

    void eval_ratio() {
        QFETCH(int, margin);
        QFETCH(int, mate);
        QFETCH(double, ratio);
        // The full name is needed because the test slot is also called eval_ratio and would hide
        // the free function inside the class. format_eval below has the same need.
        QVERIFY(qAbs(tarnwick::engine::eval_ratio(opt(margin), opt(mate)) - ratio) < 1e-9);
    }

    void format_eval_data() {
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("mate");
        QTest::addColumn<QString>("text");
        QTest::newRow("35") << 35 << NONE << "+0.35";
        QTest::newRow("-120") << -120 << NONE << "-1.20";
        QTest::newRow("-30") << -30 << NONE << "-0.30";
        QTest::newRow("0") << 0 << NONE << "+0.00";
        QTest::newRow("124") << 124 << NONE << "+1.24";
        QTest::newRow("mate 3") << NONE << 3 << "+M3";
        QTest::newRow("mated in 2") << NONE << -2 << "-M2";
        QTest::newRow("mate 0") << NONE << 0 << "+M0";
        // No value at all is written without a sign, which keeps it apart from a true 0, written
        // "+0.00".
        QTest::newRow("nothing") << NONE << NONE << "0.00";
    }

    void format_eval() {
        QFETCH(int, margin);
        QFETCH(int, mate);
        QFETCH(QString, text);
        QCOMPARE(tarnwick::engine::format_eval(opt(margin), opt(mate)), text);
    }

    void move_score_data() {
        QTest::addColumn<bool>("white");
        QTest::addColumn<int>("before_cp");
        QTest::addColumn<int>("before_mate");
        QTest::addColumn<int>("after_cp");
        QTest::addColumn<int>("after_mate");
        QTest::addColumn<bool>("mates");
        QTest::addColumn<double>("score");
        // The rows up to 301 pin both edges of each band. The upper edge belongs to the better
        // mark: a loss of 20 still gives 1.0 and 21 gives 0.75; the next steps lie after 80, 180
        // and 300.
        QTest::newRow("loss 20") << true << 30 << NONE << 10 << NONE << false << 1.0;
        QTest::newRow("loss 21") << true << 30 << NONE << 9 << NONE << false << 0.75;
        QTest::newRow("loss 80") << true << 30 << NONE << -50 << NONE << false << 0.75;
        QTest::newRow("loss 81") << true << 30 << NONE << -51 << NONE << false << 0.5;
        QTest::newRow("loss 180") << true << 100 << NONE << -80 << NONE << false << 0.5;
        QTest::newRow("loss 300") << true << 100 << NONE << -200 << NONE << false << 0.25;
        QTest::newRow("loss 301") << true << 100 << NONE << -201 << NONE << false << 0.0;
        QTest::newRow("missing after") << true << 30 << NONE << NONE << NONE << false << 0.5;
        // The loss is the drop for the side that moved, never a gain.
        QTest::newRow("white gains") << true << 0 << NONE << 81 << NONE << false << 1.0;
        QTest::newRow("black gains") << false << -100 << NONE << -400 << NONE << false << 1.0;
        // Scores are from White's view, so a rise from -100 to 100 is a loss of 200 for Black and
        // falls in the band from 181 to 300.
        QTest::newRow("black loses 200") << false << -100 << NONE << 100 << NONE << false << 0.25;
        QTest::newRow("black loss 21") << false << 0 << NONE << 21 << NONE << false << 0.75;
        QTest::newRow("+8.14 into a found mate in 16")
            << true << 814 << NONE << NONE << 16 << false << 1.0;
        QTest::newRow("black finds a mate") << false << -500 << NONE << NONE << -12 << false << 1.0;
        // Mates count as large centipawn values, so they are no free pass.
        QTest::newRow("mate in 3 to mate in 2") << true << NONE << 3 << NONE << 2 << false << 1.0;
        QTest::newRow("into being mated in 5") << true << 50 << NONE << NONE << -5 << false << 0.0;
        // A score of 0.0 needs a loss above 300, so the mate in 3 has to count for more than 1100
        // centipawns.
        QTest::newRow("mate in 3 thrown to +8.00")
            << true << NONE << 3 << 800 << NONE << false << 0.0;
        QTest::newRow("black keeps its mate") << false << NONE << -4 << NONE << -3 << false << 1.0;
        QTest::newRow("black throws its mate")
            << false << NONE << -4 << -900 << NONE << false << 0.0;
        // A mate of 0 carries no sign to show who won, so this row sets the mates flag beside it.
        QTest::newRow("checkmate itself") << true << NONE << 1 << NONE << 0 << true << 1.0;
    }

    void move_score() {
        QFETCH(bool, white);
        QFETCH(int, before_cp);
        QFETCH(int, before_mate);
        QFETCH(int, after_cp);
        QFETCH(int, after_mate);
        QFETCH(bool, mates);
        QFETCH(double, score);
        const EvalPair before{opt(before_cp), opt(before_mate)};
        const EvalPair after{opt(after_cp), opt(after_mate)};
        QCOMPARE(score_move(before, after, mates, white), score);
    }

    void accuracy_rounds_halves_to_even_data() {
        QTest::addColumn<double>("score_sum");
        QTest::addColumn<int>("plies");
        QTest::addColumn<double>("accuracy");
        QTest::newRow("all best") << 5.0 << 5 << 100.0;
        // 2.75 / 4 is 68.75 percent, exactly between 68.7 and 68.8; the tie goes to the even last
        // digit, 8.
        QTest::newRow("68.75 to even") << 2.75 << 4 << 68.8;
        QTest::newRow("3.125 is below the half") << 0.25 << 8 << 3.1;
        QTest::newRow("9.375 is above the half") << 0.75 << 8 << 9.4;
        // In floating point 50.75 / 100 * 1000 is 507.4999...
        QTest::newRow("50.75 to even, up") << 50.75 << 100 << 50.8;
        // The tie between 50.2 and 50.3 goes down because 2 is even, where the row above goes up
        // to 50.8.
        QTest::newRow("50.25 to even, down") << 50.25 << 100 << 50.2;
        QTest::newRow("a third") << 1.0 << 3 << 33.3;
        QTest::newRow("31.25 to even, down") << 1.25 << 4 << 31.2;
        QTest::newRow("nothing") << 0.0 << 7 << 0.0;
    }
    void accuracy_rounds_halves_to_even() {
        QFETCH(double, score_sum);
        QFETCH(int, plies);
        QFETCH(double, accuracy);
        QCOMPARE(accuracy_of(score_sum, plies), accuracy);
    }
};

QTEST_GUILESS_MAIN(TestEvaluation)
#include "test_evaluation.moc"
