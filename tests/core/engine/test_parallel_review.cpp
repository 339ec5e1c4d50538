/*
 * Reviews whole games with several real Stockfish processes and checks that sharing the work
 * changes neither the order of the plies nor the numbers. A game is split into runs of consecutive
 * positions; engines take runs from a pool, and an analyzer puts the results together as records
 * per ply. A review on one engine serves as the reference for reviews with more engines, queued
 * games, a search cache or shared openings. Where the test must know what an engine was told, a
 * shell script logs its input. The last tests cover stopping, engines that fail to start and
 * engines that are killed.
 */
#include "chess/pgn_reader.h"
#include "core/engine/engine_budget.h"
#include "core/engine/review_lookahead.h"
#include "core/engine/search_pool.h"
#include "core/engine/search_runs.h"
#include "core/engine/stockfish_analyzer.h"
#include "support/games.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <numeric>
#include <set>

using namespace tarnwick;
using namespace tarnwick::engine;

namespace {

const QString STOCKFISH = "/usr/games/stockfish";
constexpr AnalysisLimit SHALLOW{6, 2.0};

// Ends in mate on White's 17th move: 33 plies, hence 34 positions counting the start. The counts
// in the tests below rest on these two numbers.
const QString OPERA_GAME =
    "1. e4 e5 2. Nf3 d6 3. d4 Bg4 4. dxe5 Bxf3 5. Qxf3 dxe5 6. Bc4 Nf6 7. Qb3 Qe7 "
    "8. Nc3 c6 9. Bg5 b5 10. Nxb5 cxb5 11. Bxb5+ Nbd7 12. O-O-O Rd8 13. Rxd7 Rxd7 "
    "14. Rd1 Qe6 15. Bxd7+ Nxd7 16. Qb8+ Nxb8 17. Rd8# 1-0\n";

// Writes a shell script, makes it executable for its owner and returns its path, so that the call
// can stand directly where an engine path is expected.
QString write_script(const QString& path, const QString& body) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// The real engine behind a pipe that logs what it is told, one log per process.
QString logged_stockfish(const QTemporaryDir& dir) {
    // In the script $0 is its own path and $$ the process id of its shell, so each start writes
    // its own logged.<pid>.log beside it. tee copies the commands to that log and passes them on
    // to Stockfish unchanged.
    return write_script(dir.filePath("logged"), "tee \"$0.$$.log\" | " + STOCKFISH);
}

QList<QStringList> engine_logs(const QTemporaryDir& dir) {
    QList<QStringList> logs;
    // The pattern matches the logs but not the script itself, which is named plain "logged" in the
    // same directory.
    for (const QString& name : QDir(dir.path()).entryList({"logged.*.log"}, QDir::Files)) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        logs.append(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts));
    }
    return logs;
}

// The positions a review searches, in game order: the start and every position after a move.
QStringList game_positions(const QString& pgn) {
    // The game is used without a check, so the PGN must be readable. The result holds one FEN more
    // than the game has plies.
    const auto game = chess::read_game(pgn.toStdString());
    chess::Position board = game->start();
    QStringList fens{QString::fromStdString(board.fen())};
    for (const chess::Move move : game->main_line()) {
        board.push(move);
        fens.append(QString::fromStdString(board.fen()));
    }
    return fens;
}

// Games that share their first twenty plies and part after them.
const QString OPENING = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 "
                        "8. c3 O-O 9. h3 Nb8 10. d4 Nbd7 ";
// Has to stand below OPENING: globals within one source file are initialised from top to bottom,
// and this one reads the other's text. With 8 plies after the shared 20 it has 28 plies and 29
// positions.
const QString BREYER = OPENING + "11. Nbd2 Bb7 12. Bc2 Re8 13. Nf1 Bf8 14. Ng3 g6 *";
// Both games also leave the line of BREYER at White's 11th move, so neither holds any of its later
// moves.
const QStringList ALIKE{OPENING + "11. c4 c6 12. cxb5 axb5 13. Nc3 Bb7 14. Bg5 b4 *",
                        OPENING + "11. a4 Bb7 12. Bc2 c5 13. d5 c4 14. b4 cxb3 *"};

