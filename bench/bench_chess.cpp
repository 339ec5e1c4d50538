// Perft of the library beside Stockfish's own "go perft" on the same positions (goal: no
// slower than 2x Stockfish), and reading plus replaying a large PGN (goal: at least 100,000
// games per minute).

#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "chess/position.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <random>

using namespace tarnwick::chess;

namespace {

constexpr const char* KIWIPETE =
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
constexpr const char* STOCKFISH = "/usr/games/stockfish";

void BM_Perft(benchmark::State& state, const char* fen, int depth) {
    Position pos = *Position::from_fen(fen);
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        nodes = perft(pos, depth);
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = double(nodes);
    state.counters["nps"] =
        benchmark::Counter(double(nodes) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One engine process for all runs; only the time from "go perft" to its node count is
// measured, so start-up and network loading are left out.
class Stockfish {
public:
    Stockfish() {
        process_.start(STOCKFISH, {});
        if (!process_.waitForStarted(5000)) {
            return;
        }
        send("uci");
        ready_ = wait_for("uciok") && (send("isready"), wait_for("readyok"));
    }
    ~Stockfish() {
        send("quit");
        process_.waitForFinished(3000);
    }
    bool ready() const { return ready_; }
    void send(const char* line) {
        process_.write(QByteArray(line) + "\n");
        process_.waitForBytesWritten(1000);
    }
    // Returns the node count, or 0 when the engine stopped answering.
    std::uint64_t perft(const char* fen, int depth, double& seconds) {
        send(QByteArray("position fen ").append(fen).constData());
        send("isready");
        if (!wait_for("readyok")) {
            return 0;
        }
        QElapsedTimer timer;
        timer.start();
        send(QByteArray("go perft ").append(QByteArray::number(depth)).constData());
        QByteArray line;
        if (!wait_for("Nodes searched", &line)) {
            return 0;
        }
        seconds = double(timer.nsecsElapsed()) / 1e9;
        return line.split(':').value(1).trimmed().toULongLong();
    }

private:
    bool wait_for(const char* prefix, QByteArray* found = nullptr) {
        for (;;) {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith(prefix)) {
                    if (found) {
                        *found = line;
                    }
                    return true;
                }
            }
            if (!process_.waitForReadyRead(60000)) {
                return false;
            }
        }
    }
    QProcess process_;
    bool ready_ = false;
};

void BM_StockfishPerft(benchmark::State& state, const char* fen, int depth) {
    static Stockfish engine;
    if (!engine.ready()) {
        state.SkipWithError("stockfish not available");
        return;
    }
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        double seconds = 0;
        nodes = engine.perft(fen, depth, seconds);
        if (!nodes) {
            state.SkipWithError("stockfish stopped answering");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["nodes"] = double(nodes);
    state.counters["nps"] =
        benchmark::Counter(double(nodes) * double(state.iterations()), benchmark::Counter::kIsRate);
}

const char* START = STARTING_FEN.data();

BENCHMARK_CAPTURE(BM_Perft, start_d6, START, 6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StockfishPerft, start_d6, START, 6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perft, kiwipete_d5, KIWIPETE, 5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StockfishPerft, kiwipete_d5, KIWIPETE, 5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Games of random legal moves (fixed seed), 40 to 120 plies, written as PGN with headers,
// comments and a result: about the shape of a real database export.
std::string generated_pgn(int games) {
    std::mt19937 random(2024);
    std::string text;
    for (int g = 0; g < games; ++g) {
        Position pos;
        const int plies = 40 + int(random() % 81);
        for (int i = 0; i < plies && !pos.is_game_over(); ++i) {
            const MoveList moves = pos.legal_moves();
            pos.push(moves[random() % moves.size()]);
        }
        Game game = game_from_position(pos);
        game.set_header("Event", "Generated game " + std::to_string(g + 1));
        game.set_header("White", "Random \"White\"");
        game.set_header("Black", "Random Black");
        game.set_header("ECO", "A00");
        std::string pgn = write_pgn(game);
        const std::size_t moves_at = pgn.find("\n\n") + 2;
        pgn.insert(moves_at, "{ [%clk 0:03:00] generated } ");
        text += pgn + "\n";
    }
    return text;
}

void BM_PgnReadReplay(benchmark::State& state) {
    static const std::string text = generated_pgn(int(state.range(0)));
    std::size_t games = 0;
    for (auto _ : state) {
        PgnReader reader(text);
        games = 0;
        while (auto game = reader.next()) {
            benchmark::DoNotOptimize(game->end().key()); // replay the main line
            ++games;
        }
    }
    state.counters["games"] = double(games);
    // Goal: 100,000 games per minute, that is about 1,667 per second.
    state.counters["games_per_second"] =
        benchmark::Counter(double(games) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(text.size()) * state.iterations());
}
BENCHMARK(BM_PgnReadReplay)->Arg(20000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
