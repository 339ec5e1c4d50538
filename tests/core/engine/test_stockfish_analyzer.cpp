/*
 * Reviews whole games and checks the records, scores and error texts that come back, along with
 * how many searches and engine starts they cost. A game goes from PGN text through the analyzer,
 * which takes book moves without a search and asks the engine about the rest. Callbacks report
 * each finished ply and can stop the review or, in one test, kill the engine in the middle of it.
 * Tests that must not reach an engine use a path where none exists, so an attempt to start one
 * would surface as an error. The tests share one temporary directory for their book files.
 */
#include "app/i18n.h"
#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "chess/polyglot.h"
#include "chess/san.h"
#include "core/engine/stockfish_analyzer.h"
#include "support/games.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fstream>

using namespace tarnwick;
using namespace tarnwick::engine;

namespace {

const QString STOCKFISH = "/usr/games/stockfish";
const QString NO_ENGINE = "/nonexistent/stockfish";
constexpr AnalysisLimit SHALLOW{6, 2.0};

const QString OPERA_GAME =
    "[Event \"Paris\"]\n[White \"Paul Morphy\"]\n[Black \"Duke Karl / Count Isouard\"]\n\n"
    "1. e4 e5 2. Nf3 d6 3. d4 Bg4 4. dxe5 Bxf3 5. Qxf3 dxe5 6. Bc4 Nf6 7. Qb3 Qe7 "
    "8. Nc3 c6 9. Bg5 b5 10. Nxb5 cxb5 11. Bxb5+ Nbd7 12. O-O-O Rd8 13. Rxd7 Rxd7 "
    "14. Rd1 Qe6 15. Bxd7+ Nxd7 16. Qb8+ Nxb8 17. Rd8# 1-0\n";

const QString FOOLS_MATE = "1. f3 e5 2. g4 Qh4# 0-1\n";

// A book holding the first `plies` moves of the game, except the plies listed in `skip`.
QString write_book(const QTemporaryDir& dir, const QString& pgn, int plies, QList<int> skip = {}) {
    const auto game = chess::read_game(pgn.toStdString());
    chess::PolyglotBookWriter writer;
    chess::Position board = game->start();
    const std::vector<chess::Move> moves = game->main_line();
    for (int i = 0; i < plies && i < int(moves.size()); ++i) {
        if (!skip.contains(i + 1)) {
            writer.add(board, moves[size_t(i)], 10);
        }
        // A skipped move is still played on the board, otherwise the positions stored for the
        // later plies would be wrong.
        board.push(moves[size_t(i)]);
    }
    const QString path = dir.filePath("book.bin");
    std::ofstream out(path.toStdString(), std::ios::binary);
    // The stream closes when the function returns, so the book is complete on disk before the
    // caller opens it.
    writer.write(out);
    return path;
}

} // namespace

class TestStockfishAnalyzer : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString no_book_;

