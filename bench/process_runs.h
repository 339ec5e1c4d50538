#pragma once

// Times whole runs of a program, spawn to exit, for the benchmarks that measure a start-up
// as a player meets it (libraries loaded, nothing warm in the process).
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

namespace tarnwick::bench {

inline double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `program` once, its output discarded; false when it cannot start or fails.
inline bool run_process_once(std::string program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Runs `program` with `args` once per iteration, its output discarded. A run that cannot
// start, or (with `must_succeed`) ends with a failure, skips the benchmark with `what` in
// the message. Adds
// "cpu_ms": the child's own CPU time per run, which a busy machine inflates less than the
// wall time.
inline void time_process_runs(benchmark::State& state, std::string program,
                              std::vector<std::string> args, const std::string& what,
                              bool must_succeed = true) {
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError((what + " is not built").c_str());
        return;
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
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
            state.SkipWithError(("cannot start " + what).c_str());
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (must_succeed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
            state.SkipWithError((what + " failed").c_str());
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["cpu_ms"] = (children_cpu_seconds() - cpu_before) * 1000.0 /
                               double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

} // namespace tarnwick::bench
