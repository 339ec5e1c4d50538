#include "core/engine/search_runs.h"

#include <QTest>
#include <algorithm>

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

    // Every position in exactly one run of consecutive positions, in game order, each run of
    // about the target cost; the same cut every time.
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
        size_t next = 0;
        for (const SearchRun& run : runs) {
            QCOMPARE(run.begin, next);
            QVERIFY(run.end > run.begin);
            double cost = 0.0;
            double dearest = 0.0;
            for (size_t i = run.begin; i < run.end; ++i) {
                cost += predicted_search_cost(fens[i]);
                dearest = std::max(dearest, predicted_search_cost(fens[i]));
            }
            QCOMPARE(run.cost, cost);
            QVERIFY(cost <= SEARCH_RUN_COST + dearest / 2);
            if (run.end < fens.size()) {
                QVERIFY2(cost > SEARCH_RUN_COST - dearest / 2, qPrintable(QString::number(cost)));
            }
            next = run.end;
        }
        QCOMPARE(next, fens.size());
        const std::vector<SearchRun> again = plan_search_runs(fens);
        QVERIFY(std::equal(runs.begin(), runs.end(), again.begin(), again.end(),
                           [](const SearchRun& a, const SearchRun& b) {
                               return a.begin == b.begin && a.end == b.end;
                           }));
    }

    // Two games that open alike are cut alike over the opening, whatever follows it, so the
    // searches there have the same context in both.
    void a_shared_opening_is_cut_alike() {
        const std::vector<QString> quiet = repeated({{MIDDLEGAME, 30}, {PAWN_ENDING, 30}});
        const std::vector<QString> sharp = repeated({{MIDDLEGAME, 30}, {START, 5}, {"x", 20}});
        const std::vector<SearchRun> a = plan_search_runs(quiet);
        const std::vector<SearchRun> b = plan_search_runs(sharp);
        // Whether to cut before a position depends on the positions up to it only.
        const auto starts = [](const std::vector<SearchRun>& runs) {
            std::vector<size_t> begins;
            for (const SearchRun& run : runs) {
                if (run.begin < 30) {
                    begins.push_back(run.begin);
                }
            }
            return begins;
        };
        QVERIFY(starts(a).size() >= 3);
        QCOMPARE(starts(a), starts(b));

        const std::vector<QString> ca = search_contexts(quiet, a);
        const std::vector<QString> cb = search_contexts(sharp, b);
        for (size_t i = 0; i < 30; ++i) {
            QVERIFY(!ca[i].isEmpty());
            QCOMPARE(ca[i], cb[i]);
        }
        QVERIFY(ca[30] != cb[30]);
        // A run's positions after the first have the run's start in their context.
        QVERIFY(ca[1] != ca[0]);
        QCOMPARE(ca[a[1].begin], ca[0]); // the same position starting a run, a fresh engine
    }

    void a_context_covers_the_whole_fen() {
        const QString later = "8/8/4k3/8/2K5/8/8/8 w - - 40 80";
        const std::vector<QString> one{PAWN_ENDING};
        const std::vector<QString> two{later};
        QVERIFY(search_contexts(one, plan_search_runs(one)) !=
                search_contexts(two, plan_search_runs(two)));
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
        // The costliest run is no more than a run and a half of the target.
        const auto dearest =
            std::max_element(runs.begin(), runs.end(), [](const SearchRun& a, const SearchRun& b) {
                return a.cost < b.cost;
            });
        QVERIFY(dearest->cost <= 1.5 * SEARCH_RUN_COST);
    }
};

QTEST_GUILESS_MAIN(TestSearchRuns)
#include "test_search_runs.moc"
