// The game library: games imported per second, and the list's and the dashboard's first
// paint over 100,000 stored and reviewed games (made up here, once per run).
#include "chess/game.h"
#include "chess/pgn_writer.h"
#include "core/library/library_import.h"
#include "core/library/library_list.h"
#include "core/library/library_stats.h"
#include "data/library_store.h"
#include "gui/library/dashboard_page.h"
#include "gui/library/library_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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
        const QString file = QDir::temp().filePath("tarnwick-bench-library-100k.sqlite");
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

// What the list needs for its first screen: the count and the first page, newest first.
void BM_ListFirstScreen(benchmark::State& state) {
    auto store = open(large_library());
    library::ListQuery query;
    for (auto _ : state) {
        const int count = library::list_count(store->database(), query);
        const auto page = library::list_page(store->database(), query, 0, 128);
        benchmark::DoNotOptimize(count + page.size());
    }
}
BENCHMARK(BM_ListFirstScreen)->Unit(benchmark::kMillisecond);

void BM_ListFilteredByPlayerText(benchmark::State& state) {
    auto store = open(large_library());
    library::ListQuery query;
    query.text = "Opponent 777";
    query.sort = library::ListColumn::accuracy;
    for (auto _ : state) {
        const int count = library::list_count(store->database(), query);
        const auto page = library::list_page(store->database(), query, 0, 128);
        benchmark::DoNotOptimize(count + page.size());
    }
}
BENCHMARK(BM_ListFilteredByPlayerText)->Unit(benchmark::kMillisecond);

void BM_DashboardFigures(benchmark::State& state) {
    auto store = open(large_library());
    for (auto _ : state) {
        const library::Dashboard board = library::dashboard(store->database());
        benchmark::DoNotOptimize(board.games);
    }
}
BENCHMARK(BM_DashboardFigures)->Unit(benchmark::kMillisecond);

// The pages as the player first sees them: built, given the library, and painted.
void BM_LibraryPageFirstPaint(benchmark::State& state) {
    auto store = open(large_library());
    for (auto _ : state) {
        gui::LibraryPage page;
        page.resize(1100, 700);
        page.set_database(store->database());
        const QPixmap picture = page.grab();
        benchmark::DoNotOptimize(picture.width());
    }
}
BENCHMARK(BM_LibraryPageFirstPaint)->Unit(benchmark::kMillisecond);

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
