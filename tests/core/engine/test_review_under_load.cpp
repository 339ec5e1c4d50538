// A review at a depth is a function of the game and the depth: the same records whether the
// engines have the machine to themselves or share one core with busy neighbours.

#include "chess/pgn_reader.h"
#include "core/engine/stockfish_analyzer.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::engine;

namespace {

const QString STOCKFISH = "/usr/games/stockfish";

// A sharp middlegame out of any book, so every ply is searched.
const QString GAME = R"([FEN "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQ - 0 9"]

9. a3 a6 10. cxd5 exd5 11. Bd3 Bg4 12. O-O Qd7 13. h3 Be6 *
)";

QString record_text(const AnalysisResult& r) {
    QStringList alts;
    for (const auto& alt : r.alts) {
        alts << alt.uci + ':' + QString::number(alt.cp.value_or(0)) + '/' +
                    QString::number(alt.mate.value_or(0));
    }
    const auto pair = [](const std::optional<EvalPair>& eval) {
        return eval ? QString::number(eval->cp.value_or(0)) + '/' +
                          QString::number(eval->mate.value_or(0))
                    : QStringLiteral("-");
    };
    return QStringLiteral("%1 best=%2 before=%3 after=%4 alts=%5")
        .arg(r.move, r.best_move.value_or(QString()), pair(r.eval_before), pair(r.eval_after),
             alts.join(','));
}

QStringList review(const QString& book, int engines, int depth, int* capped = nullptr) {
    StockfishAnalyzer analyzer(STOCKFISH, analysis_limit(depth), book, engines);
    const GameAnalysis outcome =
        analyzer.analyze(*chess::read_game(GAME.toStdString()), QStringLiteral("en-US"));
    if (capped) {
        *capped = analyzer.capped_searches();
    }
    QStringList records;
    for (const AnalysisResult& record : outcome.results.value_or(QList<AnalysisResult>{})) {
        records << record_text(record);
    }
    return records;
}

// Pins this process (and the engines it starts from now on) to one core and keeps that core
// busy with spinning threads, for as long as it lives.
class CrowdedCore {
public:
    explicit CrowdedCore(int spinners) {
        sched_getaffinity(0, sizeof(old_), &old_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
        for (int i = 0; i < spinners; ++i) {
            threads_.emplace_back([this] {
                while (!done_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~CrowdedCore() {
        done_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
        sched_setaffinity(0, sizeof(old_), &old_);
    }
    bool pinned() const { return pinned_; }

private:
    cpu_set_t old_{};
    bool pinned_ = false;
    std::atomic<bool> done_{false};
    std::vector<std::thread> threads_;
};

} // namespace

class TestReviewUnderLoad : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void the_same_records_on_a_quiet_and_a_crowded_core() {
        const QString no_book = dir_.filePath(QStringLiteral("no-book.bin"));
        // Depth 14 takes a quiet core a few tenths of a second a position; three engines and
        // eight spinning threads on one core stretch that far past two seconds.
        int capped = -1;
        const QStringList quiet = review(no_book, 3, 14, &capped);
        QCOMPARE(quiet.size(), 10);
        QCOMPARE(capped, 0);
        QStringList crowded;
        {
            CrowdedCore core(8);
            QVERIFY(core.pinned());
            crowded = review(no_book, 3, 14);
        }
        QCOMPARE(crowded, quiet);
    }

    void the_node_cap_grows_with_the_depth() {
        QCOMPARE(review_node_cap(14), REVIEW_NODE_CAP_AT_14);
        QVERIFY(review_node_cap(12) < review_node_cap(14));
        QVERIFY(review_node_cap(18) > review_node_cap(16));
        const SearchLimit limit = review_search_limit(analysis_limit(16));
        QCOMPARE(limit.depth, std::optional<int>(16));
        // No wall-clock cap: a busy machine must not cut a search short.
        QVERIFY(!limit.movetime);
        QCOMPARE(limit.nodes, std::optional<qint64>(review_node_cap(16)));
    }
};

QTEST_GUILESS_MAIN(TestReviewUnderLoad)
#include "test_review_under_load.moc"
