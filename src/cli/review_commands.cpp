/*
 * Reviews chess games from a PGN file with the engine and prints the labelled moves as a table, as
 * JSON or as annotated PGN. Both commands parse their arguments into ReviewOptions; a single game
 * then goes through run_review and a whole file through review_all, and the two paths meet in
 * review_game, which analyses, classifies and, when a player is named, stores training positions.
 * Most steps return either their result or an error text, and the outer functions turn that into
 * exit status 0, 1 or 2. With --all, the analyzers share one pool of engines, which is replaced
 * when it breaks.
 */
#include "app/analysis_limits.h"
#include "app/i18n.h"
#include "app/pgn_problem.h"
#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "chess/san.h"
#include "cli/command.h"
#include "core/engine/engine_budget.h"
#include "core/engine/evaluation.h"
#include "core/engine/review_lookahead.h"
#include "core/engine/search_pool.h"
#include "core/engine/stockfish_analyzer.h"
#include "core/puzzles/game_positions.h"
#include "core/review/annotated_pgn.h"
#include "core/review/move_classification.h"
#include "core/review/move_facts.h"
#include "core/review/player_match.h"
#include "data/engine_path.h"
#include "data/puzzles.h"
#include "data/settings.h"

#include <QDate>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <tuple>

namespace tarnwick::cli {

namespace {

using namespace tarnwick::engine;
using namespace tarnwick::review;

// The command line's messages are for developers and scripts, so they are in English.
const QString LANGUAGE = QString::fromLatin1(LANGUAGE_EN);

// What the user asked for, with absent values kept absent: limit_of and engine_count settle the
// defaults later, so "not given" stays distinct from any value that was typed.
struct ReviewOptions {
    QString file;
    std::optional<int> depth;
    std::optional<chess::Color> side; // absent: both sides
    bool json = false;
    bool all = false;
    bool why = false;           // the table gives the grounds of each notable label
    std::optional<int> engines; // absent: the setting
    QString player;             // whose mistakes become training positions; empty: nobody's
};

void print_error(const QString& message) {
    std::fprintf(stderr, "tarnwick-cli: %s\n", message.toUtf8().constData());
}

// Reads FILE, --depth N and, where allowed, --side and --json; an error text on bad usage.
std::variant<ReviewOptions, QString> parse_options(const QStringList& args, bool review) {
    // The review flag is false for the annotate command. The branches guarded by it are then
    // passed over, and an option such as --json ends up as an unexpected argument.
    ReviewOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An option that needs a value matches only when something follows it. A trailing
        // "--depth" therefore drops through to the "unexpected argument" branch.
        if (arg == "--depth" && i + 1 < args.size()) {
            bool ok = false;
            // The increment consumes the value, so the loop does not see it again as a file name.
            // Text such as "12x" clears ok and is refused, and a repeated option overwrites the
            // earlier value.
            const int depth = args[++i].toInt(&ok);
            if (!ok || depth < 1 || depth > 99) {
                return QString("--depth takes a whole number from 1 to 99");
            }
            options.depth = depth;
        } else if (review && arg == "--side" && i + 1 < args.size()) {
            const QString side = args[++i];
            options.side = chess::color_from_text(side.toStdString());
            // A missing colour is accepted only for the word "all", which leaves the side absent,
            // meaning both.
            if (!options.side && side != "all") {
                return QString("--side takes all, white or black");
            }
        } else if (review && arg == "--json") {
            options.json = true;
        } else if (review && arg == "--all") {
            options.all = true;
        } else if (review && arg == "--why") {
            options.why = true;
        } else if (review && arg == "--player" && i + 1 < args.size()) {
            options.player = args[++i];
            // Only the check is trimmed; the name is kept as it was typed.
            if (options.player.trimmed().isEmpty()) {
                return QString("--player takes a name");
            }
        } else if (arg == "--engines" && i + 1 < args.size()) {
            bool ok = false;
            const int engines = args[++i].toInt(&ok);
            // Zero is a real choice here, automatic, and differs from leaving the option out,
            // which falls back to the saved setting.
            if (!ok || engines < 0 || engines > 64) {
                return QString("--engines takes a whole number from 0 (automatic) to 64");
            }
            options.engines = engines;
        } else if (arg.startsWith("--") || !options.file.isEmpty()) {
            // Catches both an unknown option and a second file name, since only one file is taken.
            return QString("unexpected argument '%1'").arg(arg);
        } else {
            options.file = arg;
        }
    }
    if (options.file.isEmpty()) {
        return QString("a PGN file is needed");
    }
    return options;
}

// An absent result means the file could not be opened, and error then holds the reason. An empty
// file is no failure: it gives an empty string, which the PGN checks of the callers have to deal
// with.
std::optional<QString> read_text(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QString("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// The annotated game, or an error text; progress goes to stderr.
struct Reviewed {
    // These records come from the game kept below. game_facts and annotated_pgn take the two
    // together, so they must not be mixed between games.
    QList<AnnotatedResult> records;
    // Stays 0.0 when the analysis gave no accuracy.
    double accuracy = 0.0;
    // A copy, so that the result remains usable after the caller's parsed game is gone.
    chess::Game game;
};

// Without --depth an empty value is passed on, and analysis_limit chooses the limit.
AnalysisLimit limit_of(const ReviewOptions& options) {
    return analysis_limit(options.depth ? std::optional<double>(*options.depth) : std::nullopt);
}

// A number from the command line wins over the setting, even when it is 0; the machine's thread
// count is passed along for the final choice.
int engine_count(const ReviewOptions& options) {
    return analysis_engine_count(options.engines ? *options.engines : get_analysis_engines(),
                                 QThread::idealThreadCount());
}

// The progress line on stderr, rewritten in place: "[game 2/9] analysing 31/80 Nf3 38% ~41s
// left".
class ProgressLine {
public:
    explicit ProgressLine(QString prefix) : prefix_(std::move(prefix)) {}
    // Only remembers the move; the text appears with the next call to progress.
    void move(int index, int total, const QString& san) {
        index_ = index;
        total_ = total;
        san_ = san;
    }
    void progress(int percent, std::optional<int> seconds_left) {
        const QString left = seconds_left ? QString(" ~%1s left").arg(*seconds_left) : QString();
        // The carriage return goes back to the start of the line, and the padded fields wipe out
        // longer text from before. For example " ~5s left" has 9 characters and is filled up to
        // 14, which covers an earlier " ~120s left" of 11.
        std::fprintf(stderr, "\r%sanalysing %d/%d %-8s %3d%%%-14s", prefix_.toUtf8().constData(),
                     index_, total_, san_.toUtf8().constData(), percent, left.toUtf8().constData());
        std::fflush(stderr);
    }
    // Leaves the rewritten line, so that the next message does not start in the middle of it.
    void end() { std::fprintf(stderr, "\n"); }

private:
    QString prefix_;
    int index_ = 0;
    int total_ = 0;
    QString san_;
};

// The player's Mistakes, Blunders and Misses of this game into "From my games".
std::optional<QString> keep_positions(const Reviewed& reviewed, const QString& player) {
    // The result works the other way round from most functions here: an empty optional means the
    // positions were stored, and a text is the error.
    puzzles::ReviewedGame game;
    game.pgn = QString::fromStdString(chess::write_pgn(reviewed.game));
    game.records = reviewed.records;
    game.player_side = review::player_side(reviewed.game, player);
    game.review_date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    try {
        puzzles::add_reviewed_game(game);
    } catch (const PuzzleStoreError& error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

// With a pool the analyzer uses the shared engines; a null pool leaves it to its own, as for the
// review of a single game.
std::unique_ptr<StockfishAnalyzer> make_analyzer(const ReviewOptions& options,
                                                 const std::shared_ptr<SearchPool>& pool) {
    auto analyzer = std::make_unique<StockfishAnalyzer>(std::nullopt, limit_of(options),
                                                        std::nullopt, engine_count(options));
    if (pool) {
        analyzer->share_engines(pool);
    }
    return analyzer;
}

// Takes one game through analysis, classification and the optional storing of positions. The
// analyzer comes from the caller because review_all gets its analyzers from the lookahead, while
// run_review makes one for the occasion.
std::variant<Reviewed, QString> review_game(const chess::Game& game, const ReviewOptions& options,
                                            StockfishAnalyzer& analyzer,
                                            const QString& prefix = {}) {
    ProgressLine line(prefix);
    GameAnalysis outcome;
    // The analysis can fail in two ways, by throwing or by returning an error in its outcome. Both
    // become the error text of the variant, and the progress line is ended first in either case.
    try {
        outcome = analyzer.analyze(
            game, LANGUAGE,
            [&](int percent, std::optional<int> seconds_left) {
                line.progress(percent, seconds_left);
            },
            [&](int index, int total, const QString& san, const QString&, const AnalysisResult&) {
                line.move(index, total, san);
            });
    } catch (const std::exception& e) {
        line.end();
        return QString::fromUtf8(e.what());
    }
    line.end();
    if (outcome.error) {
        return *outcome.error;
    }
    // A capped search still counts towards the review; the note only tells the user that the
    // requested depth was not reached everywhere.
    if (const int capped = analyzer.capped_searches(); capped > 0) {
        std::fprintf(stderr, "%snote: %d searches stopped at the node cap before depth %d\n",
                     prefix.toUtf8().constData(), capped, limit_of(options).depth);
    }
    Reviewed reviewed;
    // The results may be dereferenced only now, after the error check above.
    reviewed.records = classify(*outcome.results, game).first;
    reviewed.accuracy = outcome.accuracy.value_or(0.0);
    reviewed.game = game;
    // Storing is part of the review when a player is named: if it fails, the caller receives the
    // error text instead of the reviewed game.
    if (!options.player.isEmpty()) {
        if (const auto error = keep_positions(reviewed, options.player)) {
            return *error;
        }
    }
    return reviewed;
}

std::variant<Reviewed, QString> run_review(const ReviewOptions& options) {
    QString error;
    const std::optional<QString> text = read_text(options.file, error);
    if (!text) {
        return error;
    }
    const auto game = chess::read_game(text->toStdString());
    // This check has to come before the game is dereferenced below, as reading may have produced
    // none.
    if (auto problem = pgn_game_problem(game, LANGUAGE)) {
        return *problem;
    }
    // The temporary analyzer lives until the end of this full expression, so the reference stays
    // valid throughout the call.
    return review_game(*game, options, *make_analyzer(options, nullptr));
}

// The result where the move ended the game, else the engine's score.
QString eval_text(const AnnotatedResult& record) {
    // A FEN that cannot be parsed is not an error here; the engine's score is used instead, and
    // without a score the cell stays empty.
    if (const auto after = chess::Position::from_fen(record.fen_after.toStdString())) {
        if (const auto final = final_eval(*after)) {
            return final->text;
        }
    }
    const auto& pair = record.eval_after;
    return pair ? format_eval(pair->cp, pair->mate) : QString();
}

// Each record as the analysis keeps it, with the grounds of its label as "why".
nlohmann::ordered_json records_json(const Reviewed& reviewed) {
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    const QList<MoveFacts> facts = game_facts(reviewed.game, reviewed.records);
    for (qsizetype i = 0; i < reviewed.records.size(); ++i) {
        nlohmann::ordered_json record = to_json(reviewed.records[i]);
        // The facts are matched to the records by position. Should there be fewer facts than
        // records, the remaining records get null rather than an access past the end.
        record["why"] = i < facts.size() ? to_json(facts[i]) : nlohmann::ordered_json(nullptr);
        records.push_back(std::move(record));
    }
    return records;
}

nlohmann::ordered_json summary_json(const ReviewSummary& summary) {
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    // Walking the fixed list of labels, not the counts, puts a label that never occurred into the
    // output as 0 and keeps the keys in the same order each time.
    for (const MoveLabel label : MOVE_LABELS) {
        counts[to_text(label).toStdString()] = summary.counts.value(label, 0);
    }
    return {{"counts", counts},
            {"total", summary.total},
            {"text", format_summary(summary).toStdString()}};
}

void print_table(const Reviewed& reviewed, std::optional<chess::Color> side, bool why) {
    // Facts are worked out for the whole game, before any filter by side, so that index i means
    // the same move in both lists. Without --why the list is empty, and the size test in the loop
    // then suppresses the explanations.
    const QList<MoveFacts> facts =
        why ? game_facts(reviewed.game, reviewed.records) : QList<MoveFacts>{};
    std::printf("%-18s %-9s %-11s %-8s %s\n", "turn", "move", "label", "eval", "best");
    for (qsizetype i = 0; i < reviewed.records.size(); ++i) {
        const AnnotatedResult& record = reviewed.records[i];
        // Skips the other side's moves but keeps counting, which preserves the pairing with the
        // facts.
        if (side && record.side != side) {
            continue;
        }
        std::printf("%-18s %-9s %-11s %-8s %s\n", record.turn_color.toUtf8().constData(),
                    record.move.toUtf8().constData(),
                    (record.label ? to_text(*record.label) : QString()).toUtf8().constData(),
                    eval_text(record).toUtf8().constData(),
                    record.best_move.value_or("").toUtf8().constData());
        if (i < facts.size() && record.label && is_notable(*record.label)) {
            for (const QString& sentence : why_texts(facts[i], LANGUAGE)) {
                std::printf("    %s\n", sentence.toUtf8().constData());
            }
        }
    }
    // The label summary follows the chosen side, while the accuracy below is the figure for the
    // game as a whole.
    const ReviewSummary summary = summary_for(reviewed.records, side);
    std::printf("\n%s\n", format_summary(summary).toUtf8().constData());
    std::printf("accuracy %.1f (%s)\n", reviewed.accuracy,
                rating_key(reviewed.accuracy).value_or("").toUtf8().constData());
}

// A missing, empty or blank tag becomes "?", so games without names still fill their columns and
// are gathered under that one entry in the totals per player.
QString tag_or_unknown(const chess::Game& game, const char* name) {
    const QString value = QString::fromStdString(game.header(name).value_or("")).trimmed();
    return value.isEmpty() ? QStringLiteral("?") : value;
}

// Running sums for one name as it is spelled in the game headers, filled game by game in
// review_all.
struct PlayerTotals {
    int games = 0;
    double accuracy_sum = 0.0;
    // Counts only the games that gave this player an accuracy, and is the divisor for the average.
    // It can be lower than games.
    int accuracy_games = 0;
    QMap<MoveLabel, int> counts;
};

QString accuracy_text(std::optional<double> accuracy) {
    return accuracy ? QString::number(*accuracy, 'f', 1) : QStringLiteral("-");
}

// Absent accuracy is null in JSON, where the table shows "-".
nlohmann::ordered_json accuracy_json(std::optional<double> accuracy) {
    return accuracy ? nlohmann::ordered_json(*accuracy) : nlohmann::ordered_json();
}

// Every game of the file, the engines shared across them; a game that fails is reported in
// its line and the rest go on. Ends with a summary per player name.
int review_all(const ReviewOptions& options) {
    QString error;
    const std::optional<QString> text = read_text(options.file, error);
    if (!text) {
        print_error(error);
        return 1;
    }
    const std::vector<chess::Game> games = chess::read_games(text->toStdString());
    if (games.empty()) {
        print_error(t("pgn_invalid", LANGUAGE));
        return 1;
    }
    // Looked up once before the loop, so a missing engine ends the command with one message
    // instead of failing game after game.
    QString engine_path;
    try {
        engine_path = get_stockfish_path(LANGUAGE);
    } catch (const std::exception& e) {
        print_error(QString::fromUtf8(e.what()));
        return 1;
    }
    // Measured before the pool starts its engines. A pool built later reuses this figure and the
    // same engine count.
    const std::optional<qint64> free_mb = free_memory_mb();
    const int engines = analysis_engines_in_memory(engine_count(options), free_mb);
    // Kept as a function because the pool is built again, with the same options, when an engine
    // dies.
    const auto fresh_pool = [&] {
        const AnalysisLimit limit = limit_of(options);
        return std::make_shared<SearchPool>(
            SearchPool::Options{engine_path, review_search_limit(limit), REVIEW_MULTIPV, engines,
                                analysis_hash_mb(engines, free_mb)});
    };
    // The lookahead below captures this variable by reference, so assigning a new pool here is
    // enough for later analyzers to use it.
    std::shared_ptr<SearchPool> pool = fresh_pool();

    if (!options.json) {
        std::printf("%-4s %-20s %-20s %-8s %-8s %-7s %-7s %s\n", "game", "white", "black", "result",
                    "accuracy", "white", "black", "labels");
    }
    std::map<QString, PlayerTotals> players;
    int failed = 0;
    const int total = int(games.size());
    // The next games' searches are queued while this one's run, so no engine waits for the
    // slowest search of a game before the next game begins.
    ReviewLookahead lookahead(engines, [&] { return make_analyzer(options, pool); });
    for (int i = 0; i < total; ++i) {
        const chess::Game& game = games[size_t(i)];
        const QString white = tag_or_unknown(game, "White");
        const QString black = tag_or_unknown(game, "Black");
        const QString result = QString::fromStdString(std::string(chess::to_text(game.result)));
        std::variant<Reviewed, QString> outcome;
        // A game with a PGN problem never reaches the engine; its text takes the same route as a
        // failed review.
        if (auto problem = pgn_game_problem(game, LANGUAGE)) {
            outcome = *problem;
        } else {
            const std::unique_ptr<StockfishAnalyzer> analyzer = lookahead.take(games, size_t(i));
            outcome = review_game(game, options, *analyzer,
                                  QString("[game %1/%2] ").arg(i + 1).arg(total));
            // Tested after each reviewed game, whether it succeeded or not. The queued analyzers
            // were made for the broken pool, so they are dropped before the new one is built. The
            // game just finished keeps its outcome and is not tried again.
            if (pool->broken()) {
                lookahead.clear();
                pool = fresh_pool(); // a dead engine must not fail the games after it
            }
        }
        // The start of the game's JSON line, shared by success and failure. The index counts from
        // 1, as in the table and the progress prefix.
        nlohmann::ordered_json line{{"index", i + 1},
                                    {"white", white.toStdString()},
                                    {"black", black.toStdString()},
                                    {"result", result.toStdString()}};
        if (const QString* message = std::get_if<QString>(&outcome)) {
            // A failed game still gets its row on stdout, so each game of the file has one. It
            // then skips the code below and adds nothing to the players' totals.
            ++failed;
            if (options.json) {
                line["error"] = message->toStdString();
                std::printf("%s\n", line.dump().c_str());
            } else {
                std::printf("%-4d %-20s %-20s %-8s error: %s\n", i + 1,
                            white.left(20).toUtf8().constData(),
                            black.left(20).toUtf8().constData(), result.toUtf8().constData(),
                            message->toUtf8().constData());
            }
            // Piped output is normally buffered in blocks; flushing lets a reader follow the games
            // as they finish.
            std::fflush(stdout);
            continue;
        }
        const Reviewed& reviewed = std::get<Reviewed>(outcome);
        const std::optional<double> by_white = side_accuracy(reviewed.records, chess::WHITE);
        const std::optional<double> by_black = side_accuracy(reviewed.records, chess::BLACK);
        // Credits each side's moves to the name that played it. When both tags read the same, for
        // example "?", both turns of this loop land in one entry and its games count rises by 2.
        for (const auto& [name, side, accuracy] : {std::tuple{white, chess::WHITE, by_white},
                                                   std::tuple{black, chess::BLACK, by_black}}) {
            PlayerTotals& totals = players[name];
            ++totals.games;
            // A side without an accuracy counts as a game played but is kept out of the average,
            // instead of pulling it down as a zero.
            if (accuracy) {
                totals.accuracy_sum += *accuracy;
                ++totals.accuracy_games;
            }
            const ReviewSummary summary = summary_for(reviewed.records, side);
            for (auto it = summary.counts.cbegin(); it != summary.counts.cend(); ++it) {
                totals.counts[it.key()] += it.value();
            }
        }
        // No side is given here, so this summary covers both, unlike the ones just added to the
        // totals.
        const ReviewSummary summary = summary_for(reviewed.records, std::nullopt);
        if (options.json) {
            line["accuracy"] = reviewed.accuracy;
            line["rating"] = rating_key(reviewed.accuracy).value_or("").toStdString();
            line["white_accuracy"] = accuracy_json(by_white);
            line["black_accuracy"] = accuracy_json(by_black);
            line["summary"] = summary_json(summary);
            line["records"] = records_json(reviewed);
            std::printf("%s\n", line.dump().c_str());
        } else {
            // Names are cut to 20 characters to fit the column width in the header row.
            std::printf("%-4d %-20s %-20s %-8s %-8.1f %-7s %-7s %s\n", i + 1,
                        white.left(20).toUtf8().constData(), black.left(20).toUtf8().constData(),
                        result.toUtf8().constData(), reviewed.accuracy,
                        accuracy_text(by_white).toUtf8().constData(),
                        accuracy_text(by_black).toUtf8().constData(),
                        format_summary(summary).toUtf8().constData());
        }
        std::fflush(stdout);
    }

    // Per player: their own plies only, averaged over the games they played.
    nlohmann::ordered_json summary = nlohmann::ordered_json::array();
    if (!options.json) {
        std::printf("\n%-20s %-6s %-8s %s\n", "player", "games", "accuracy", "labels");
    }
    // The map is ordered by name, so the players come out sorted and not in order of appearance.
    for (const auto& [name, totals] : players) {
        // Built as JSON straight away: an optional<double> here trips GCC's uninitialised check.
        nlohmann::ordered_json average; // null when no game of theirs had a ply
        if (totals.accuracy_games > 0) {
            // Rounded to one decimal: a sum of 250 over 3 games is 83.33, becomes 833.3 and then
            // 833, and ends as 83.3. The test above also prevents a division by zero.
            average = std::nearbyint(totals.accuracy_sum / totals.accuracy_games * 10.0) / 10.0;
        }
        ReviewSummary labels;
        labels.counts = totals.counts;
        if (options.json) {
            nlohmann::ordered_json counts = nlohmann::ordered_json::object();
            for (const MoveLabel label : MOVE_LABELS) {
                counts[to_text(label).toStdString()] = totals.counts.value(label, 0);
            }
            summary.push_back({{"player", name.toStdString()},
                               {"games", totals.games},
                               {"accuracy", average},
                               {"counts", counts}});
        } else {
            std::printf("%-20s %-6d %-8s %s\n", name.left(20).toUtf8().constData(), totals.games,
                        (average.is_null() ? QStringLiteral("-")
                                           : QString::number(average.get<double>(), 'f', 1))
                            .toUtf8()
                            .constData(),
                        format_summary(labels).toUtf8().constData());
        }
    }
    if (options.json) {
        // The last JSON line has "players" and no "index", which is how a reader can tell it from
        // the lines for single games.
        const nlohmann::ordered_json closing{
            {"games", total}, {"failed", failed}, {"players", summary}};
        std::printf("%s\n", closing.dump().c_str());
    }
    // Only a run in which every game failed counts as a failure: 2 failed games out of 9 still
    // give 0. The total is at least 1, because an empty list returned earlier.
    return failed == total ? 1 : 0;
}

int run_review_command(const QStringList& args) {
    const auto parsed = parse_options(args, true);
    if (const QString* usage = std::get_if<QString>(&parsed)) {
        print_error(*usage);
        return 2;
    }
    const ReviewOptions& options = std::get<ReviewOptions>(parsed);
    // Branches off before run_review, which handles a single game, and review_all prints its own
    // output and decides its own status.
    if (options.all) {
        return review_all(options);
    }
    const auto outcome = run_review(options);
    if (const QString* error = std::get_if<QString>(&outcome)) {
        print_error(*error);
        return 1;
    }
    const Reviewed& reviewed = std::get<Reviewed>(outcome);
    if (!options.json) {
        print_table(reviewed, options.side, options.why);
        return 0;
    }
    // Here the whole answer is one indented document, whereas --all writes one compact object per
    // line.
    const nlohmann::ordered_json json{
        {"accuracy", reviewed.accuracy},
        {"rating", rating_key(reviewed.accuracy).value_or("").toStdString()},
        {"side", options.side ? std::string(chess::to_text(*options.side)) : "all"},
        {"summary", summary_json(summary_for(reviewed.records, options.side))},
        {"records", records_json(reviewed)},
    };
    std::printf("%s\n", json.dump(2).c_str());
    return 0;
}

// Parsing with false leaves just the file, --depth and --engines. With no player set, review_game
// stores no positions for this command.
int run_annotate_command(const QStringList& args) {
    const auto parsed = parse_options(args, false);
    if (const QString* usage = std::get_if<QString>(&parsed)) {
        print_error(*usage);
        return 2;
    }
    const auto outcome = run_review(std::get<ReviewOptions>(parsed));
    if (const QString* error = std::get_if<QString>(&outcome)) {
        print_error(*error);
        return 1;
    }
    const Reviewed& reviewed = std::get<Reviewed>(outcome);
    // The PGN goes through "%s" and not as the format itself, since a percent sign in a comment or
    // tag would otherwise be read as a conversion.
    std::printf("%s", annotated_pgn(reviewed.game, reviewed.records).toUtf8().constData());
    return 0;
}

} // namespace

// The options named here repeat what parse_options accepts when its review flag is true, so the
// two have to change together.
TARNWICK_CLI_COMMAND(
    review, "review",
    "review FILE.pgn [--depth N] [--side all|white|black] [--json] [--why] "
    "[--all] [--engines N] [--player NAME]  (--player: NAME's Mistakes, Blunders and "
    "Misses become \"From my games\" puzzles)",
    "review a game (--all: every game of the file) with the engine", &run_review_command);
TARNWICK_CLI_COMMAND(annotate, "annotate", "annotate FILE.pgn [--depth N] [--engines N]",
                     "print the game as PGN with review labels and evaluations",
                     &run_annotate_command);

} // namespace tarnwick::cli
