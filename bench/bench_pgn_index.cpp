// Opening a multi-game file in the Analysis module: the worker that reads, decodes and
// indexes it, on a file just under the 20 MB the window takes. The GUI thread does none of
// it; the time is how long the picker waits for its last game (the first comes at once), and
// peak_mb the process's peak with the file's text and every entry held.
#include "core/analysis/pgn_index_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace tarnwick;

namespace {

// Real-looking games (tags, 40 moves, a comment and a side line) up to `bytes`.
QString write_file(const QTemporaryDir& dir, qint64 bytes) {
    const QString path = dir.filePath("games.pgn");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const QByteArray movetext =
        "1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6 {Najdorf} 6. Be3 e5 7. Nb3 Be6 "
        "8. f3 Be7 9. Qd2 O-O 10. O-O-O Nbd7 11. g4 b5 12. g5 b4 (12... Nh5 13. Kb1) 13. Ne2 "
        "Ne8 14. f4 a5 15. f5 a4 16. Nbd4 exd4 17. Nxd4 b3 18. Kb1 bxc2+ 19. Nxc2 Bb3 20. axb3 "
        "axb3 21. Na3 Ne5 22. h4 Ra5 23. Qg2 Qa8 24. Bd4 Nc6 25. Bc3 Rxa3 1-0\n\n";
    int n = 0;
    while (file.size() < bytes - 600) {
        const QByteArray tags = "[Event \"Club " + QByteArray::number(++n) +
                                "\"]\n[Site \"?\"]\n[Date \"2024.01.01\"]\n[Round \"1\"]\n"
                                "[White \"Player A\"]\n[Black \"Player B\"]\n"
                                "[Result \"1-0\"]\n\n";
        file.write(tags + movetext);
    }
    return path;
}

void BM_IndexFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = write_file(dir, analysis::PGN_FILE_MAX_BYTES - 1024);
    int games = 0;
    for (auto _ : state) {
        analysis::PgnIndexWorker worker(path, "en-US");
        QObject::connect(&worker, &analysis::PgnIndexWorker::done, [&](int n) { games = n; });
        QElapsedTimer timer;
        timer.start();
        worker.start();
        worker.wait();
        QCoreApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["games"] = games;
    state.counters["peak_mb"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_IndexFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
