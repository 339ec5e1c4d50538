// How well a review spreads over engines, against bare loops doing the same searches. Every
// figure is a ratio of paired runs in this one process, the two sides of a pair run back to
// back in alternating order, so that a shared machine's load falls on both; "load1" is the
// one-minute load average at the end.
//
// Positions: every position of each game's main line (the start and the one after each
// move), the searches of a review without a book, each with the review's limit (depth D, the
// node cap) and two lines, Threads 1, the review's hash size. A bare loop is one engine
// searching its positions in order, keeping its hash throughout, engine start included.
//
// BM_OneEngine: ratio = sum over games of review time on one engine / bare loop time over
//   the same positions. Goal <= 1.05. node_ratio: the same with the nodes the engines report,
//   which do not depend on the load.
// BM_Engines/N: ratio = sum over games of review time on N engines / ideal split time, where
//   the ideal split is N bare loops in parallel, each over a contiguous 1/N of the positions,
//   timed until the last ends. Goal <= 1.1.
// BM_AllGames/N: 50 engine games of 80 plies at depth 10, reviewed as `review --all` does
//   (one pool of N engines, the next games queued while the current one runs), against N bare
//   loops in parallel that take whole games from a shared counter. ratio = review games per
//   minute / bare games per minute. Goal >= 0.9.
//
// TW_BENCH_DEPTH (default 14) sets D; TW_BENCH_GAMES the number of fixture games (default 3).
#include "app/analysis_limits.h"
#include "chess/game.h"
#include "chess/pgn_reader.h"
#include "chess/san.h"
#include "core/engine/engine_budget.h"
#include "core/engine/review_lookahead.h"
#include "core/engine/search_runs.h"
#include "core/engine/stockfish_analyzer.h"
#include "core/engine/uci_engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace tarnwick;
using namespace tarnwick::engine;

const QString STOCKFISH = "/usr/games/stockfish";
const QString NO_BOOK = "/nonexistent/book.bin";

int env_int(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::max(1, std::atoi(value)) : fallback;
}

int depth() {
    return env_int("TW_BENCH_DEPTH", 14);
}

double load_average() {
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0.0;
}

std::vector<QString> positions_of(const chess::Game& game) {
    chess::Position board = game.start();
    std::vector<QString> fens{QString::fromStdString(board.fen())};
    for (const chess::Move move : game.main_line()) {
        board.push(move);
        fens.push_back(QString::fromStdString(board.fen()));
    }
    return fens;
}

const std::vector<chess::Game>& fixture_games() {
    static const std::vector<chess::Game> games = [] {
        QFile file(QString(TW_SOURCE_DIR) + "/tests/fixtures/chess/real_games.pgn");
        file.open(QIODevice::ReadOnly);
        std::vector<chess::Game> all = chess::read_games(file.readAll().toStdString());
        all.resize(std::min(all.size(), size_t(env_int("TW_BENCH_GAMES", 3))));
        return all;
    }();
    return games;
}

// Engine games after a few different first moves, at a fixed node count: the same every run.
const std::vector<chess::Game>& made_games() {
    static const std::vector<chess::Game> games = [] {
        const std::vector<std::vector<std::string>> openings{
            {"e2e4", "c7c5"}, {"d2d4", "g8f6"}, {"e2e4", "e7e5"}, {"c2c4", "e7e5"},
            {"g1f3", "d7d5"}, {"e2e4", "e7e6"}, {"d2d4", "d7d5"}, {"e2e4", "c7c6"}};
        std::vector<chess::Game> made;
        const auto engine = open_stockfish(STOCKFISH);
        for (int i = 0; made.size() < 50; ++i) {
            chess::Position board;
            for (const std::string& uci : openings[size_t(i) % openings.size()]) {
                board.push(*chess::parse_uci(board, uci));
            }
            engine->new_game();
            while (board.move_stack().size() < 80 && !board.is_game_over()) {
                const auto uci =
                    engine->play(QString::fromStdString(board.fen()), {{}, {}, 2000 + 500 * i});
                if (!uci) {
                    break;
                }
                board.push(*chess::parse_uci(board, uci->toStdString()));
            }
            made.push_back(chess::Game::from_moves(chess::Position(), board.move_stack()));
        }
        return made;
    }();
    return games;
}

