// The game library: games imported per second, and the list's and the dashboard's first
// paint over 100,000 stored and reviewed games (made up here, once per run).
#include "chess/game.h"
#include "chess/pgn_writer.h"
#include "core/library/library_import.h"
#include "core/library/library_list.h"
#include "core/library/library_stats.h"
#include "data/library_store.h"
#include "gui/library/dashboard_page.h"
#include "gui/library/library_controller.h"
#include "gui/library/library_model.h"
#include "gui/library/library_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

using namespace tarnwick;

namespace {

constexpr int LARGE_LIBRARY = 100000;

// Games of 80 random legal plies with distinct rosters, as PGN text.
QString made_up_games(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    for (int g = 0; g < count; ++g) {
        chess::Position board;
        std::vector<chess::Move> moves;
        while (moves.size() < 80) {
            const chess::MoveList legal = board.legal_moves();
            if (legal.empty()) {
                break;
            }
            const chess::Move move = legal[random() % legal.size()];
            board.push(move);
            moves.push_back(move);
        }
        chess::Game game = chess::Game::from_moves(chess::Position(), moves);
        game.set_header("White", "Player " + std::to_string(seed) + "-" + std::to_string(g));
        game.set_header("Black", "Opponent " + std::to_string(g));
        game.set_header("Date", "2026.03.14");
        text += chess::write_pgn(game) + "\n";
    }
    return QString::fromStdString(text);
}

std::unique_ptr<LibraryStore> open(const QString& path) {
    auto opened = LibraryStore::open(path);
    return std::holds_alternative<LibraryError>(opened)
               ? nullptr
               : std::move(std::get<std::unique_ptr<LibraryStore>>(opened));
}

void BM_ImportThousandGames(benchmark::State& state) {
    const QString text = made_up_games(1000, 7);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = open(dir.filePath("library.sqlite"));
        state.ResumeTiming();
        const library::ImportReport report = library::import_pgn_text(*store, text, "nobody");
        benchmark::DoNotOptimize(report.added);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ImportThousandGames)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100,000 games, each with a review of ten plies and its phase figures, made once.
const QString& large_library() {
    static const QString path = [] {
        // Named by the schema, so that a build of another version never reads it.
        const QString file = QDir::temp().filePath(
            QString("tarnwick-bench-library-100k-v%1.sqlite").arg(LIBRARY_SCHEMA_VERSION));
        if (QFileInfo::exists(file)) {
            return file;
        }
        auto store = open(file);
        std::mt19937 random(11);
        const QStringList families{
            "Sicilian Defense", "Ruy Lopez",    "French Defense",    "Queen's Gambit Declined",
            "English Opening",  "Italian Game", "Caro-Kann Defense", "King's Indian Defense"};
        QList<LibraryGame> batch;
        const auto flush = [&] {
            auto added = store->add_games(batch);
            const auto ids = std::get<QList<LibraryStore::Added>>(added);
            store->write([&]() -> std::optional<LibraryError> {
                for (const LibraryStore::Added& game : ids) {
                    LibraryReview review;
                    review.game_id = game.id;
                    review.depth = 12;
                    review.accuracy = 50 + random() % 50;
                    review.white_accuracy = review.accuracy;
                    review.black_accuracy = review.accuracy;
                    for (int ply = 1; ply <= 10; ++ply) {
                        LibraryPly record;
                        record.ply = ply;
                        record.san = "e4";
                        record.uci = "e2e4";
                        record.label = ply == 7 ? "Blunder" : "Best";
                        record.loss = ply == 7 ? double(random() % 400) / 10.0 : 0.0;
                        record.side = (ply + 1) % 2;
                        review.plies.append(record);
                    }
                    for (int phase = 0; phase < 3; ++phase) {
                        review.phases.append(
                            PhaseFigures{phase, 13, 10.0, 1, int(random() % 2), 0, 1});
                    }
                    auto stored = store->add_review(review, "{\"Blunder\":1}", review.accuracy);
                    if (std::holds_alternative<LibraryError>(stored)) {
                        return std::get<LibraryError>(stored);
                    }
                }
                return std::nullopt;
            });
            batch.clear();
        };
        for (int g = 0; g < LARGE_LIBRARY; ++g) {
            LibraryGame game;
            game.hash = QString::number(g);
            game.white = g % 2 ? "Alice" : QString("Opponent %1").arg(g);
            game.black = g % 2 ? QString("Opponent %1").arg(g) : "Alice";
            game.player_side = g % 2 ? "white" : "black";
            game.result = g % 3 == 0 ? "1-0" : (g % 3 == 1 ? "0-1" : "1/2-1/2");
            game.date = QString("20%1.%2.%3")
                            .arg(10 + g % 17)
                            .arg(1 + g % 12, 2, 10, QChar('0'))
                            .arg(1 + g % 28, 2, 10, QChar('0'));
            game.opening_family = families[g % families.size()];
            game.opening = game.opening_family;
            game.time_control = g % 3 ? "600+5" : "180+2";
            for (int i = 0; i < 40; ++i) {
                game.moves.append(i % 2 ? "e7e5" : "e2e4");
            }
            game.pgn = QString(900, 'x');
            batch.append(game);
            if (batch.size() == 2000) {
                flush();
            }
        }
        flush();
        return file;
    }();
    return path;
}

// What the list's worker reads for its first screen: every id in list order, the count and
// the opening families.
void BM_ListFirstScreen(benchmark::State& state) {
    auto store = open(large_library());
    library::ListQuery query;
    for (auto _ : state) {
        const library::ListResult result = library::list_result(store->database(), query);
        const auto page = library::list_rows(store->database(), result.ids.mid(0, 128));
        benchmark::DoNotOptimize(result.ids.size() + page.size());
    }
}
BENCHMARK(BM_ListFirstScreen)->Unit(benchmark::kMillisecond);

// The worker's answer to a text typed into the filter: a selective one and one that matches
// nearly every game.
void BM_ListFilteredByText(benchmark::State& state) {
    auto store = open(large_library());
    library::ListQuery query;
    query.text = state.range(0) ? "Opponent 777" : "o";
    query.sort = library::ListColumn::accuracy;
    for (auto _ : state) {
        const library::ListResult result = library::list_result(store->database(), query);
        benchmark::DoNotOptimize(result.ids.size());
    }
}
BENCHMARK(BM_ListFilteredByText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What the GUI thread reads as the view scrolls: one page of rows by id, deep in the list.
void BM_ListPageOfRows(benchmark::State& state) {
    auto store = open(large_library());
    const library::ListResult result = library::list_result(store->database(), {});
    for (auto _ : state) {
        const auto page = library::list_rows(store->database(), result.ids.mid(90000, 128));
        benchmark::DoNotOptimize(page.size());
    }
}
BENCHMARK(BM_ListPageOfRows)->Unit(benchmark::kMicrosecond);

void BM_DashboardFigures(benchmark::State& state) {
    auto store = open(large_library());
    for (auto _ : state) {
        const library::Dashboard board = library::dashboard(store->database());
        benchmark::DoNotOptimize(board.games);
    }
}
BENCHMARK(BM_DashboardFigures)->Unit(benchmark::kMillisecond);

// Runs the event loop until `done`, as the window would between frames.
template <class Done> void wait_for(Done done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The page as the player first sees it: the library opened, the page built, the first
// screen of games in and painted.
void BM_LibraryPageFirstPaint(benchmark::State& state) {
    const QString path = large_library();
    for (auto _ : state) {
        gui::LibraryController library(path);
        gui::LibraryPage page;
        page.resize(1100, 700);
        page.set_library(&library);
        wait_for([&] { return page.model()->rowCount() > 0; });
        const QPixmap picture = page.grab();
        benchmark::DoNotOptimize(picture.width());
    }
}
BENCHMARK(BM_LibraryPageFirstPaint)->Unit(benchmark::kMillisecond);

// A word typed into the text filter, one key at a time, until its list is painted (the pause
// the page waits for after the last key included). The GUI thread's own share is the time the
// keys take; the list comes from the worker.
void BM_LibraryTextFilterTyped(benchmark::State& state) {
    gui::LibraryController library(large_library());
    gui::LibraryPage page;
    page.resize(1100, 700);
    page.set_library(&library);
    wait_for([&] { return page.model()->rowCount() > 0; });
    double key_seconds = 0;
    for (auto _ : state) {
        QElapsedTimer keys;
        keys.start();
        page.text_filter()->setText(QString());
        for (const QChar key : QString("Opponent 777")) {
            page.text_filter()->insert(QString(key));
        }
        key_seconds += keys.nsecsElapsed() / 1e9;
        wait_for([&] { return page.model()->query().text == QLatin1String("Opponent 777"); });
        const QPixmap picture = page.grab();
        benchmark::DoNotOptimize(picture.width());
        state.PauseTiming();
        page.text_filter()->clear();
        wait_for([&] { return page.model()->query().text.isEmpty(); });
        state.ResumeTiming();
    }
    state.counters["keys_ms"] = benchmark::Counter(key_seconds * 1000 / state.iterations());
}
BENCHMARK(BM_LibraryTextFilterTyped)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DashboardFirstPaint(benchmark::State& state) {
    auto store = open(large_library());
    for (auto _ : state) {
        gui::DashboardPage page;
        page.resize(520, 1400);
        page.show_dashboard(library::dashboard(store->database()));
        const QPixmap picture = page.grab();
        benchmark::DoNotOptimize(picture.width());
    }
}
BENCHMARK(BM_DashboardFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // What a reviewed game costs on disk, in the large library.
    const qint64 bytes = QFileInfo(large_library()).size();
    std::printf("large library: %lld bytes for %d games (%.0f bytes per game)\n",
                static_cast<long long>(bytes), LARGE_LIBRARY, double(bytes) / LARGE_LIBRARY);
    return 0;
}