// Searches kept in memory as the library keeps them, in stored form.
class MemoryCache : public SearchCache {
public:
    // An unknown context gives an empty optional. A known one is decoded from bytes on each call,
    // so anything lost by encoding would show up as a difference in the compared records.
    std::optional<SearchResult> find(const QString& context) override {
        const auto it = rows_.find(context);
        return it == rows_.end() ? std::nullopt : decode_search(it->second);
    }
    void store(const QString& context, const SearchResult& result) override {
        // A second search stored under the same context replaces the first.
        rows_[context] = encode_search(result);
    }
    size_t size() const { return rows_.size(); }

private:
    std::map<QString, QByteArray> rows_;
};

// Checks a review record by record. The error is checked first, because the results are
// dereferenced right after. A failed check leaves only this helper, and the calling test runs on,
// but QTest still counts the test as failed.
void compare_records(const GameAnalysis& outcome, const QList<AnalysisResult>& expected,
                     const QString& what) {
    QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
    QCOMPARE(outcome.results->size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QVERIFY2((*outcome.results)[i] == expected[i],
                 qPrintable(QString("%1, ply %2").arg(what).arg(i + 1)));
    }
}

bool process_alive(qint64 id) {
    // Signal 0 tests whether the process exists without disturbing it. The id must be positive,
    // since 0 and negative ids address groups of processes. A process that has ended but has not
    // been waited for still counts as alive.
    return id > 0 && ::kill(pid_t(id), 0) == 0;
}

} // namespace

class TestParallelReview : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString no_book_;

