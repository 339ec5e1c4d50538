// Full-game analysis of a 40-move game at the default depth: how much wall time the
// analysis spends beyond the engine's own search time, with one engine start and n + 1
// searches for n plies.
#include "app/analysis_limits.h"
#include "chess/game.h"
#include "chess/pgn_writer.h"
#include "chess/san.h"
#include "core/engine/stockfish_analyzer.h"
#include "core/engine/uci_engine.h"

#include <QElapsedTimer>
#include <QString>
#include <benchmark/benchmark.h>

namespace {

using namespace tarnwick;
using namespace tarnwick::engine;

const QString STOCKFISH = "/usr/games/stockfish";
constexpr int MOVES = 40;

// A 40-move game played by the engine against itself at a fixed node count, so every run
// reviews the same game.
chess::Game engine_game() {
    const auto engine = open_stockfish(STOCKFISH);
    chess::Position board;
    for (int ply = 0; ply < MOVES * 2 && !board.is_game_over(); ++ply) {
        const auto uci = engine->play(QString::fromStdString(board.fen()), {{}, {}, 3000});
        if (!uci) {
            break;
        }
        const auto move = chess::parse_uci(board, uci->toStdString());
        board.push(*move);
    }
    engine->quit();
    return chess::Game::from_moves({}, board.move_stack());
}

void BM_AnalyzeGame(benchmark::State& state) {
    static const chess::Game game = engine_game();
    const int depth = int(state.range(0));
    for (auto _ : state) {
        // No book, so that every ply reaches the engine.
        StockfishAnalyzer analyzer(STOCKFISH, analysis_limit(depth), QString("/nonexistent"));
        QElapsedTimer wall;
        wall.start();
        const GameAnalysis outcome = analyzer.analyze(game, "en-US");
        const double wall_ms = double(wall.elapsed());
        if (outcome.error) {
            state.SkipWithError(outcome.error->toStdString().c_str());
            return;
        }
        const double engine_ms = double(analyzer.engine_time_ms());
        state.counters["plies"] = double(outcome.results->size());
        state.counters["searches"] = analyzer.searches();
        state.counters["engine_starts"] = analyzer.engine_starts();
        state.counters["wall_ms"] = wall_ms;
        state.counters["engine_ms"] = engine_ms;
        state.counters["overhead_pct"] = (wall_ms - engine_ms) / engine_ms * 100.0;
    }
}

BENCHMARK(BM_AnalyzeGame)->Arg(DEFAULT_ANALYSIS_DEPTH)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
