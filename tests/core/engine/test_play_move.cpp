/*
 * Checks how a move is picked to suit a rating, from the arithmetic of the chances up to a real
 * engine playing against a clock. The early tests feed hand-written scores to the chooser, while
 * the later ones run Stockfish, turn its search results into candidates and pass those through the
 * same functions. Candidates stand best first, and a move's loss is measured from the front one.
 * The random generators have fixed seeds, so the same candidates and style give the same draws.
 */
#include "chess/position.h"
#include "chess/san.h"
#include "core/engine/engine_move_worker.h"
#include "core/engine/play_move.h"
#include "core/engine/uci_engine.h"
#include "support/paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::engine;

namespace {

const QString STOCKFISH = "/usr/games/stockfish";

// Labels the moves m0, m1 and so on and keeps the scores in the order given. Callers must list
// them best first, because losses are counted from the front candidate.
std::vector<MoveCandidate> spread(std::initializer_list<int> cps) {
    std::vector<MoveCandidate> out;
    int i = 0;
    for (const int cp : cps) {
        out.push_back({QString("m%1").arg(i++), cp});
    }
    return out;
}

// Weighs each candidate's loss by its chance of being played. Chances of 0.7 and 0.3 for scores of
// 50 and -50 give 0.7 * 0 + 0.3 * 100 = 30 centipawns. The loop follows the chances, which can be
// fewer than the candidates; with no chances, front() is never called.
double expected_loss(const std::vector<MoveCandidate>& candidates, const HumanStyle& style) {
    const std::vector<double> chances = human_move_chances(candidates, style);
    double loss = 0;
    for (std::size_t i = 0; i < chances.size(); ++i) {
        // Capped as the chooser caps it: a mate walked into counts as a lost queen or so.
        loss += chances[i] * std::min(1500, candidates.front().cp - candidates[i].cp);
    }
    return loss;
}

// Puzzle start positions from the shipped sample: real games, many with a tactic in them,
// which is where a weak player's slips cost the most.
QStringList sample_positions(int count) {
    QFile file(test::source_dir() + "/assets/puzzles/lichess_sample.jsonl");
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList fens;
    // A short file gives fewer positions than asked for, and an unopened one gives none, so the
    // caller has to check the count.
    while (!file.atEnd() && fens.size() < count) {
        const QJsonObject puzzle = QJsonDocument::fromJson(file.readLine()).object();
        fens << puzzle.value("fen").toString();
    }
    return fens;
}

} // namespace

class TestPlayMove : public QObject {
    Q_OBJECT

private slots:
    void chances_follow_the_lapse_and_the_loss() {
        const HumanStyle style{4, 1000, 0.3, 100.0};
        const auto chances = human_move_chances(spread({50, 40, -50, -950, -2000}), style);
        QCOMPARE(chances.size(), std::size_t(4)); // only the lines the style searches
        // The best move keeps 1 - lapse = 0.7. The other 0.3 is shared by the moves that lose 10,
        // 100 and 1000 centipawns, the dearer ones getting less.
        QCOMPARE(chances[0], 0.7);
        QVERIFY(chances[1] > chances[2] && chances[2] > chances[3]);
        double total = 0;
        for (const double chance : chances) {
            total += chance;
        }
        QVERIFY(qAbs(total - 1.0) < 1e-9);
        // A lone move is certain, whatever the lapse.
        QCOMPARE(human_move_chances(spread({10}), style), std::vector<double>{1.0});
        QVERIFY(human_move_chances({}, style).empty());
    }

    void mates_rank_above_any_centipawns() {
        SearchResult result;
        InfoReport mate_in_two;
        mate_in_two.multipv = 2;
        mate_in_two.score = UciScore{std::nullopt, 2};
        mate_in_two.pv = {"d1h5"};
        InfoReport mate_in_one = mate_in_two;
        mate_in_one.multipv = 3;
        mate_in_one.score = UciScore{std::nullopt, 1};
        mate_in_one.pv = {"d1f7"};
        InfoReport good;
        good.multipv = 1;
        good.score = UciScore{900, std::nullopt};
        good.pv = {"e2e4"};
        InfoReport mated = good;
        mated.multipv = 4;
        mated.score = UciScore{std::nullopt, -1};
        mated.pv = {"g2g4"};
        result.lines = {{1, good}, {2, mate_in_two}, {3, mate_in_one}, {4, mated}};
        const auto candidates = candidates_of(result);
        QStringList order;
        for (const auto& candidate : candidates) {
            order << candidate.uci;
        }
        QCOMPARE(order, (QStringList{"d1f7", "d1h5", "e2e4", "g2g4"}));
    }

    void a_seed_repeats_its_choices() {
        const auto candidates = spread({30, 10, 0, -80, -300, -700});
        const HumanStyle style = human_style(400, 1350);
        // Each sequence needs its own generator. Drawing both from one would interleave them, and
        // a and b would differ.
        std::mt19937_64 first(42);
        std::mt19937_64 second(42);
        std::vector<int> a;
        std::vector<int> b;
        for (int i = 0; i < 200; ++i) {
            a.push_back(choose_human_move(candidates, style, first));
            b.push_back(choose_human_move(candidates, style, second));
        }
        QCOMPARE(a, b);
        // And the draw follows the chances: a 400 player slips more often than not.
        const double best = double(std::count(a.begin(), a.end(), 0));
        const double wanted = 200 * (1 - style.lapse);
        // The standard deviation of 200 such draws is at most sqrt(200 * 0.25), about 7, so a
        // margin of 25 leaves more than three deviations.
        QVERIFY2(qAbs(best - wanted) < 25, qPrintable(QString("%1 %2").arg(best).arg(wanted)));
    }

