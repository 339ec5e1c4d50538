// Settings reads happen on the GUI thread at start and whenever a coach request begins;
// each one reads settings.json and asks the secret service over D-Bus. Run it inside a
// session with a secret service (as tools/run_tests.sh sets one up), in a throw-away HOME.
#include "data/settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tarnwick;

static void get_api_config_with_secrets(benchmark::State& state) {
    save_api_config(QStringLiteral("sk-bench"), QStringLiteral("https://llm.example/v1"),
                    QStringLiteral("m"), QStringLiteral("local"));
    save_account(QStringLiteral("bench"), QStringLiteral("tok-bench"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_api_config());
    }
}
BENCHMARK(get_api_config_with_secrets)->Unit(benchmark::kMillisecond);

static void get_server_url_file_only(benchmark::State& state) {
    set_ai_mode(QStringLiteral("cloud"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_server_url());
    }
}
BENCHMARK(get_server_url_file_only)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
