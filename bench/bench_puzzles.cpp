/*
 * Measures the puzzle store below the interface: importing large CSV and PGN files, building a
 * collection's offset table and fetching single puzzles. The input files are generated once, on
 * first use, in the fixture's temporary directory, and the store lies there too. The import
 * benchmarks delete each collection they make, while the offset and fetch benchmarks share the one
 * that imported() keeps. Peak memory is read before and after the imports, and the two imports of
 * damaged files also check what was reported as skipped.
 */
#include "data/puzzles.h"
#include "data/puzzles_collection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>
#include <sys/resource.h>

using namespace tarnwick;

namespace {

constexpr int ROWS = 1'000'000;

// A CSV in the layout of the public Lichess puzzle database, written row by row so that
// making it does not raise the peak memory the import is measured against.
class Fixture {
public:
    Fixture() {
        csv_ = dir_.filePath("lichess.csv");
        QFile file(csv_);
        file.open(QIODevice::WriteOnly);
        file.write("PuzzleId,FEN,Moves,Rating,RatingDeviation,Popularity,NbPlays,Themes,GameUrl,"
                   "OpeningTags\n");
        std::mt19937 random(7);
        QByteArray row;
        for (int i = 0; i < ROWS; ++i) {
            row.clear();
            row += QByteArray::number(i, 36).rightJustified(5, '0');
            row += ",r1bqkb1r/pp1n1ppp/2p1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQkq - 0 6,";
            row += "d1c2 f8d6 c4d5 e6d5 f1d3 e8g8,";
            // Ratings fall between 600 and 2999, and the fixed seed gives the same ones on each
            // run.
            row += QByteArray::number(600 + int(random() % 2400));
            row += ",76,94,1234,advantage middlegame long,https://lichess.org/abcdefgh#11,"
                   "Queens_Gambit_Declined Queens_Gambit_Declined_Semi-Slav_Defense\n";
            file.write(row);
        }
    }
    QString csv() const { return csv_; }
    QString store() const { return dir_.filePath("store"); }
    qint64 csv_bytes() const { return QFileInfo(csv_).size(); }

private:
    QTemporaryDir dir_;
    QString csv_;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// On Linux ru_maxrss is in kilobytes, so 204800 gives 200.0. It is the high-water mark of the
// whole process and does not fall when memory is freed: an import that stays below an earlier peak
// shows no rise at all.
double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Imported on the first call and kept until the process ends, so the read benchmarks do not pay
// for an import each.
CollectionDescriptor& imported() {
    static CollectionDescriptor made =
        import_collection(fixture().csv(), {}, {}, fixture().store());
    return made;
}

void BM_ImportLichessCsv(benchmark::State& state) {
    Fixture& f = fixture();
    // Read after the fixture has been made, so the cost of generating the CSV is already in this
    // figure and not put down to the import.
    const double before = peak_megabytes();
    for (auto _ : state) {
        const CollectionDescriptor made = import_collection(f.csv(), {}, {}, f.store());
        // Only the import is timed. The deletion keeps collections from piling up in the store
        // between iterations.
        state.PauseTiming();
        delete_collection(made.id, f.store());
        state.ResumeTiming();
    }
    // kIsRate divides the total by the elapsed time: three iterations are 3,000,000 rows, which
    // over 6 seconds gives 500,000.
    state.counters["rows_per_second"] =
        benchmark::Counter(double(ROWS) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["csv_MB"] = double(f.csv_bytes()) / 1e6;
    state.counters["peak_MB_before"] = before;
    state.counters["peak_MB_after"] = peak_megabytes();
}
BENCHMARK(BM_ImportLichessCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The Lichess-sized file again, but with a stray quote in its second row: the import must
// skip that line without reading the rest into one field. Run it alone
// (--benchmark_filter=Broken) for a peak that is its own.
QString broken_csv() {
    static const QString path = [] {
        const QString out = fixture().store() + "-broken.csv";
        QFile source(fixture().csv());
        QFile file(out);
        source.open(QIODevice::ReadOnly);
        file.open(QIODevice::WriteOnly);
        file.write(source.readLine());
        file.write(source.readLine());
        file.write("0stray,\"r1bqkb1r/pp1n1ppp/2p1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQkq - 0 6,"
                   "d1c2 f8d6,1500,76,94,1234,advantage,https://lichess.org/x,\n");
        while (!source.atEnd()) {
            // Copies in pieces of 1 MiB, so that preparing the file does not raise the peak by the
            // size of the CSV.
            file.write(source.read(1 << 20));
        }
        return out;
    }();
    return path;
}

void BM_ImportBrokenCsv(benchmark::State& state) {
    const QString csv = broken_csv();
    const double before = peak_megabytes();
    ImportSummary summary;
    for (auto _ : state) {
        const CollectionDescriptor made =
            import_collection(csv, {}, {}, fixture().store(), &summary);
        // Unlike in BM_ImportLichessCsv, the deletion is not paused out, so the time covers import
        // and delete together.
        delete_collection(made.id, fixture().store());
    }
    // Lines count from 1 with the header included. The same summary goes to all three imports, so
    // a count of 1 also shows that the figures are not added up from one import to the next.
    if (summary.skipped != 1 || summary.first_skipped_line != 3) {
        state.SkipWithError("the broken row was not reported");
    }
    state.counters["csv_MB"] = double(QFileInfo(csv).size()) / 1e6;
    state.counters["peak_MB_before"] = before;
    state.counters["peak_MB_after"] = peak_megabytes();
}
BENCHMARK(BM_ImportBrokenCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// About 50 MB of PGN puzzles (a FEN, a short line, rating and themes each), one game in
// 500 with a FEN that does not parse; written game by game. Run it alone
// (--benchmark_filter=Pgn) for a peak that is its own.
QString pgn_file() {
    static const QString path = [] {
        const QString out = fixture().store() + "-puzzles.pgn";
        QFile file(out);
        file.open(QIODevice::WriteOnly);
        QByteArray game;
        for (int i = 0; file.size() < 50'000'000; ++i) {
            game.clear();
            game += "[Event \"p" + QByteArray::number(i) + "\"]\n";
            // Games 499, 999 and so on get the bad FEN, which has only four ranks, one of them a
            // 9.
            game +=
                i % 500 == 499
                    ? "[FEN \"r1bqkb1r/pp1n1ppp/9/8 w KQkq - 0 6\"]\n"
                    : "[FEN \"r1bqkb1r/pp1n1ppp/2p1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQkq - "
                      "0 6\"]\n";
            // Ratings cycle from 600 to 2999, so game 2400 has 600 again. The move numbers start
            // at 6 to agree with the FEN's move counter.
            game += "[SetUp \"1\"]\n[Rating \"" + QByteArray::number(600 + i % 2400) +
                    "\"]\n[Themes \"advantage middlegame long\"]\n\n"
                    "6. Qc2 Bd6 7. cxd5 exd5 8. Bd3 O-O 9. O-O Re8 *\n\n";
            file.write(game);
        }
        return out;
    }();
    return path;
}

void BM_ImportPgn(benchmark::State& state) {
    const QString pgn = pgn_file();
    const double before = peak_megabytes();
    ImportSummary summary;
    for (auto _ : state) {
        const CollectionDescriptor made =
            import_collection(pgn, {}, {}, fixture().store(), &summary);
        delete_collection(made.id, fixture().store());
    }
    // The number of games follows from the file size, so the check asks only that some were
    // skipped, not for an exact count.
    if (summary.skipped == 0) {
        state.SkipWithError("the games with a broken FEN were not counted");
    }
    state.counters["pgn_MB"] = double(QFileInfo(pgn).size()) / 1e6;
    state.counters["puzzles"] = double(summary.imported);
    state.counters["skipped"] = double(summary.skipped);
    state.counters["peak_MB_before"] = before;
    state.counters["peak_MB_after"] = peak_megabytes();
}
BENCHMARK(BM_ImportPgn)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_BuildOffsetTable(benchmark::State& state) {
    const CollectionDescriptor made = imported();
    for (auto _ : state) {
        // A new collection object in each iteration, so that no table held by an earlier one can
        // be reused.
        PuzzleCollection collection(made);
        benchmark::DoNotOptimize(collection.offsets().size());
    }
}
BENCHMARK(BM_BuildOffsetTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetRandomPuzzle(benchmark::State& state) {
    PuzzleCollection collection(imported());
    // Asked for once before the loop, so that building the table is not counted in the first
    // fetch. Indexes passed to get() here start at 0 and end at 999,999.
    collection.offsets();
    std::mt19937 random(11);
    for (auto _ : state) {
        benchmark::DoNotOptimize(collection.get(qint64(random() % ROWS)));
    }
}
BENCHMARK(BM_GetRandomPuzzle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
