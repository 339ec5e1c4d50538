// Review speed over several engines, and how fast a stop ends a review.
//
// BM_ReviewSpeed: one engine game of about 125 plies at depth 14 with the shipped book,
// reviewed in one run three ways: a bare loop driving one Stockfish through the same searches
// (no book lookups, no records), the review on one engine, and the review on N engines
// (N = the cores). Goal: N engines take at most 0.6x the bare loop on 2 cores, 0.2x on 8.
//
// BM_StopReview: a review at depth 60 is stopped after a second in its searches; stop_ms is
// the time from the stop request to the return of the analysis, all engines quit.
//
// BM_KeptLines: a 120-ply engine game at depth 14 on one engine, reviewed in pairs in one run,
// once keeping every line's moves and once only their first moves, the order swapped from
// pair to pair so that drift in the machine's load falls on both. Goal: kept_vs_first at most
// 1.05.
//
// BM_ParallelAgreement: 20 engine games at a fixed depth reviewed on one engine and on N;
// counts the plies whose label or move score differ, and the games whose accuracy differs.
#include "app/analysis_limits.h"
#include "app/resources.h"
#include "chess/game.h"
#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "chess/polyglot.h"
#include "chess/san.h"
#include "core/engine/engine_budget.h"
#include "core/engine/stockfish_analyzer.h"
#include "core/engine/uci_engine.h"
#include "core/review/move_classification.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace tarnwick;
using namespace tarnwick::engine;

const QString STOCKFISH = "/usr/games/stockfish";

// A game of the engine against itself at a fixed node count after the given opening moves, so
// every run reviews the same game.
chess::Game engine_game(const std::vector<std::string>& opening, int max_plies) {
    const auto engine = open_stockfish(STOCKFISH);
    chess::Position board;
    for (const std::string& uci : opening) {
        const auto move = chess::parse_uci(board, uci);
        board.push(*move);
    }
    while (int(board.move_stack().size()) < max_plies && !board.is_game_over()) {
        const auto uci = engine->play(QString::fromStdString(board.fen()), {{}, {}, 20000});
        if (!uci) {
            break;
        }
        const auto move = chess::parse_uci(board, uci->toStdString());
        board.push(*move);
    }
    engine->quit();
    return chess::Game::from_moves({}, board.move_stack());
}

// The positions a review of `game` searches, in order, with the book at `book_path`.
std::vector<QString> searched_positions(const chess::Game& game,
                                        const std::optional<QString>& book_path) {
    std::optional<chess::PolyglotBook> book;
    if (book_path) {
        if (auto opened = chess::PolyglotBook::open(book_path->toStdString())) {
            book.emplace(std::move(*opened));
        }
    }
    chess::Position board = game.start();
    std::vector<QString> fens;
    bool chained = false;
    const std::vector<chess::Move> moves = game.main_line();
    for (size_t i = 0; i < moves.size(); ++i) {
        const bool in_book =
            book && int(i) < BOOK_MAX_PLIES && book->contains(board, moves[i], BOOK_MIN_WEIGHT);
        if (!in_book && !chained) {
            fens.push_back(QString::fromStdString(board.fen()));
        }
        board.push(moves[i]);
        if (!in_book) {
            fens.push_back(QString::fromStdString(board.fen()));
        }
        chained = !in_book;
    }
    return fens;
}