std::unique_ptr<UciEngine> bare_engine() {
    auto engine = open_stockfish(STOCKFISH);
    engine->set_option("Threads", "1");
    engine->set_option("Hash", QString::number(analysis_hash_mb(1, free_memory_mb())));
    engine->ping();
    return engine;
}

// The nodes the searches took.
qint64 bare_loop(UciEngine& engine, const std::vector<QString>& fens, size_t begin, size_t end,
                 const SearchLimit& limit) {
    qint64 nodes = 0;
    for (size_t i = begin; i < end; ++i) {
        nodes += search_nodes(engine.search(fens[i], limit, REVIEW_MULTIPV));
    }
    return nodes;
}

// N bare loops in parallel over contiguous slices; seconds until the last ends. Adds the
// nodes searched to `nodes`.
double ideal_split(const std::vector<QString>& fens, int engines, const SearchLimit& limit,
                   std::atomic<qint64>& nodes) {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QThread>> threads;
    const size_t slice = (fens.size() + size_t(engines) - 1) / size_t(engines);
    for (int k = 0; k < engines; ++k) {
        const size_t begin = std::min(fens.size(), size_t(k) * slice);
        const size_t end = std::min(fens.size(), begin + slice);
        threads.emplace_back(QThread::create([&, begin, end] {
            const auto engine = bare_engine();
            nodes += bare_loop(*engine, fens, begin, end, limit);
            engine->quit();
        }));
        threads.back()->start();
    }
    for (const auto& thread : threads) {
        thread->wait();
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Adds the nodes searched to `nodes`.
double review_seconds(const chess::Game& game, int engines, int at_depth, qint64& nodes) {
    QElapsedTimer timer;
    timer.start();
    StockfishAnalyzer analyzer(STOCKFISH, AnalysisLimit{at_depth, 2.0}, NO_BOOK, engines);
    benchmark::DoNotOptimize(analyzer.analyze(game, "en-US"));
    nodes += analyzer.engine_nodes();
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_OneEngine(benchmark::State& state) {
    const SearchLimit limit = review_search_limit(AnalysisLimit{depth(), 2.0});
    double review = 0.0;
    double bare = 0.0;
    qint64 review_nodes = 0;
    qint64 bare_nodes = 0;
    for (auto _ : state) {
        bool review_first = true;
        for (const chess::Game& game : fixture_games()) {
            const std::vector<QString> fens = positions_of(game);
            for (int leg = 0; leg < 2; ++leg) {
                if ((leg == 0) == review_first) {
                    review += review_seconds(game, 1, depth(), review_nodes);
                } else {
                    QElapsedTimer timer;
                    timer.start();
                    const auto engine = bare_engine();
                    bare_nodes += bare_loop(*engine, fens, 0, fens.size(), limit);
                    engine->quit();
                    bare += double(timer.nsecsElapsed()) / 1e9;
                }
            }
            review_first = !review_first;
        }
    }
    state.counters["review_s"] = review;
    state.counters["bare_s"] = bare;
    state.counters["ratio"] = review / bare;
    state.counters["node_ratio"] = double(review_nodes) / double(bare_nodes);
    state.counters["load1"] = load_average();
    // How the games are cut: runs, and the predicted cost of an average position.
    double runs = 0.0;
    double positions = 0.0;
    double cost = 0.0;
    for (const chess::Game& game : fixture_games()) {
        const std::vector<QString> fens = positions_of(game);
        runs += double(plan_search_runs(fens).size());
        positions += double(fens.size());
        for (const QString& fen : fens) {
            cost += predicted_search_cost(fen);
        }
    }
    state.counters["runs"] = runs;
    state.counters["positions"] = positions;
    state.counters["mean_cost"] = cost / positions;
}
BENCHMARK(BM_OneEngine)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Engines(benchmark::State& state) {
    const int engines = int(state.range(0));
    const SearchLimit limit = review_search_limit(AnalysisLimit{depth(), 2.0});
    double review = 0.0;
    double ideal = 0.0;
    qint64 review_nodes = 0;
    std::atomic<qint64> ideal_nodes = 0;
    for (auto _ : state) {
        bool review_first = true;
        for (const chess::Game& game : fixture_games()) {
            const std::vector<QString> fens = positions_of(game);
            for (int leg = 0; leg < 2; ++leg) {
                if ((leg == 0) == review_first) {
                    review += review_seconds(game, engines, depth(), review_nodes);
                } else {
                    ideal += ideal_split(fens, engines, limit, ideal_nodes);
                }
            }
            review_first = !review_first;
        }
    }
    state.counters["review_s"] = review;
    state.counters["ideal_s"] = ideal;
    state.counters["ratio"] = review / ideal;
    // The work alone, without the schedule: the same on a loaded machine.
    state.counters["node_ratio"] = double(review_nodes) / double(ideal_nodes.load());
    state.counters["load1"] = load_average();
}
BENCHMARK(BM_Engines)->Arg(2)->Arg(4)->Arg(8)->Arg(14)->Iterations(1)->Unit(benchmark::kSecond);

// The games of a file as `review --all` takes them: one pool, the next game queued ahead.
double review_all_seconds(const std::vector<chess::Game>& games, int engines) {
    const AnalysisLimit limit{10, 2.0};
    QElapsedTimer timer;
    timer.start();
    auto pool = std::make_shared<SearchPool>(
        SearchPool::Options{STOCKFISH, review_search_limit(limit), REVIEW_MULTIPV, engines,
                            analysis_hash_mb(engines, free_memory_mb())});
    ReviewLookahead lookahead(engines, [&] {
        auto analyzer = std::make_unique<StockfishAnalyzer>(STOCKFISH, limit, NO_BOOK, engines);
        analyzer->share_engines(pool);
        return analyzer;
    });
    for (size_t i = 0; i < games.size(); ++i) {
        benchmark::DoNotOptimize(lookahead.take(games, i)->analyze(games[i], "en-US"));
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

double bare_all_seconds(const std::vector<chess::Game>& games, int engines) {
    const SearchLimit limit = review_search_limit(AnalysisLimit{10, 2.0});
    QElapsedTimer timer;
    timer.start();
    std::atomic<size_t> next = 0;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int k = 0; k < engines; ++k) {
        threads.emplace_back(QThread::create([&] {
            const auto engine = bare_engine();
            for (size_t i = next++; i < games.size(); i = next++) {
                const std::vector<QString> fens = positions_of(games[i]);
                benchmark::DoNotOptimize(bare_loop(*engine, fens, 0, fens.size(), limit));
            }
            engine->quit();
        }));
        threads.back()->start();
    }
    for (const auto& thread : threads) {
        thread->wait();
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_AllGames(benchmark::State& state) {
    const int engines = int(state.range(0));
    const std::vector<chess::Game>& games = made_games();
    double review = 0.0;
    double bare = 0.0;
    for (auto _ : state) {
        bare += bare_all_seconds(games, engines);
        review += review_all_seconds(games, engines);
    }
    const double minutes_review = review / 60.0;
    const double minutes_bare = bare / 60.0;
    state.counters["review_games_per_min"] = double(games.size()) / minutes_review;
    state.counters["bare_games_per_min"] = double(games.size()) / minutes_bare;
    state.counters["ratio"] = bare / review;
    state.counters["load1"] = load_average();
}
BENCHMARK(BM_AllGames)->Arg(14)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