    void styles_weaken_steadily_towards_the_bottom() {
        HumanStyle above = human_style(1300, 1350);
        // Neighbouring ratings may share the same lines and nodes, but lapse and temperature must
        // rise strictly at every step of 50 points.
        for (int rating = 1250; rating >= 100; rating -= 50) {
            const HumanStyle style = human_style(rating, 1350);
            QVERIFY(style.lines >= above.lines);
            QVERIFY(style.nodes <= above.nodes);
            QVERIFY(style.lapse > above.lapse);
            QVERIFY(style.temperature > above.temperature);
            above = style;
        }
    }

    // On a few hundred real positions searched once at a low budget, the move a level
    // chooses costs less the higher the level, both in expectation and as drawn.
    void choice_is_monotonic_in_the_rating() {
        const QStringList fens = sample_positions(300);
        QCOMPARE(fens.size(), 300);
        const auto engine = open_stockfish(STOCKFISH);
        std::vector<std::vector<MoveCandidate>> searched;
        for (const QString& fen : fens) {
            SearchLimit limit;
            limit.nodes = 2000;
            // One set of searches serves all the ratings, so a difference between levels comes
            // from the style and not from the engine.
            searched.push_back(candidates_of(engine->search(fen, limit, 12)));
        }
        engine->quit();

        const std::vector<int> ratings{100, 400, 800, 1200, 1300};
        std::vector<double> expected;
        std::vector<double> drawn;
        for (const int rating : ratings) {
            const HumanStyle style = human_style(rating, 1350);
            // Seeded anew for each rating, so every level starts from the same random sequence.
            std::mt19937_64 random(7);
            double expected_total = 0;
            double drawn_total = 0;
            for (const auto& candidates : searched) {
                // The loss below reads front(), which needs at least one candidate.
                QVERIFY(!candidates.empty());
                expected_total += expected_loss(candidates, style);
                const int chosen = choose_human_move(candidates, style, random);
                // Uses the same cap of 1500 as expected_loss, which keeps the drawn and expected
                // figures comparable.
                drawn_total += std::min(1500, candidates.front().cp - candidates[chosen].cp);
            }
            expected.push_back(expected_total / double(searched.size()));
            drawn.push_back(drawn_total / double(searched.size()));
        }
        QString figures;
        for (std::size_t i = 0; i < ratings.size(); ++i) {
            figures += QString("%1: %2/%3 cp  ")
                           .arg(ratings[i])
                           .arg(expected[i], 0, 'f', 1)
                           .arg(drawn[i], 0, 'f', 1);
        }
        qInfo("mean loss per move (expected/drawn): %s", qPrintable(figures));
        for (std::size_t i = 1; i < ratings.size(); ++i) {
            QVERIFY2(expected[i] < expected[i - 1], qPrintable(figures));
            QVERIFY2(drawn[i] < drawn[i - 1], qPrintable(figures));
        }
        // The bottom gives away material move after move; just below the engine's own floor
        // it loses about as much per move as the engine's weakest setting does in games.
        QVERIFY2(expected.front() > 250, qPrintable(figures));
        // The ratings run upwards, so front() is the figure for 100 and back() the one for 1300.
        QVERIFY2(expected.back() < 120, qPrintable(figures));
    }

    void real_engine_plays_each_way_within_its_clock_data() {
        QTest::addColumn<int>("rating");
        QTest::addColumn<qint64>("left_ms");
        QTest::newRow("human style, plenty of time") << 400 << qint64(60000);
        QTest::newRow("human style, nearly flagged") << 1200 << qint64(300);
        QTest::newRow("limiter, nearly flagged") << 2800 << qint64(400);
    }

    void real_engine_plays_each_way_within_its_clock() {
        QFETCH(int, rating);
        QFETCH(qint64, left_ms);
        const QString fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
        const auto engine = open_stockfish(STOCKFISH);
        std::mt19937_64 random(1);
        QElapsedTimer timer;
        // Started once the engine is open, so its launch time does not count against the clock.
        timer.start();
        const auto move =
            play_move_at_rating(*engine, fen, rating, PlayClock{left_ms, 60000, 0, 0}, random);
        const qint64 spent = timer.elapsed();
        // The engine is closed before the checks because a failing QVERIFY leaves the test at
        // once.
        engine->quit();
        QVERIFY(move.has_value());
        const auto position = chess::Position::from_fen(fen.toStdString());
        // Parsing against the position proves that the move is legal there, not merely well
        // formed.
        QVERIFY(chess::parse_uci(*position, move->toStdString()).ok());
        QVERIFY2(spent < left_ms, qPrintable(QString::number(spent)));
    }
};

QTEST_GUILESS_MAIN(TestPlayMove)
#include "test_play_move.moc"