double seconds_of(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_ReviewSpeed(benchmark::State& state) {
    static const chess::Game game = engine_game({"e2e4", "c7c5", "g1f3", "d7d6"}, 125);
    const std::optional<QString> book = get_opening_book_path();
    const int cores = QThread::idealThreadCount();
    const AnalysisLimit limit = analysis_limit(14);
    for (auto _ : state) {
        const std::vector<QString> fens = searched_positions(game, book);
        QElapsedTimer bare;
        bare.start();
        {
            const auto engine = open_stockfish(STOCKFISH);
            for (const QString& fen : fens) {
                engine->search(fen, review_search_limit(limit), REVIEW_MULTIPV);
            }
            engine->quit();
        }
        const double bare_s = seconds_of(bare);

        double review_s[2] = {0, 0};
        int plies = 0;
        int searches[2] = {0, 0};
        for (int run = 0; run < 2; ++run) {
            StockfishAnalyzer analyzer(STOCKFISH, limit, book, run == 0 ? 1 : cores);
            QElapsedTimer timer;
            timer.start();
            const GameAnalysis outcome = analyzer.analyze(game, "en-US");
            review_s[run] = seconds_of(timer);
            if (outcome.error) {
                state.SkipWithError(outcome.error->toStdString().c_str());
                return;
            }
            plies = int(outcome.results->size());
            searches[run] = analyzer.searches();
        }
        state.counters["cores"] = cores;
        state.counters["plies"] = plies;
        state.counters["searches"] = double(fens.size());
        state.counters["searches_1"] = searches[0];
        state.counters["searches_n"] = searches[1];
        state.counters["bare_s"] = bare_s;
        state.counters["one_engine_s"] = review_s[0];
        state.counters["n_engines_s"] = review_s[1];
        state.counters["n_vs_bare"] = review_s[1] / bare_s;
        state.counters["one_vs_bare"] = review_s[0] / bare_s;
    }
}
BENCHMARK(BM_ReviewSpeed)->Iterations(1)->Unit(benchmark::kSecond);

void BM_KeptLines(benchmark::State& state) {
    static const chess::Game game = engine_game({"e2e4", "e7e5", "g1f3", "b8c6"}, 120);
    const int pairs = int(state.range(0));
    for (auto _ : state) {
        double seconds[2] = {0, 0}; // [0] lines kept, [1] first moves only
        double worst_pair = 0;
        size_t json_bytes[2] = {0, 0};
        int plies = 0;
        for (int pair = 0; pair < pairs; ++pair) {
            double pair_s[2] = {0, 0};
            for (int step = 0; step < 2; ++step) {
                const int kind = (pair % 2 == 0) ? step : 1 - step;
                StockfishAnalyzer analyzer(STOCKFISH, analysis_limit(14), QString("/nonexistent"),
                                           1);
                analyzer.set_keep_lines(kind == 0);
                QElapsedTimer timer;
                timer.start();
                const GameAnalysis outcome = analyzer.analyze(game, "en-US");
                pair_s[kind] = seconds_of(timer);
                if (outcome.error) {
                    state.SkipWithError(outcome.error->toStdString().c_str());
                    return;
                }
                plies = int(outcome.results->size());
                size_t bytes = 0;
                for (const AnalysisResult& record : *outcome.results) {
                    bytes += to_json(record).dump().size();
                }
                json_bytes[kind] = bytes;
            }
            seconds[0] += pair_s[0];
            seconds[1] += pair_s[1];
            worst_pair = std::max(worst_pair, pair_s[0] / pair_s[1]);
        }
        state.counters["plies"] = plies;
        state.counters["pairs"] = pairs;
        state.counters["kept_s"] = seconds[0] / pairs;
        state.counters["first_only_s"] = seconds[1] / pairs;
        state.counters["kept_vs_first"] = seconds[0] / seconds[1];
        state.counters["worst_pair"] = worst_pair;
        state.counters["kept_kb"] = double(json_bytes[0]) / 1024;
        state.counters["first_only_kb"] = double(json_bytes[1]) / 1024;
    }
}
BENCHMARK(BM_KeptLines)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StopReview(benchmark::State& state) {
    static const chess::Game game = engine_game({"d2d4", "g8f6"}, 60);
    const int engines = int(state.range(0));
    for (auto _ : state) {
        StockfishAnalyzer analyzer(STOCKFISH, AnalysisLimit{60, 120.0}, QString("/nonexistent"),
                                   engines);
        std::atomic<bool> stop = false;
        std::unique_ptr<QThread> thread(QThread::create(
            [&] { analyzer.analyze(game, "en-US", {}, {}, [&] { return stop.load(); }); }));
        thread->start();
        while (analyzer.engine_process_id() == 0) {
            QThread::msleep(5);
        }
        QThread::msleep(1000);
        QElapsedTimer timer;
        timer.start();
        stop = true;
        thread->wait();
        state.counters["stop_ms"] = double(timer.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(BM_StopReview)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ParallelAgreement(benchmark::State& state) {
    // Twenty openings of two moves each, then the engine against itself.
    static const std::vector<std::vector<std::string>> openings = {
        {"e2e4", "e7e5"}, {"e2e4", "c7c5"}, {"e2e4", "e7e6"}, {"e2e4", "c7c6"}, {"e2e4", "d7d5"},
        {"e2e4", "g8f6"}, {"e2e4", "d7d6"}, {"e2e4", "g7g6"}, {"d2d4", "d7d5"}, {"d2d4", "g8f6"},
        {"d2d4", "e7e6"}, {"d2d4", "f7f5"}, {"c2c4", "e7e5"}, {"c2c4", "c7c5"}, {"g1f3", "d7d5"},
        {"g1f3", "g8f6"}, {"b2b3", "e7e5"}, {"f2f4", "d7d5"}, {"g2g3", "d7d5"}, {"b1c3", "d7d5"}};
    const int depth = int(state.range(0));
    const int game_plies = int(state.range(1));
    const int cores = QThread::idealThreadCount();
    for (auto _ : state) {
        int plies = 0;
        int label_diffs = 0;
        int score_diffs = 0;
        int accuracy_diffs = 0;
        double one_s = 0;
        double n_s = 0;
        for (const auto& opening : openings) {
            const chess::Game game = engine_game(opening, game_plies);
            GameAnalysis outcomes[2];
            for (int run = 0; run < 2; ++run) {
                // No book and no time cap in reach, so only the engines differ.
                StockfishAnalyzer analyzer(STOCKFISH, AnalysisLimit{depth, 30.0},
                                           QString("/nonexistent"), run == 0 ? 1 : cores);
                QElapsedTimer timer;
                timer.start();
                outcomes[run] = analyzer.analyze(game, "en-US");
                (run == 0 ? one_s : n_s) += seconds_of(timer);
            }
            const auto one = review::classify(*outcomes[0].results, game).first;
            const auto many = review::classify(*outcomes[1].results, game).first;
            for (qsizetype i = 0; i < one.size(); ++i) {
                ++plies;
                label_diffs += one[i].label != many[i].label;
                score_diffs += one[i].move_score != many[i].move_score;
            }
            accuracy_diffs += outcomes[0].accuracy != outcomes[1].accuracy;
        }
        state.counters["cores"] = cores;
        state.counters["games"] = double(openings.size());
        state.counters["plies"] = plies;
        state.counters["label_diffs"] = label_diffs;
        state.counters["score_diffs"] = score_diffs;
        state.counters["accuracy_diffs"] = accuracy_diffs;
        state.counters["one_engine_s"] = one_s;
        state.counters["n_engines_s"] = n_s;
    }
}
// Depth 10 and 40 plies a game keep the run within minutes on a busy two-core machine.
BENCHMARK(BM_ParallelAgreement)
    ->Args({10, 40})
    ->Args({12, 80})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
