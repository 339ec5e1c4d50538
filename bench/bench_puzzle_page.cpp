/*
 * Times opening a collection of a million puzzles and jumping about in it, through
 * PuzzleController alone and, for opening, also through a whole PuzzlePage drawn off screen. The
 * benchmarks share one imported collection, which store() builds on first use, outside the timed
 * loops. Both opening benchmarks check the result in each iteration and stop with an error when it
 * is wrong, so a failed open is not reported as a fast one.
 */
#include "data/puzzles.h"
#include "gui/board/board_widget.h"
#include "gui/puzzles/collection_list.h"
#include "gui/puzzles/puzzle_controller.h"
#include "gui/puzzles/puzzle_page.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

constexpr int ROWS = 1'000'000;

// A store in a temporary HOME holding one imported collection of a million puzzles in the
// layout of the public Lichess puzzle database.
class Store {
public:
    Store() {
        // HOME has to be redirected before import_collection runs, since no store path is passed
        // to it here. It stays redirected for the rest of the process.
        qputenv("HOME", home_.path().toLocal8Bit());
        const QString csv = home_.filePath("lichess.csv");
        {
            // The inner block closes the file, and so flushes its last rows, before the import
            // reads it.
            QFile file(csv);
            if (!file.open(QIODevice::WriteOnly)) {
                qFatal("cannot write %s", qPrintable(csv));
            }
            file.write("PuzzleId,FEN,Moves,Rating,RatingDeviation,Popularity,NbPlays,Themes,"
                       "GameUrl,OpeningTags\n");
            std::mt19937 random(7);
            QByteArray row;
            for (int i = 0; i < ROWS; ++i) {
                row.clear();
                // Base 36 padded to five characters keeps the ids unique: row 35 becomes 0000z,
                // row 36 becomes 00010.
                row += QByteArray::number(i, 36).rightJustified(5, '0');
                row += ",r1bqkb1r/pp1n1ppp/2p1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQkq - 0 6,";
                row += "d1c2 f8d6 c4d5 e6d5 f1d3 e8g8,";
                row += QByteArray::number(600 + int(random() % 2400));
                row += ",76,94,1234,advantage middlegame long,https://lichess.org/abcdefgh#11,"
                       "Queens_Gambit_Declined\n";
                file.write(row);
            }
        }
        id_ = import_collection(csv).id;
        QFile::remove(csv);
    }
    QString id() const { return id_; }

private:
    QTemporaryDir home_;
    QString id_;
};

Store& store() {
    static Store instance;
    return instance;
}

// From the list being read to the first puzzle's session being ready for the board.
void BM_OpenMillionPuzzleCollection(benchmark::State& state) {
    const QString id = store().id();
    PuzzleController controller;
    for (auto _ : state) {
        controller.refresh_collections(id);
        if (!controller.session() || controller.size() != ROWS) {
            state.SkipWithError("the collection did not open");
            break;
        }
    }
}
BENCHMARK(BM_OpenMillionPuzzleCollection)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the page: the list rebuilt, the row selected and the board painted with the
// puzzle.
void BM_OpenMillionPuzzleCollectionOnThePage(benchmark::State& state) {
    const QString id = store().id();
    PuzzlePage page;
    page.resize(960, 660);
    page.show();
    for (auto _ : state) {
        page.refresh_collections(id);
        // Handles the pending paint events inside the timed iteration, so that drawing is part of
        // the result.
        QApplication::processEvents();
        // One move is expected because a Lichess line begins with the opponent's move, here d1c2,
        // played before the solver's turn.
        if (page.board()->moves().size() != 1 || page.collection_list()->selected_id() != id) {
            state.SkipWithError("the board does not show the first puzzle");
            break;
        }
    }
}
BENCHMARK(BM_OpenMillionPuzzleCollectionOnThePage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JumpAcrossMillionPuzzleCollection(benchmark::State& state) {
    PuzzleController controller;
    controller.refresh_collections(store().id());
    std::mt19937 random(3);
    for (auto _ : state) {
        // Puzzle numbers are passed as text and count from 1, so the range is 1 to 1,000,000.
        controller.jump(QString::number(1 + random() % ROWS));
        benchmark::DoNotOptimize(controller.session().has_value());
    }
}
BENCHMARK(BM_JumpAcrossMillionPuzzleCollection)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
