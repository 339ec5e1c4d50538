// What every start of the program pays: filling the attack tables (run before main in every
// executable that links the chess library) and whole tarnwick-cli runs, measured from spawn
// to exit. Goal: any CLI command starts in under 20 ms, and tarnwick-cli --help within
// 1.5 times a program linked to Qt Core alone.

#include "chess/bitboard.h"
#include "process_runs.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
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

// Paired: each iteration runs tarnwick-cli --help and the Qt-Core-only program once each, in
// alternating order; "ratio" = total wall time of the CLI runs / total of the Core-only runs.
void BM_HelpAgainstQtCoreOnly(benchmark::State& state) {
    const std::string core_only = std::string(TW_BINARY_DIR) + "/qt_core_only";
    double cli_seconds = 0.0;
    double core_seconds = 0.0;
    bool cli_first = true;
    for (auto _ : state) {
        for (int leg = 0; leg < 2; ++leg) {
            const bool cli = (leg == 0) == cli_first;
            const auto start = std::chrono::steady_clock::now();
            if (!tarnwick::bench::run_process_once(cli ? CLI : core_only,
                                                   cli ? std::vector<std::string>{"--help"}
                                                       : std::vector<std::string>{})) {
                state.SkipWithError("a program did not run");
                return;
            }
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (cli ? cli_seconds : core_seconds) += took;
        }
        cli_first = !cli_first;
    }
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cli_ms"] = cli_seconds * 1000.0 / runs;
    state.counters["core_only_ms"] = core_seconds * 1000.0 / runs;
    state.counters["ratio"] = core_seconds > 0 ? cli_seconds / core_seconds : 0.0;
}
BENCHMARK(BM_HelpAgainstQtCoreOnly)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
