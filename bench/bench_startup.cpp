// What every start of the program pays: filling the attack tables (run before main in every
// executable that links the chess library) and whole tarnwick-cli runs, measured from spawn
// to exit. Goal: any CLI command starts in under 20 ms.

#include "chess/bitboard.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall time per run; "cpu_ms" is the child's own CPU time, which a busy machine does not
// inflate the way it does the wall time.
void BM_Run(benchmark::State& state, const std::string& program, std::vector<std::string> args) {
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("the program is not built");
        return;
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double cpu_before = children_cpu_seconds();
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["cpu_ms"] = (children_cpu_seconds() - cpu_before) * 1000.0 /
                               double(std::max<benchmark::IterationCount>(1, state.iterations()));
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
