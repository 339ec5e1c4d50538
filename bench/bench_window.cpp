// The application window as a player meets it. Goals: from process start to the main view
// painted under 700 ms; idle CPU below 1 % with the window open; resident memory under
// 250 MB after reviewing a 120-ply game.
//
// The start-up figure re-runs this program as a child that builds the window and leaves at
// the main view's first paint, so it covers loading the libraries as a real start does.

#include "chess/pgn_writer.h"
#include "chess/position.h"
#include "core/coach/chat_worker.h"
#include "core/engine/analysis_worker.h"
#include "data/profile.h"
#include "data/settings.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/board/board_canvas.h"
#include "gui/board/board_widget.h"
#include "gui/main_window.h"
#include "process_runs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace tarnwick;

std::string self_path;

// A profile and local mode, so the window opens straight on the main view.
void prepare_home(const QString& home) {
    qputenv("HOME", home.toLocal8Bit());
    Profile profile = create_profile("player", "en-US");
    set_ai_mode(MODE_LOCAL);
}

// A 120-ply game of seeded pseudo-random legal moves that never ends early.
QString long_game(int plies) {
    for (unsigned seed = 1;; ++seed) {
        chess::Position position;
        unsigned state = seed;
        bool ended = false;
        for (int ply = 0; ply < plies && !ended; ++ply) {
            const auto moves = position.legal_moves();
            state = state * 1103515245u + 12345u;
            position.push(moves[(state >> 16) % moves.size()]);
            ended = position.is_game_over();
        }
        if (!ended) {
            return QString::fromStdString(chess::write_pgn(chess::game_from_position(position)));
        }
    }
}

// Runs the event loop for `ms` without spinning, as the idle program does.
void idle_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void wait_until(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit_ms) {
        idle_for(50);
    }
}

long resident_kb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The child of BM_StartToMainViewPainted: leaves the moment the board has painted.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Let this paint finish, then leave without tearing anything down.
            QMetaObject::invokeMethod(
                qApp, [] { std::_Exit(0); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

int run_startup_child(int argc, char** argv) {
    QApplication app(argc, argv);
    gui::MainWindowOptions options;
    options.confirm_close = [](QWidget*, const QString&) { return true; };
    gui::MainWindow window(nullptr, options);
    PaintWatch watch;
    window.board()->canvas()->installEventFilter(&watch);
    window.show();
    return QApplication::exec();
}

void BM_StartToMainViewPainted(benchmark::State& state) {
    QTemporaryDir home;
    prepare_home(home.path());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tarnwick::bench::time_process_runs(state, self_path, {"--startup-child"}, "the window");
}
BENCHMARK(BM_StartToMainViewPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// CPU the window's process spends while nothing changes, after the start's own work (the
// first live evaluation, the delayed update check) has settled.
void BM_IdleCpu(benchmark::State& state) {
    QTemporaryDir home;
    prepare_home(home.path());
    gui::MainWindowOptions options;
    options.confirm_close = [](QWidget*, const QString&) { return true; };
    gui::MainWindow window(nullptr, options);
    window.show();
    idle_for(4000);
    double percent = 0;
    for (auto _ : state) {
        const double before = own_cpu_seconds();
        QElapsedTimer clock;
        clock.start();
        idle_for(3000);
        percent = 100.0 * (own_cpu_seconds() - before) / (double(clock.elapsed()) / 1000.0);
    }
    state.counters["cpu_percent"] = percent;
    window.close();
}
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Resident memory after a whole review of a 120-ply game at the shallowest menu depth.
void BM_MemoryAfterLongReview(benchmark::State& state) {
    QTemporaryDir home;
    prepare_home(home.path());
    gui::MainWindowOptions options;
    options.confirm_close = [](QWidget*, const QString&) { return true; };
    gui::MainWindow window(nullptr, options);
    window.show();
    window.change_analysis_depth(12);
    const QString game = long_game(120);
    for (auto _ : state) {
        window.analysis_view()->controller()->start_review(game);
        wait_until([&] { return !window.analysis_view()->controller()->review_running(); }, 600000);
    }
    state.counters["results"] =
        double(window.analysis_view()->controller()->review().annotated.size());
    state.counters["rss_mb"] = double(resident_kb()) / 1024.0;
    window.close();
}
BENCHMARK(BM_MemoryAfterLongReview)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Opening a PGN file just under the 20 MB the window takes, through the one load path:
// the longest the GUI thread went without turning its event loop (goal: under a frame,
// 16 ms; reading on the GUI thread took seconds), and the time until the picker has every
// game. Choosing a game then loads it on the GUI thread: `choose_ms`.
void BM_OpenLargeFile(benchmark::State& state) {
    QTemporaryDir home;
    prepare_home(home.path());
    const QString path = home.filePath("games.pgn");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray movetext =
            "1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6 {Najdorf} 6. Be3 e5 7. Nb3 Be6 "
            "8. f3 Be7 9. Qd2 O-O 10. O-O-O Nbd7 11. g4 b5 12. g5 b4 (12... Nh5 13. Kb1) 13. Ne2 "
            "Ne8 14. f4 a5 15. f5 a4 16. Nbd4 exd4 17. Nxd4 b3 18. Kb1 bxc2+ 19. Nxc2 Bb3 "
            "20. axb3 axb3 21. Na3 Ne5 22. h4 Ra5 23. Qg2 Qa8 24. Bd4 Nc6 25. Bc3 Rxa3 1-0\n\n";
        int n = 0;
        while (file.size() < 20LL * 1024 * 1024 - 2048) {
            file.write("[Event \"Club " + QByteArray::number(++n) +
                       "\"]\n[White \"Player A\"]\n[Black \"Player B\"]\n[Result \"1-0\"]\n\n" +
                       movetext);
        }
    }
    gui::MainWindowOptions options;
    options.confirm_close = [](QWidget*, const QString&) { return true; };
    gui::MainWindow window(nullptr, options);
    window.show();
    idle_for(1000);
    gui::AnalysisController* controller = window.analysis_view()->controller();
    // What the window itself costs the loop while idle, for comparison.
    qint64 idle_longest = 0;
    {
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { idle_longest = std::max(idle_longest, gap.restart()); });
        gap.start();
        tick.start();
        idle_for(2000);
    }
    qint64 longest = 0;
    qint64 choose_ms = 0;
    int games = 0;
    for (auto _ : state) {
        bool listed = false;
        const auto connection = QObject::connect(
            controller, &gui::AnalysisController::listing_finished, [&](int count) {
                listed = true;
                games = count;
            });
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longest = std::max(longest, gap.restart()); });
        QElapsedTimer total;
        total.start();
        gap.start();
        tick.start();
        window.analysis_view()->open_file(path);
        wait_until([&] { return listed; }, 120000);
        state.SetIterationTime(double(total.nsecsElapsed()) / 1e9);
        tick.stop();
        QObject::disconnect(connection);
        QElapsedTimer choose;
        choose.start();
        controller->choose_game(games / 2);
        choose_ms = std::max(choose_ms, choose.elapsed());
    }
    state.counters["games"] = games;
    state.counters["gui_stall_ms"] = double(longest);
    state.counters["idle_stall_ms"] = double(idle_longest);
    state.counters["choose_ms"] = double(choose_ms);
    state.counters["rss_mb"] = double(resident_kb()) / 1024.0;
    window.close();
}
BENCHMARK(BM_OpenLargeFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--startup-child") == 0) {
        return run_startup_child(argc, argv);
    }
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self_path = length > 0 ? std::string(self, size_t(length)) : std::string(argv[0]);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
