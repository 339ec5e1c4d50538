// Play mode: how long after the player's move the engine's reply is on the board, through
// the page's own path (a fresh engine per move on a worker thread, started while the player
// thinks, the reply queued back). The goal at 1350 is under 300 ms after a player who thinks
// for a second; with no thinking time at all the engine's start-up shows again.
#include "app/play_strength.h"
#include "core/engine/engine_move_worker.h"
#include "core/engine/uci_engine.h"
#include "data/engine_path.h"
#include "gui/play/play_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::engine;

// Positions from the start of a game and from a few opening lines, so that quiet and sharp
// middlegames are both measured.
const QStringList LINES{"", "Sicilian Defense: Najdorf", "Queen's Gambit Declined: Exchange",
                        "King's Indian Defense: Classical", "Ruy Lopez: Berlin Defense"};

// Milliseconds from the player's move to the reply on the board; negative on failure.
double reply_ms(PlayController& game) {
    const std::size_t before = game.session().moves().size();
    QEventLoop loop;
    QObject::connect(&game, &PlayController::moves_changed, &loop, [&] {
        if (game.session().moves().size() == before + 2) {
            loop.quit();
        }
    });
    QObject::connect(&game, &PlayController::engine_failed, &loop, [&] { loop.exit(1); });
    QTimer::singleShot(20000, &loop, [&] { loop.exit(2); });
    QElapsedTimer timer;
    timer.start();
    const chess::MoveList moves = game.session().board().legal_moves();
    if (moves.empty() || !game.play_player_move(moves[0])) {
        return -1.0;
    }
    if (loop.exec() != 0) {
        return -1.0;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

void process_events_for(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void BM_EngineReply(benchmark::State& state) {
    const int rating = int(state.range(0));
    const int thinking_ms = int(state.range(1));
    PlayController game;
    game.set_level_rating(rating);
    game.set_visible(true);
    double worst = 0.0;
    double total = 0.0;
    int replies = 0;
    for (auto _ : state) {
        const QString& line = LINES[replies % LINES.size()];
        if (line.isEmpty()) {
            game.set_start_mode("standard");
        } else {
            game.choose_opening(game.opening_index_by_name(line));
        }
        game.prepare_game();
        game.start_game();
        // A line that ends with White's move gives the engine the first move.
        while (!game.accepts_player_move() && !game.session().game_over()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        process_events_for(thinking_ms);
        const double ms = reply_ms(game);
        if (ms < 0) {
            state.SkipWithError("the engine gave no reply");
            return;
        }
        // Let the worker's own end be handled before the next game drops it.
        while (game.thinking()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        state.SetIterationTime(ms / 1000.0);
        worst = std::max(worst, ms);
        total += ms;
        ++replies;
    }
    state.counters["mean_ms"] = total / std::max(1, replies);
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_EngineReply)
    ->ArgNames({"rating", "thinking_ms"})
    ->Args({1350, 1000})
    ->Args({800, 1000})
    ->Args({2000, 1000})
    ->Args({1350, 0})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The two parts of a reply: starting a fresh engine (through its handshake) and quitting
// it, and the search alone at the rating's node budget.
void BM_EngineStart(benchmark::State& state) {
    const QString path = get_stockfish_path("en-US");
    for (auto _ : state) {
        auto engine = open_stockfish(path);
        engine->quit();
    }
}
BENCHMARK(BM_EngineStart)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_EngineSearch(benchmark::State& state) {
    const int rating = int(state.range(0));
    auto engine = open_stockfish(get_stockfish_path("en-US"));
    const auto [supports_elo, floor] = engine_elo_floor(*engine);
    const PlayEngineSettings settings = play_engine_settings(rating, floor, supports_elo);
    for (auto it = settings.options.cbegin(); it != settings.options.cend(); ++it) {
        engine->set_option(it.key(), it.value().typeId() == QMetaType::Bool
                                         ? QString(it.value().toBool() ? "true" : "false")
                                         : it.value().toString());
    }
    const QString fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
    for (auto _ : state) {
        engine->play(fen, SearchLimit{std::nullopt, std::nullopt, settings.nodes});
    }
    state.counters["nodes"] = double(settings.nodes);
    engine->quit();
}
BENCHMARK(BM_EngineSearch)->Arg(1350)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