private slots:
    // Only the path is made; no file is written there, so the analyzers are given an opening book
    // that does not exist.
    void initTestCase() { no_book_ = dir_.filePath("no-book.bin"); }

    // Two engines share the searches, each meets its positions in game order with the hash
    // set and kept, and the plies still come out in order with n + 1 searches in all.
    void two_engines_share_a_game_in_order() {
        // Declared before the analyzer so that it is destroyed after it: the directory must
        // outlive the engines writing their logs there.
        QTemporaryDir logs;
        // Deep enough that the second engine is up long before the game is done.
        StockfishAnalyzer analyzer(logged_stockfish(logs), AnalysisLimit{9, 2.0}, no_book_, 2);
        QList<int> indexes;
        QList<int> percents;
        QList<std::optional<int>> left;
        const GameAnalysis outcome = analyzer.analyze(
            tarnwick::test::game_of(OPERA_GAME), "en-US",
            [&](int percent, std::optional<int> seconds) {
                percents.append(percent);
                left.append(seconds);
            },
            [&](int index, int, const QString&, const QString&, const AnalysisResult&) {
                indexes.append(index);
            });
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
        QCOMPARE(outcome.results->size(), 33);
        QList<int> expected(33);
        std::iota(expected.begin(), expected.end(), 1);
        // The callback has to report plies 1 to 33 in game order, though the engines work on
        // different parts of the game at the same time.
        QCOMPARE(indexes, expected);
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));
        QCOMPARE(analyzer.searches(), 34);
        QCOMPARE(analyzer.engine_starts(), 2);
        const QList<AnalysisResult>& results = *outcome.results;
        for (int i = 1; i < results.size(); ++i) {
            // The position after one ply is the position before the next, so one search serves
            // both. That is why 33 plies need 34 searches and not 66.
            QCOMPARE(results[i].eval_before, results[i - 1].eval_after);
        }
        // A time estimate from the first search on, down to nothing left at the end.
        QVERIFY(std::all_of(left.begin(), left.end(), [](auto s) { return s && *s >= 0; }));
        QCOMPARE(left.last(), 0);

        const QStringList positions = game_positions(OPERA_GAME);
        const QList<QStringList> seen = engine_logs(logs);
        QCOMPARE(seen.size(), 2);
        std::set<int> run_starts;
        // Plans the runs again from the same list of positions, to learn at which indexes an
        // engine may start afresh.
        for (const SearchRun& run :
             plan_search_runs(std::vector<QString>(positions.begin(), positions.end()))) {
            run_starts.insert(int(run.begin));
        }
        // A multiset keeps repeats. Its size of 34 together with 34 distinct entries, checked at
        // the end, shows that each position was searched exactly once.
        std::multiset<QString> searched;
        for (const QStringList& log : seen) {
            QVERIFY(log.contains("setoption name Threads value 1"));
            QVERIFY(!log.filter(QRegularExpression("^setoption name Hash value \\d+$")).isEmpty());
            // Runs of consecutive positions, each from a cleared engine, the hash kept within.
            int last = -1;
            bool cleared = false;
            for (const QString& command : log) {
                if (command == "ucinewgame") {
                    cleared = true;
                } else if (command.startsWith("position fen ")) {
                    // "position fen " has 13 characters, so mid(13) leaves the bare FEN. A FEN
                    // that is not in the game gives -1, which fails the check below in either
                    // case.
                    const int at = int(positions.indexOf(command.mid(13)));
                    // After ucinewgame the position must begin a planned run; otherwise it must
                    // directly follow the one before. If a run began at 4, index 4 would need a
                    // cleared engine, and 5 would have to come next on that same engine without
                    // another clearing.
                    QVERIFY2(cleared ? run_starts.count(at) == 1 : at == last + 1,
                             qPrintable(command));
                    cleared = false;
                    last = at;
                    searched.insert(command);
                }
            }
        }
        QCOMPARE(searched.size(), size_t(34));
        QCOMPARE(std::set<QString>(searched.begin(), searched.end()).size(), size_t(34));
    }

    // However many engines share the searches, and whichever takes which, a review at a fixed
    // depth gives the same numbers.
    void any_number_of_engines_gives_the_same_numbers() {
        QList<AnalysisResult> one;
        double one_accuracy = 0.0;
        // The single engine must come first, since its records are the reference for the other two
        // rounds.
        for (const int engines : {1, 2, 3}) {
            StockfishAnalyzer analyzer(STOCKFISH, AnalysisLimit{8, 30.0}, no_book_, engines);
            const GameAnalysis outcome =
                analyzer.analyze(tarnwick::test::game_of(OPERA_GAME), "en-US");
            QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
            if (engines == 1) {
                one = *outcome.results;
                one_accuracy = *outcome.accuracy;
                continue;
            }
            QCOMPARE(outcome.results->size(), one.size());
            for (qsizetype i = 0; i < one.size(); ++i) {
                QVERIFY2((*outcome.results)[i] == one[i],
                         qPrintable(QString("%1 engines, ply %2").arg(engines).arg(i + 1)));
            }
            QCOMPARE(*outcome.accuracy, one_accuracy);
        }
    }

    // Games queued on one pool give the records each gives alone on one engine, whichever
    // engine takes which run, while the engines that finish one game start on the next.
    void queued_games_keep_their_numbers() {
        const QStringList games{OPERA_GAME,
                                "1. d4 Nf6 2. c4 e6 3. Nc3 Bb4 4. e3 O-O 5. Bd3 d5 6. Nf3 c5 "
                                "7. O-O Nc6 8. a3 Bxc3 9. bxc3 dxc4 10. Bxc4 Qc7 *",
                                "1. e4 e5 2. Nf3 Nc6 *"};
        const AnalysisLimit limit{8, 30.0};
        QList<QList<AnalysisResult>> alone;
        for (const QString& game : games) {
            StockfishAnalyzer analyzer(STOCKFISH, limit, no_book_, 1);
            const GameAnalysis outcome = analyzer.analyze(tarnwick::test::game_of(game), "en-US");
            QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
            alone.append(*outcome.results);
        }
        // Five engines are more than the three games, so some of them have to share a game.
        for (const int engines : {2, 5}) {
            // The pool searches with the limit and number of lines derived from the same settings
            // the lone analyzers used. Other settings would change the numbers, and the comparison
            // with `alone` would mean nothing.
            auto pool = std::make_shared<SearchPool>(
                SearchPool::Options{STOCKFISH, review_search_limit(limit), REVIEW_MULTIPV, engines,
                                    analysis_hash_mb(1, free_memory_mb())});
            std::vector<std::unique_ptr<StockfishAnalyzer>> analyzers;
            for (const QString& game : games) {
                analyzers.push_back(
                    std::make_unique<StockfishAnalyzer>(STOCKFISH, limit, no_book_, engines));
                // The pool is attached before queue() is called, and all games are queued before
                // the first is analysed, so runs of later games are waiting when engines run out
                // of work on the first.
                analyzers.back()->share_engines(pool);
                analyzers.back()->queue(tarnwick::test::game_of(game));
            }
            for (qsizetype g = 0; g < games.size(); ++g) {
                const GameAnalysis outcome =
                    analyzers[size_t(g)]->analyze(tarnwick::test::game_of(games[g]), "en-US");
                QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
                QCOMPARE(outcome.results->size(), alone[g].size());
                for (qsizetype i = 0; i < alone[g].size(); ++i) {
                    QVERIFY2((*outcome.results)[i] == alone[g][i],
                             qPrintable(QString("%1 engines, game %2, ply %3")
                                            .arg(engines)
                                            .arg(g + 1)
                                            .arg(i + 1)));
                }
            }
        }
    }

    // A cache warmed by games that open alike gives the runs it holds whole, and the review
    // still gives exactly the records of one without a cache, on one engine or several.
    void a_warm_cache_gives_what_the_engines_give() {
        const AnalysisLimit limit{8, 30.0};
        StockfishAnalyzer plain(STOCKFISH, limit, no_book_, 1);
        const GameAnalysis alone = plain.analyze(tarnwick::test::game_of(BREYER), "en-US");
        // Stops the test here if the reference review failed, before its results are dereferenced
        // below.
        QVERIFY(alone.results);

        MemoryCache cache;
        // The order of the rounds matters: the first, on one engine, finds the cache empty and
        // fills it, and the second, on three, must then find all 29 positions.
        for (const int engines : {1, 3}) {
            StockfishAnalyzer cold(STOCKFISH, limit, no_book_, engines);
            cold.set_search_cache(&cache);
            compare_records(cold.analyze(tarnwick::test::game_of(BREYER), "en-US"), *alone.results,
                            QString("cold, %1 engines").arg(engines));
            // The second time, all of it.
            QCOMPARE(cold.cache_hits(), engines == 1 ? 0 : int(game_positions(BREYER).size()));
        }

        // Filled by the two other games only, so what BREYER can find here comes from the opening
        // they have in common.
        MemoryCache warm;
        for (const QString& game : ALIKE) {
            StockfishAnalyzer other(STOCKFISH, limit, no_book_, 2);
            other.set_search_cache(&warm);
            QVERIFY(other.analyze(tarnwick::test::game_of(game), "en-US").results);
        }
        const QStringList positions = game_positions(BREYER);
        const std::vector<QString> fens(positions.begin(), positions.end());
        // The positions of the runs that lie wholly in the twenty shared plies.
        int shared = 0;
        for (const SearchRun& run : plan_search_runs(fens)) {
            // A run counts only if it ends within the shared plies. A run from 16 to 24 would add
            // nothing although it begins with shared positions, whereas one from 8 to 16 would add
            // 8.
            shared += run.end <= 20 ? int(run.end - run.begin) : 0;
        }
        // Guards the comparisons below: with no whole run in the shared part they would hold with
        // zero hits and prove nothing.
        QVERIFY(shared >= 12);
        for (const int engines : {1, 3}) {
            // Each round gets a fresh copy, because a review stores its own searches. With a
            // common cache the second round would find the whole game and not just the shared
            // runs.
            MemoryCache copy = warm;
            StockfishAnalyzer warmed(STOCKFISH, limit, no_book_, engines);
            warmed.set_search_cache(&copy);
            compare_records(warmed.analyze(tarnwick::test::game_of(BREYER), "en-US"),
                            *alone.results, QString("warm, %1 engines").arg(engines));
            QCOMPARE(warmed.cache_hits(), shared);
            // Hits and searches together make up the 29 positions: if 16 were shared, 13 would be
            // left to search.
            QCOMPARE(warmed.searches(), int(fens.size()) - shared);
        }
    }

    // The next game queued while the current one runs shares the runs of their common
    // opening: each is searched once, for both, and both keep the records they have alone.
    void games_that_open_alike_share_their_runs() {
        const AnalysisLimit limit{8, 30.0};
        const QStringList games{BREYER, ALIKE[0]};
        QList<QList<AnalysisResult>> alone;
        for (const QString& game : games) {
            StockfishAnalyzer analyzer(STOCKFISH, limit, no_book_, 1);
            alone.append(*analyzer.analyze(tarnwick::test::game_of(game), "en-US").results);
        }
        QTemporaryDir logs;
        auto pool = std::make_shared<SearchPool>(
            SearchPool::Options{logged_stockfish(logs), review_search_limit(limit), REVIEW_MULTIPV,
                                3, analysis_hash_mb(1, free_memory_mb())});
        std::vector<std::unique_ptr<StockfishAnalyzer>> analyzers;
        for (const QString& game : games) {
            // No number of engines is given here, since the searches go to the three engines of
            // the pool.
            analyzers.push_back(std::make_unique<StockfishAnalyzer>(STOCKFISH, limit, no_book_));
            analyzers.back()->share_engines(pool);
            // Both games are queued before either is analysed, so the second meets the runs of the
            // first while they are still in the pool.
            analyzers.back()->queue(tarnwick::test::game_of(game));
        }
        for (qsizetype g = 0; g < games.size(); ++g) {
            compare_records(
                analyzers[size_t(g)]->analyze(tarnwick::test::game_of(games[g]), "en-US"), alone[g],
                QString("game %1").arg(g + 1));
        }
        // The game queued first has no earlier one to share with, so it counts no shared
        // positions; the second counts those it gets from the first.
        QCOMPARE(analyzers[0]->shared_positions(), 0);
        QVERIFY(analyzers[1]->shared_positions() >= 12);
        pool.reset(); // the engines quit, their logs complete
        std::map<QString, int> searched;
        for (const QStringList& log : engine_logs(logs)) {
            for (const QString& command : log) {
                if (command.startsWith("position fen ")) {
                    // Counts how often each FEN was searched over all engines; a FEN seen for the
                    // first time starts from 0.
                    ++searched[command.mid(13)];
                }
            }
        }
        const QStringList first = game_positions(games[0]);
        const QStringList second = game_positions(games[1]);
        int once = 0;
        // Not all of the 20 need to have been searched once: a run that reaches past the parting
        // of the games differs between them and is searched for each. The check below therefore
        // asks for 12 at least.
        for (qsizetype i = 0; i < 20; ++i) {
            QCOMPARE(first[i], second[i]);
            once += searched[first[i]] == 1 ? 1 : 0;
        }
        QVERIFY2(once >= 12, qPrintable(QString::number(once)));
        // The closing positions lie after the parting, so each belongs to one game and is searched
        // for that game alone.
        QCOMPARE(searched[first.last()], 1);
        QCOMPARE(searched[second.last()], 1);
    }

    // Short games are queued several at a time, enough to keep every engine busy, and each
    // keeps the records it has alone.
    void the_games_ahead_keep_every_engine_busy() {
        const AnalysisLimit limit{8, 30.0};
        std::vector<chess::Game> games;
        QList<QList<AnalysisResult>> alone;
        // Four or five plies each, so a single game gives two engines little to do.
        for (const QString& pgn : {QString("1. e4 e5 2. Nf3 Nc6 *"), QString("1. d4 d5 2. c4 e6 *"),
                                   QString("1. c4 e5 2. g3 Nf6 *"), QString("1. Nf3 d5 2. g3 c5 *"),
                                   QString("1. e4 c5 2. Nf3 d6 3. d4 *")}) {
            games.push_back(tarnwick::test::game_of(pgn));
            StockfishAnalyzer analyzer(STOCKFISH, limit, no_book_, 1);
            alone.append(*analyzer.analyze(games.back(), "en-US").results);
        }
        auto pool = std::make_shared<SearchPool>(
            SearchPool::Options{STOCKFISH, review_search_limit(limit), REVIEW_MULTIPV, 2,
                                analysis_hash_mb(1, free_memory_mb())});
        // The lookahead calls this whenever it needs another analyzer. Attaching the pool here
        // makes all of them draw on the same two engines.
        ReviewLookahead lookahead(2, [&] {
            auto analyzer = std::make_unique<StockfishAnalyzer>(STOCKFISH, limit, no_book_, 2);
            analyzer->share_engines(pool);
            return analyzer;
        });
        for (size_t g = 0; g < games.size(); ++g) {
            const std::unique_ptr<StockfishAnalyzer> analyzer = lookahead.take(games, g);
            // Once a game is taken, all the games after it must already be queued: 4 at the first
            // of the five, 0 at the last. The subtraction is unsigned but cannot wrap, since g
            // stays below the number of games.
            QCOMPARE(lookahead.games_ahead(), games.size() - g - 1);
            compare_records(analyzer->analyze(games[g], "en-US"), alone[qsizetype(g)],
                            QString("game %1").arg(g + 1));
        }
    }

    // A list queued behind a long one is searched by the idle engine at once, not after the
    // long one is done; a released list is searched no further.
    void a_later_list_does_not_wait_for_an_earlier_one() {
        // Going by the other pools in these tests, the closing values are the lines per search,
        // the number of engines and the hash size in megabytes. With two engines, one can be held
        // by the deep search while the other stays free.
        SearchPool pool(SearchPool::Options{
            STOCKFISH, SearchLimit{40, std::chrono::seconds(60), std::nullopt}, 2, 2, 16});
        // A middlegame searched for a long time, then a stalemate and a mate, settled at once.
        const SearchPool::Job deep =
            pool.submit({"r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8"});
        const SearchPool::Job quick =
            pool.submit({"7k/8/6Q1/8/8/8/8/K7 b - - 0 1", "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"});
        QElapsedTimer since;
        since.start();
        QVERIFY(pool.take(quick, 0));
        QVERIFY(pool.take(quick, 1));
        QVERIFY2(since.elapsed() < 20000, qPrintable(QString::number(since.elapsed())));
        // Taken as a mark so that the 2 seconds checked below cover only the dropping of the deep
        // list, not the wait for the quick one.
        const qint64 before = since.elapsed();
        QVERIFY(!pool.take(deep, 0, [] { return true; })); // still searching; dropped
        QVERIFY(since.elapsed() - before < 2000);
        // Asking again for the dropped list must also give nothing, without waiting for a search.
        QVERIFY(!pool.take(deep, 0));
        // Dropping a list is an ordinary event, so the pool must still count as working.
        QVERIFY(!pool.broken());
    }

    // A stop breaks off the deep searches under way at once, and every engine is gone.
    void stop_ends_every_engine_at_once() {
        // At depth 60 the searches cannot finish by themselves in the time of this test, so an
        // early end must come from the stop.
        StockfishAnalyzer analyzer(STOCKFISH, AnalysisLimit{60, 120.0}, no_book_, 2);
        // Atomic because the test thread sets it while the review reads it through the callback.
        // `outcome` needs no such care: it is read only after wait() has seen the thread end.
        std::atomic<bool> stop = false;
        QElapsedTimer since_stop;
        GameAnalysis outcome;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            outcome = analyzer.analyze(tarnwick::test::game_of(OPERA_GAME), "en-US", {}, {},
                                       [&] { return stop.load(); });
        }));
        thread->start();
        QTRY_VERIFY_WITH_TIMEOUT(analyzer.engine_process_id() != 0, 10000);
        // Kept for the last check, since the analyzer reports 0 once its engines are gone.
        const qint64 engine = analyzer.engine_process_id();
        QTest::qWait(800); // deep in the first searches
        since_stop.start();
        stop = true;
        QVERIFY(thread->wait(5000));
        const qint64 took = since_stop.elapsed();
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        // A stop is not an error: the results are present but empty, as no ply had both of its
        // positions searched.
        QVERIFY(!outcome.error);
        QVERIFY(outcome.results->isEmpty());
        QCOMPARE(analyzer.engine_process_id(), 0);
        QVERIFY(!process_alive(engine));
    }

    // Where only one engine can start, the review runs on that one.
    void falls_back_to_the_engines_that_start() {
        // mkdir succeeds for one caller only, even when several start at once. That one becomes
        // Stockfish through exec, keeping its process id, and every later start finds the
        // directory and exits with 1.
        const QString once = write_script(
            dir_.filePath("once"),
            QString("mkdir \"$0.lock\" 2>/dev/null && exec %1\nexit 1").arg(STOCKFISH));
        StockfishAnalyzer analyzer(once, SHALLOW, no_book_, 3);
        const GameAnalysis outcome =
            analyzer.analyze(tarnwick::test::game_of("1. e4 e5 2. Nf3 Nc6 *"), "en-US");
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
        QCOMPARE(outcome.results->size(), 4);
        // Only the start that succeeded is counted, although three engines were allowed. That one
        // engine then does all 5 searches for the 4 plies.
        QCOMPARE(analyzer.engine_starts(), 1);
        QCOMPARE(analyzer.searches(), 5);

        StockfishAnalyzer none("/nonexistent/stockfish", SHALLOW, no_book_, 3);
        const GameAnalysis failed = none.analyze(tarnwick::test::game_of("1. e4 e5 *"), "en-US");
        // With no engine at all the review returns an error naming the path, and the results stay
        // unset rather than empty.
        QVERIFY(failed.error && failed.error->contains("/nonexistent/stockfish"));
        QVERIFY(!failed.results);
    }

    // One pool serves game after game; a killed engine fails its game with an error.
    void a_shared_pool_serves_several_games() {
        auto pool = std::make_shared<SearchPool>(SearchPool::Options{
            STOCKFISH, SearchLimit{6, std::chrono::seconds(2), std::nullopt}, 2, 2, 16});
        for (const QString& game : {QString("1. d4 d5 2. c4 *"), QString("1. e4 c5 *")}) {
            // The analyzers last for one game each, while the pool outlives them and keeps its
            // engines running.
            StockfishAnalyzer analyzer(STOCKFISH, SHALLOW, no_book_);
            analyzer.share_engines(pool);
            const GameAnalysis outcome = analyzer.analyze(tarnwick::test::game_of(game), "en-US");
            QVERIFY(!outcome.error);
            QVERIFY(!outcome.results->isEmpty());
        }
        // Retried because the second engine may still be starting when these short games are done.
        // A total of 2 after two games shows that the engines were kept and not started anew.
        QTRY_COMPARE(pool->engine_starts(), 2);
        QCOMPARE(pool->engines_running(), 2);
        QVERIFY(!pool->broken());

        StockfishAnalyzer analyzer(STOCKFISH, SHALLOW, no_book_);
        auto deep = std::make_shared<SearchPool>(SearchPool::Options{
            STOCKFISH, SearchLimit{60, std::chrono::seconds(60), std::nullopt}, 2, 2, 16});
        analyzer.share_engines(deep);
        // Passed to analyze() in the place of the stop callback, which lets it act in the middle
        // of the review. It kills the first live engine it finds, does nothing while none is up,
        // and returns false so that the review goes on and meets the loss itself.
        const auto kill_one = [&] {
            for (const qint64 id : deep->process_ids()) {
                if (process_alive(id)) {
                    ::kill(pid_t(id), SIGKILL);
                    break;
                }
            }
            return false;
        };
        // Losing an engine during a search reaches the caller as an exception, unlike a failure to
        // start, which comes back in the outcome's error.
        QVERIFY_THROWS_EXCEPTION(EngineError, analyzer.analyze(tarnwick::test::game_of(OPERA_GAME),
                                                               "en-US", {}, {}, kill_one));
        QVERIFY(deep->broken());
    }
};

// Provides a main() with an event loop but no GUI, which the QTRY_ macros need. The .moc include
// below is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestParallelReview)
#include "test_parallel_review.moc"