private slots:
    // Qt Test runs this once before the other tests. Nothing here creates that file, as write_book
    // uses another name, so analyzers given this path have no book moves.
    void initTestCase() { no_book_ = dir_.filePath("no-book.bin"); }

    // A main line that stops at a bad move is an error that says where, never a shorter game;
    // the engine is never reached (NO_ENGINE would be the error otherwise).
    void unusable_games_are_errors_data() {
        QTest::addColumn<QString>("pgn");
        QTest::addColumn<QString>("error");
        QTest::newRow("plain text") << "hello world"
                                    << "Invalid PGN format (move 1: hello is not a move)";
        QTest::newRow("bad FEN tag") << "[FEN \"not a position\"]\n\n1. e4 *"
                                     << "Invalid PGN format (line 3)";
        QTest::newRow("impossible start")
            << "[SetUp \"1\"]\n[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n\n*"
            << "Invalid PGN format";
        // The pawn that has just gone to d5 stands between the bishop on c4 and f7, so 5. Bxf7
        // cannot be played. The moves after it must not be reviewed as if the line went on.
        QTest::newRow("illegal fifth move")
            << "1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. Ng5 d5 5. Bxf7 Ke7 6. Nxf7 *"
            << "Invalid PGN format (move 5: Bxf7 is not legal)";
        QTest::newRow("null move in the main line")
            << "1. e4 e5 2. Z0 Nc6 *"
            << "Invalid PGN format (move 2: Z0 is a null move)";
        QTest::newRow("no moves") << "[Event \"x\"]\n\n*"
                                  << "No moves in PGN";
    }

    void unusable_games_are_errors() {
        QFETCH(QString, pgn);
        QFETCH(QString, error);
        StockfishAnalyzer analyzer(NO_ENGINE, SHALLOW, no_book_);
        const GameAnalysis outcome = analyzer.analyze(tarnwick::test::game_of(pgn), "en-US");
        QCOMPARE(outcome.error.value_or("(none)"), error);
        // An error comes alone: neither the plies before the bad move nor an accuracy may be
        // handed out with it.
        QVERIFY(!outcome.results && !outcome.accuracy);
    }

    void missing_engine_is_an_error_text() {
        StockfishAnalyzer analyzer(NO_ENGINE, SHALLOW, no_book_);
        const GameAnalysis outcome = analyzer.analyze(tarnwick::test::game_of(FOOLS_MATE), "en-US");
        QVERIFY(outcome.error);
        // An engine that cannot start is reported in the outcome and not thrown, and the text
        // names the path that was tried. An engine lost during a review throws EngineError
        // instead.
        QVERIFY(outcome.error->contains(NO_ENGINE));
        QVERIFY(!outcome.results);
    }

    void book_game_never_starts_the_engine() {
        const QString book = write_book(dir_, OPERA_GAME, 33);
        StockfishAnalyzer analyzer(NO_ENGINE, SHALLOW, book);
        // Cutting the text before " 9." leaves eight full moves, which makes the 16 plies expected
        // below. The book covers all of them.
        const GameAnalysis outcome = analyzer.analyze(
            tarnwick::test::game_of(OPERA_GAME.section(" 9.", 0, 0) + " *"), "en-US");
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
        QCOMPARE(outcome.results->size(), 16);
        for (const AnalysisResult& r : *outcome.results) {
            QVERIFY(r.book);
            QCOMPARE(r.move_score, 1.0);
            // A book ply has no evaluations, best move or alternatives, since no search was made
            // for it; its full score is given outright.
            QVERIFY(!r.eval_before && !r.eval_after && !r.best_move && r.alts.isEmpty());
            QVERIFY(std::holds_alternative<std::monostate>(r.engine_score));
        }
        QCOMPARE(outcome.accuracy, 100.0);
        QCOMPARE(analyzer.engine_starts(), 0);
        QCOMPARE(analyzer.searches(), 0);
    }

    void book_stops_at_ply_thirty_and_gaps_break_the_cache() {
        // Every ply of the game is in the book, except ply 3.
        const QString book = write_book(dir_, OPERA_GAME, 33, {3});
        StockfishAnalyzer analyzer(STOCKFISH, SHALLOW, book);
        const GameAnalysis outcome = analyzer.analyze(tarnwick::test::game_of(OPERA_GAME), "en-US");
        QVERIFY(!outcome.error);
        const QList<AnalysisResult>& results = *outcome.results;
        QCOMPARE(results.size(), 33);
        for (int ply = 1; ply <= 33; ++ply) {
            // The book file holds plies 31 to 33 as well, so only the analyzer's own limit can
            // make them non-book.
            const bool expected_book = ply <= 30 && ply != 3;
            QVERIFY2(results[ply - 1].book == expected_book, qPrintable(QString::number(ply)));
        }
        // Ply 3 searches before and after; plies 31-33 share their searches: 2 + 4.
        QCOMPARE(analyzer.searches(), 6);
        QCOMPARE(analyzer.engine_starts(), 1);
    }

    void records_and_the_search_cache() {
        const QString game = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *";
        QList<int> indexes;
        QList<int> percents;
        StockfishAnalyzer analyzer(STOCKFISH, SHALLOW, no_book_);
        const GameAnalysis outcome = analyzer.analyze(
            tarnwick::test::game_of(game), "en-US",
            [&](int percent, std::optional<int>) { percents.append(percent); },
            [&](int index, int total, const QString& san, const QString& fen,
                const AnalysisResult& record) {
                // A failed comparison here returns from the callback alone and the review goes on,
                // but that index is then missing from the list checked afterwards.
                QCOMPARE(total, 6);
                QCOMPARE(san, record.move);
                QCOMPARE(fen, record.fen_after);
                indexes.append(index);
            });
        QVERIFY(!outcome.error);
        QCOMPARE(indexes, QList<int>({1, 2, 3, 4, 5, 6}));
        // Percentages are cut down, not rounded: 1 of 6 is 16.7 and gives 16, 4 of 6 is 66.7 and
        // gives 66.
        QCOMPARE(percents, QList<int>({16, 33, 50, 66, 83, 100}));
        // The start position and the position after each of the six plies are searched once.
        // Searching before and after every ply separately would take 12.
        QCOMPARE(analyzer.searches(), 7); // n + 1, not 2n
        QCOMPARE(analyzer.engine_starts(), 1);

        const QList<AnalysisResult>& results = *outcome.results;
        const AnalysisResult& first = results[0];
        QCOMPARE(first.turn_color, QString("Turn 1 White"));
        QCOMPARE(first.move, QString("e4"));
        QCOMPARE(first.move_uci, QString("e2e4"));
        QCOMPARE(first.legal_count, 20);
        // The en passant field is "-" although the pawn moved two squares, as no black pawn stands
        // ready to take it.
        QCOMPARE(first.fen_after,
                 QString("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"));
        QVERIFY(!first.book);
        QCOMPARE(first.alts.size(), 2);
        QCOMPARE(first.best_move, first.alts[0].uci);
        QVERIFY(first.eval_before && first.eval_before->cp);
        QVERIFY(first.eval_after && first.eval_after->cp);
        // The engine score is Black's view; the pair is White's.
        QCOMPARE(std::get<int>(first.engine_score), -*first.eval_after->cp);
        QCOMPARE(results[1].turn_color, QString("Turn 1 Black"));
        QCOMPARE(results[5].turn_color, QString("Turn 3 Black"));
        // The cached after-search is the next ply's before-search.
        for (int i = 1; i < results.size(); ++i) {
            QCOMPARE(results[i].eval_before, results[i - 1].eval_after);
            QCOMPARE(results[i].alts, results[i - 1].replies);
        }
        // Every kept line starts with its move and plays legally from its position.
        chess::Position board;
        // The alternatives start from the position before the ply and the replies from the one
        // after it, so `board` must move on only once both have been checked.
        for (const AnalysisResult& r : results) {
            QVERIFY(!r.replies.isEmpty());
            for (const auto& [lines, start] :
                 {std::pair{&r.alts, board},
                  std::pair{&r.replies, *chess::Position::from_fen(r.fen_after.toStdString())}}) {
                for (const CandidateLine& line : *lines) {
                    QVERIFY(!line.pv.isEmpty() && line.pv.size() <= KEPT_LINE_PLIES);
                    // The analyzer stores the move twice, as `uci` and as the head of `pv`, and
                    // the two must agree.
                    QCOMPARE(line.pv.first(), line.uci);
                    chess::Position walk = start;
                    for (const QString& uci : line.pv) {
                        const auto move = chess::parse_uci(walk, uci.toStdString());
                        QVERIFY2(move, qPrintable(uci));
                        walk.push(*move);
                    }
                }
            }
            board.push(*chess::parse_uci(board, r.move_uci.toStdString()));
        }
        double sum = 0;
        for (const AnalysisResult& r : results) {
            sum += r.move_score;
        }
        // The mean score becomes a percentage with one decimal: a mean of 0.8765432 gives 876.5,
        // rounded to 877, and so 87.7.
        QCOMPARE(outcome.accuracy, std::nearbyint(sum / 6 * 1000) / 10);
    }

    void stop_after_ply_k_keeps_k_records() {
        int done = 0;
        StockfishAnalyzer analyzer(STOCKFISH, SHALLOW, no_book_);
        const GameAnalysis outcome = analyzer.analyze(
            tarnwick::test::game_of(OPERA_GAME), "en-US", {},
            [&](int, int, const QString&, const QString&, const AnalysisResult&) { ++done; },
            [&] { return done >= 5; });
        QCOMPARE(outcome.results->size(), 5);
        double sum = 0;
        for (const AnalysisResult& r : *outcome.results) {
            sum += r.move_score;
        }
        // The accuracy is the mean over the five records kept, not over the 33 plies of the game.
        QCOMPARE(outcome.accuracy, std::nearbyint(sum / 5 * 1000) / 10);

        StockfishAnalyzer stopped(NO_ENGINE, SHALLOW, no_book_);
        const GameAnalysis nothing = stopped.analyze(tarnwick::test::game_of(OPERA_GAME), "en-US",
                                                     {}, {}, [] { return true; });
        QVERIFY(!nothing.error);
        // Stopping before the first ply is not an error. The result list is present but empty, and
        // there is no accuracy because there is nothing to average. The missing engine goes
        // unnoticed.
        QVERIFY(nothing.results->isEmpty());
        QVERIFY(!nothing.accuracy);
    }

    void walking_into_mate_costs_accuracy() {
        StockfishAnalyzer analyzer(STOCKFISH, SHALLOW, no_book_);
        const GameAnalysis outcome = analyzer.analyze(tarnwick::test::game_of(FOOLS_MATE), "en-US");
        QVERIFY(!outcome.error);
        const QList<AnalysisResult>& r = *outcome.results;
        QCOMPARE(r.size(), 4);
        // 2. g4 allows mate in one: it scores nothing, though the search after it is a mate.
        QCOMPARE(r[2].eval_after->mate, -1);
        QCOMPARE(r[2].move_score, 0.0);
        QCOMPARE(std::get<QString>(r[2].engine_score), QString("Checkmate in 1"));
        // The mating move itself scores fully.
        QCOMPARE(r[3].move_score, 1.0);
        // Zero stands for a mate already on the board.
        QCOMPARE(r[3].eval_after->mate, 0);
        QCOMPARE(std::get<QString>(r[3].engine_score), QString("Checkmate"));
        QVERIFY(!r[3].alts.isEmpty());
        // With one ply of four scoring nothing and the others at most 1, the accuracy cannot pass
        // 3 / 4, or 75.
        QVERIFY(*outcome.accuracy <= 75.0);
    }

    // Every move the engine's own choice: a search after a move that finds a mate the search
    // before it had not seen is a gain for the mover, never a loss.
    void engine_moves_to_mate_review_as_accurate() {
        const std::string start = "8/8/8/4k3/8/8/8/KQ6 w - - 0 1";
        const auto engine = open_stockfish(STOCKFISH);
        chess::Position board = *chess::Position::from_fen(start);
        // The limit of 80 plies ends the loop even if the engine makes no progress. A draw ends it
        // too, which is why the checkmate is verified before the review.
        while (!board.is_game_over() && board.move_stack().size() < 80) {
            const auto best = engine->search(QString::fromStdString(board.fen()), {14, {}, {}}, 1);
            const auto move = chess::parse_uci(board, best.best_move->toStdString());
            board.push(*move);
        }
        engine->quit();
        chess::Game game = chess::Game::from_moves(board.root(), board.move_stack());
        game.set_header("SetUp", "1");
        // The game does not begin from the usual array, so the headers must carry its start
        // position along with the moves.
        game.set_header("FEN", start);
        QVERIFY(board.is_checkmate());
        // The review uses the same depth of 14 as the searches that chose the moves.
        StockfishAnalyzer analyzer(STOCKFISH, analysis_limit(14), no_book_);
        const GameAnalysis outcome = analyzer.analyze(game, "en-US");
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
        QVERIFY2(*outcome.accuracy >= 95.0, qPrintable(QString::number(*outcome.accuracy)));
    }

    // Glaurung reports a mated position with no score at all; the review stands on the rules.
    void a_second_engine_reviews_too() {
        // The last argument asks for two engines. Sharing the work must not add searches: seven
        // plies still take eight, one for the start and one after each ply.
        StockfishAnalyzer analyzer("/usr/games/glaurung", SHALLOW, no_book_, 2);
        const GameAnalysis outcome = analyzer.analyze(
            tarnwick::test::game_of("1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# 1-0"), "en-US");
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
        const QList<AnalysisResult>& r = *outcome.results;
        QCOMPARE(r.size(), 7);
        QCOMPARE(r[6].move_score, 1.0);
        QCOMPARE(r[6].best_move, QString("h5f7"));
        // The mate counts as 1 and not -1 because it is White who mates, with 4. Qxf7.
        QVERIFY(r[5].eval_after && r[5].eval_after->mate == 1); // Nf6 allows mate in one
        QCOMPARE(r[5].move_score, 0.0);
        QCOMPARE(analyzer.searches(), 8);
    }

    void killed_engine_fails_fast_and_the_next_analysis_works() {
        StockfishAnalyzer analyzer(STOCKFISH, AnalysisLimit{30, 2.0}, no_book_);
        QElapsedTimer since_kill;
        try {
            // The callback runs during analyze(), so the engine is alive and its process id can be
            // read when the second record arrives. The kill then lands with most of the game still
            // to be searched.
            analyzer.analyze(
                tarnwick::test::game_of(OPERA_GAME), "en-US", {},
                [&](int index, int, const QString&, const QString&, const AnalysisResult&) {
                    if (index == 2) {
                        ::kill(pid_t(analyzer.engine_process_id()), SIGKILL);
                        since_kill.start();
                    }
                });
            QFAIL("the analysis must break off");
        } catch (const EngineError& error) {
            // Proves that the error came after the kill and not from a failure before the second
            // record.
            QVERIFY(since_kill.isValid());
            QVERIFY(since_kill.elapsed() < 2000);
            QVERIFY(!error.failure().detail.isEmpty());
        }
        // After the failure the analyzer must no longer hold the id of the dead process.
        QCOMPARE(analyzer.engine_process_id(), 0);
        // A new analyzer starts its own engine, so the loss of the earlier one must leave nothing
        // behind that disturbs it.
        StockfishAnalyzer next(STOCKFISH, SHALLOW, no_book_);
        const GameAnalysis outcome = next.analyze(tarnwick::test::game_of(FOOLS_MATE), "en-US");
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.results->size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestStockfishAnalyzer)
#include "test_stockfish_analyzer.moc"
