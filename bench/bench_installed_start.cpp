// From exec to the window mapped on a real (virtual) X screen, for the window in the build
// folder, the same window installed from the Debian package, and an empty Qt main window for
// scale, measured in turns in one run so that the machine's load falls on all three alike.
// Goal: the installed window starts as fast as the one in the build folder (ratio <= 1.05).
//
// Needs Xvfb and a package built by `make package` (or BENCH_DEB naming one); the package is
// unpacked into a temporary root. Each start gets a home holding a profile in local mode, so
// the window opens on its main view.

#include "data/profile.h"
#include "data/settings.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace {

std::string self_path;
std::string display_name;
std::string installed_root;
std::string home_dir;
pid_t screen_pid = -1;

pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0 &&
            std::strncmp(*e, "HOME=", 5) != 0) {
            env_strings.emplace_back(*e);
        }
    }
    env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed =
        posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Starts `program` and waits for the first top-level window it maps; seconds, or -1.
double time_to_map(const std::string& program, const std::vector<std::string>& args) {
    xcb_connection_t* connection = xcb_connect(display_name.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return -1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid =
        spawn(command, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display_name, "HOME=" + home_dir});
    double seconds = -1;
    if (pid > 0) {
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            const bool mapped =
                (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            free(event);
            if (mapped) {
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                break;
            }
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    xcb_disconnect(connection);
    return seconds;
}

void BM_StartToMapped(benchmark::State& state, std::string which) {
    std::string program;
    std::vector<std::string> args;
    if (which == "build") {
        program = std::string(TW_BINARY_DIR) + "/tarnwick";
    } else if (which == "installed") {
        program = installed_root + "/usr/bin/tarnwick";
    } else {
        program = self_path;
        args = {"--empty-window"};
    }
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError((program + " is not there").c_str());
        return;
    }
    for (auto _ : state) {
        const double seconds = time_to_map(program, args);
        if (seconds < 0) {
            state.SkipWithError("no window was mapped");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

bool start_screen() {
    for (int number = 150; number < 200; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        struct stat info {};
        if (stat(socket.c_str(), &info) == 0) {
            continue;
        }
        display_name = ":" + std::to_string(number);
        screen_pid = spawn(
            {"/usr/bin/Xvfb", display_name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
        if (screen_pid <= 0) {
            return false;
        }
        for (int wait = 0; wait < 100 && stat(socket.c_str(), &info) != 0; ++wait) {
            usleep(50000);
        }
        return stat(socket.c_str(), &info) == 0;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    self_path = argv[0];
    if (argc > 1 && std::strcmp(argv[1], "--empty-window") == 0) {
        QApplication app(argc, argv);
        QMainWindow window;
        window.resize(1200, 760);
        window.show();
        return QApplication::exec();
    }
    QTemporaryDir home;
    QTemporaryDir root;
    home_dir = home.path().toStdString();
    installed_root = root.path().toStdString();
    {
        qputenv("HOME", home.path().toLocal8Bit());
        tarnwick::create_profile(QStringLiteral("player"), QStringLiteral("en-US"));
        tarnwick::set_ai_mode(QString::fromLatin1(tarnwick::MODE_LOCAL));
    }
    std::string deb = qEnvironmentVariable("BENCH_DEB").toStdString();
    if (deb.empty()) {
        const QDir package(QStringLiteral(TW_SOURCE_DIR "/build-package"));
        const QStringList found = package.entryList({QStringLiteral("tarnwick_*.deb")});
        if (!found.isEmpty()) {
            deb = package.filePath(found.constFirst()).toStdString();
        }
    }
    if (!deb.empty()) {
        const pid_t unpack = spawn({"/usr/bin/dpkg-deb", "-x", deb, installed_root}, {});
        waitpid(unpack, nullptr, 0);
    }
    if (!start_screen()) {
        fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    // In turns (random interleaving of the repetitions), so that a change in load falls on
    // all three alike.
    for (const char* which : {"build", "installed", "empty_qt_window"}) {
        benchmark::RegisterBenchmark((std::string("BM_StartToMapped/") + which).c_str(),
                                     BM_StartToMapped, std::string(which))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(15)
            ->ReportAggregatesOnly(true);
    }
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.push_back(interleave.data());
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(screen_pid, SIGTERM);
    waitpid(screen_pid, nullptr, 0);
    return 0;
}
