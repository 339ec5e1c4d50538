#include "core/engine/search_runs.h"

#include <QTest>
#include <algorithm>
#include <numeric>

using namespace tarnwick::engine;

namespace {

const QString START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const QString MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8";
const QString PAWN_ENDING = "8/8/4k3/8/2K5/8/8/8 w - - 0 60";

std::vector<QString> repeated(std::initializer_list<std::pair<QString, int>> parts) {
    std::vector<QString> fens;
    for (const auto& [fen, count] : parts) {
        fens.insert(fens.end(), size_t(count), fen);
    }
    return fens;
}

} // namespace

class TestSearchRuns : public QObject {
    Q_OBJECT

private slots:
    void cost_grows_with_the_moves() {
        QVERIFY(predicted_search_cost(MIDDLEGAME) > predicted_search_cost(START));
        QVERIFY(predicted_search_cost(START) > predicted_search_cost(PAWN_ENDING));
        QVERIFY(predicted_search_cost("not a position") > 0.0);
    }

    // Every position in exactly one run of consecutive positions, about eight to a run, the
    // expensive stretch cut shorter, handed out longest first; the same cut every time.
    void runs_cover_the_game_and_balance_the_cost_data() {
        QTest::addColumn<std::vector<QString>>("fens");
        QTest::newRow("empty") << std::vector<QString>{};
        QTest::newRow("one") << std::vector<QString>{START};
        QTest::newRow("seven") << repeated({{START, 7}});
        QTest::newRow("ending then middlegame") << repeated({{PAWN_ENDING, 40}, {MIDDLEGAME, 40}});
        QTest::newRow("unreadable inside")
            << repeated({{MIDDLEGAME, 10}, {"x", 3}, {PAWN_ENDING, 20}});
    }
    void runs_cover_the_game_and_balance_the_cost() {
        QFETCH(std::vector<QString>, fens);
        const std::vector<SearchRun> runs = plan_search_runs(fens);
        QCOMPARE(runs.size(), (fens.size() + SEARCH_RUN_LENGTH - 1) / SEARCH_RUN_LENGTH);
        std::vector<SearchRun> in_order = runs;
        std::sort(in_order.begin(), in_order.end(),
                  [](const SearchRun& a, const SearchRun& b) { return a.begin < b.begin; });
        size_t next = 0;
        for (const SearchRun& run : in_order) {
            QCOMPARE(run.begin, next);
            QVERIFY(run.end > run.begin);
            next = run.end;
        }
        QCOMPARE(next, fens.size());
        QVERIFY(
            std::is_sorted(runs.begin(), runs.end(),
                           [](const SearchRun& a, const SearchRun& b) { return a.cost > b.cost; }));
        const std::vector<SearchRun> again = plan_search_runs(fens);
        QVERIFY(std::equal(runs.begin(), runs.end(), again.begin(), again.end(),
                           [](const SearchRun& a, const SearchRun& b) {
                               return a.begin == b.begin && a.end == b.end;
                           }));
    }

    void an_expensive_stretch_gets_shorter_runs() {
        const std::vector<QString> fens = repeated({{PAWN_ENDING, 40}, {MIDDLEGAME, 40}});
        const std::vector<SearchRun> runs = plan_search_runs(fens);
        size_t cheap = 0;
        size_t dear = 0;
        for (const SearchRun& run : runs) {
            cheap += run.end <= 40 ? 1 : 0;
            dear += run.begin >= 40 ? 1 : 0;
        }
        QVERIFY2(dear > cheap, qPrintable(QString("%1 %2").arg(cheap).arg(dear)));
        // The costliest run is no more than a run and a half of the average.
        const double total =
            std::accumulate(runs.begin(), runs.end(), 0.0,
                            [](double sum, const SearchRun& run) { return sum + run.cost; });
        QVERIFY(runs.front().cost <= 1.5 * total / double(runs.size()));
    }
};

QTEST_GUILESS_MAIN(TestSearchRuns)
#include "test_search_runs.moc"
