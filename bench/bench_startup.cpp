// What every start of the program pays: filling the attack tables (run before main in every
// executable that links the chess library) and whole tarnwick-cli runs, measured from spawn
// to exit. Goal: any CLI command starts in under 20 ms.

#include "chess/bitboard.h"
#include "process_runs.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace tarnwick::chess;

const std::string CLI = std::string(TW_BINARY_DIR) + "/tarnwick-cli";

void BM_AttackTables(benchmark::State& state) {
    for (auto _ : state) {
        detail::fill_attack_tables();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AttackTables)->Unit(benchmark::kMicrosecond);

// Wall time per run; "cpu_ms" is the child's own CPU time.
void BM_Run(benchmark::State& state, const std::string& program, std::vector<std::string> args) {
    tarnwick::bench::time_process_runs(state, program, std::move(args), "the program", false);
}
void BM_CliRun(benchmark::State& state, std::vector<std::string> args) {
    BM_Run(state, CLI, std::move(args));
}
// What starting any process costs on this machine, for scale.
void BM_ProcessFloor(benchmark::State& state) {
    BM_Run(state, "/bin/true", {});
}
BENCHMARK(BM_ProcessFloor)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CliRun, help, {"--help"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CliRun, perft_3, {"perft", "3"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CliRun, fen_from_pgn, {"fen", "/dev/null"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
