/*
 * Runs the library subcommands: run_library looks the verb up in a table, parses the remaining
 * arguments against that verb's own flags and hands the resulting Options to one run function.
 * Import, list, show, stats and export reach the library through open_store, which also brings in
 * the profile's history; review goes straight to run_queue, and import ends there too when
 * --review was given. Results go to stdout, errors and progress to stderr, so JSON output can be
 * piped. Exit codes are 0 for success, 1 for a failure during the work and 2 for wrong usage.
 */
#include "app/i18n.h"
#include "cli/command.h"
#include "core/engine/engine_budget.h"
#include "core/library/library_export.h"
#include "core/library/library_import.h"
#include "core/library/library_list.h"
#include "core/library/library_stats.h"
#include "core/library/review_queue_worker.h"
#include "core/library/stored_review.h"
#include "data/atomic_file.h"
#include "data/library_store.h"
#include "data/pgn_file.h"
#include "data/profile.h"
#include "data/settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tarnwick::cli {

namespace {

using Json = nlohmann::ordered_json;
using namespace tarnwick::library;

// Passed wherever a message text is asked for, so the messages are in English whatever language
// the window uses.
const QString LANGUAGE = QString::fromLatin1(LANGUAGE_EN);

void print_error(const QString& message) {
    std::fprintf(stderr, "tarnwick-cli: %s\n", message.toUtf8().constData());
}

// The text for the code comes first and the detail follows in brackets; an empty detail leaves the
// brackets out.
QString error_text(const LibraryError& error) {
    const QString text = t(error.code, LANGUAGE);
    return error.detail.isEmpty() ? text : text + " (" + error.detail + ")";
}

// An absent value becomes JSON null and not 0, so a reader can tell a game without an accuracy
// from one that scored 0.
Json optional_json(const std::optional<double>& value) {
    return value ? Json(*value) : Json();
}

// Empty text gives an empty object, so a row without counts still has an object under that key.
// The false argument turns parse exceptions off, so malformed text does not throw here.
Json counts_json(const QString& counts) {
    return counts.isEmpty() ? Json::object() : Json::parse(counts.toStdString(), nullptr, false);
}

// Returns null once the reason has been printed, so callers only test the pointer and return 1. A
// notice by itself is printed and does not stop the command.
std::unique_ptr<LibraryStore> open_store() {
    std::optional<LibraryError> notice;
    auto opened = LibraryStore::open({}, &notice);
    if (notice) {
        print_error(error_text(*notice));
    }
    if (auto* error = std::get_if<LibraryError>(&opened)) {
        print_error(error_text(*error));
        return nullptr;
    }
    // Takes the pointer out of the variant; ownership passes to the caller, and the library stays
    // open for as long as that pointer lives.
    auto store = std::move(std::get<std::unique_ptr<LibraryStore>>(opened));
    // The profile's older history joins the library the first time it is opened.
    if (const auto profile = load_profile()) {
        // The two lists are filled in step: the same index in both belongs to the same profile
        // entry, so neither may skip an entry alone.
        QList<QPair<QString, double>> history;
        QStringList texts;
        for (const HistoryEntry& entry : profile->history) {
            history.append({entry.date, entry.accuracy});
            texts.append(entry.pgn);
        }
        // A failed migration is reported but the store is still returned, so the command goes on
        // with what the library holds. Nothing here remembers an earlier run: the call is made on
        // each open that finds a profile.
        if (auto error = migrate_profile_history(*store, profile->username, history, texts)) {
            print_error(error_text(*error));
        }
    }
    return store;
}

// One struct serves all the verbs; a field whose flag the verb does not accept keeps its default.
// depth and engines are optional because "not given" differs from a given value: --engines 0 asks
// for the automatic count and overrides the stored setting, while leaving it out uses that
// setting.
struct Options {
    QStringList positional;
    bool json = false;
    bool review = false;
    bool annotated = false;
    bool no_cache = false;
    std::optional<int> depth;
    std::optional<int> engines;
    QString player;
};

// Gives the filled options or, as the QString alternative, a message for the user. A flag that
// exists but is not in the verb's list falls through to the unexpected-argument branch: "list
// --depth 12" is refused at --depth, before 12 is looked at.
std::variant<Options, QString> parse(const QStringList& args, const QStringList& flags) {
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool allowed = flags.contains(arg);
        // A flag that needs a value but comes last fails its own branch and is reported as
        // unexpected.
        const bool has_value = i + 1 < args.size();
        if (allowed && arg == "--json") {
            options.json = true;
        } else if (allowed && arg == "--review") {
            options.review = true;
        } else if (allowed && arg == "--no-cache") {
            options.no_cache = true;
        } else if (allowed && arg == "--annotated") {
            options.annotated = true;
        } else if (allowed && arg == "--player" && has_value) {
            options.player = args[++i];
        } else if (allowed && (arg == "--depth" || arg == "--engines") && has_value) {
            // toInt returns 0 for text it cannot read, and 0 is a valid --engines value, so only
            // this flag tells the two apart.
            bool ok = false;
            const int value = args[++i].toInt(&ok);
            if (arg == "--depth") {
                if (!ok || value < 1 || value > 99) {
                    return QString("--depth takes a whole number from 1 to 99");
                }
                options.depth = value;
            } else {
                if (!ok || value < 0 || value > 64) {
                    return QString("--engines takes a whole number from 0 (automatic) to 64");
                }
                options.engines = value;
            }
        } else if (arg.startsWith("--")) {
            return QString("unexpected argument '%1'").arg(arg);
        } else {
            // Whatever does not start with two dashes is kept in the order given. The number of
            // such arguments is not checked here; import, show and export each test for exactly
            // one.
            options.positional.append(arg);
        }
    }
    return options;
}

// Reviews what the queue holds with the same worker as the window; progress on stderr.
int run_queue(const Options& options) {
    // A count from the command line wins, even 0; without one the stored setting is used.
    const int engines = engine::analysis_engine_count(
        options.engines ? *options.engines : get_analysis_engines(), QThread::idealThreadCount());
    // The worker is given the library's path and not an open store, so a caller holding a store
    // should let it go first, as run_import does.
    ReviewQueueWorker worker(LibraryStore::default_path(), LANGUAGE, engines);
    worker.set_cache_enabled(!options.no_cache);
    // The worker's signals are handled in this thread, through this loop. That is why last, failed
    // and failure need no lock although the reviews run in another thread.
    QEventLoop loop;
    int failed = 0;
    QueueProgress last;
    QObject::connect(&worker, &ReviewQueueWorker::progress, &loop, [&](const QueueProgress& p) {
        // Kept because the summary after the loop is made from the final progress report.
        last = p;
        // A negative seconds_left means there is no estimate, and the text is then left out.
        const QString left =
            p.seconds_left >= 0 ? QString(" ~%1s left").arg(p.seconds_left) : QString();
        // The carriage return writes each report over the one before. The time is padded to 16
        // characters so that a shorter text covers what a longer one left behind.
        std::fprintf(stderr, "\r[%d/%d] game %lld %3d%%%-16s", p.done, p.total,
                     static_cast<long long>(p.game_id), p.game_percent, left.toUtf8().constData());
        std::fflush(stderr);
    });
    QObject::connect(&worker, &ReviewQueueWorker::game_finished, &loop,
                     [&](qint64 id, qint64, const QString& error) {
                         // An empty error means the game went well. A failed game is only counted
                         // here; the loop keeps running, and the count turns the exit code into 1
                         // at the end.
                         if (!error.isEmpty()) {
                             ++failed;
                             std::fprintf(stderr, "\ngame %lld: %s\n", static_cast<long long>(id),
                                          error.toUtf8().constData());
                         }
                     });
    // Holds a failure of the worker itself, as opposed to that of a single game. It ends the
    // command with 1 and without the summary.
    QString failure;
    QObject::connect(&worker, &Worker::failed, &loop,
                     [&](const Failure& f) { failure = f.message(LANGUAGE); });
    // Connected before start, so that even a queue that ends at once stops the loop. The quit is
    // queued behind the reports the worker sent earlier, so those are handled before exec returns.
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    // Leaves the line that the progress reports kept rewriting, so that what follows starts on a
    // fresh one.
    std::fprintf(stderr, "\n");
    if (!failure.isEmpty()) {
        print_error(failure);
        return 1;
    }
    // A position is either found in the cache or searched: 30 hits and 90 searches make 120
    // positions and print as 25.0%. The summary tests for zero positions to avoid dividing by
    // zero.
    const int positions = last.cache_hits + last.searches;
    std::fprintf(stderr,
                 "reviewed %d games; position cache %d of %d positions (%.1f%%); "
                 "%d searched once for two games\n",
                 last.done, last.cache_hits, positions,
                 positions > 0 ? 100.0 * last.cache_hits / positions : 0.0, last.shared);
    return failed > 0 ? 1 : 0;
}

// The file is read before the library is opened, so an unreadable one ends the command before the
// store or the profile's history is touched.
int run_import(const Options& options) {
    if (options.positional.size() != 1) {
        print_error("library import takes one PGN file");
        return 2;
    }
    const PgnFileText file = read_pgn_file(options.positional.first());
    if (file.error) {
        print_error(QString("cannot read %1: %2").arg(options.positional.first(), *file.error));
        return 1;
    }
    auto store = open_store();
    if (!store) {
        return 1;
    }
    // open_store keeps its own copy of the profile to itself, so it is loaded again here for the
    // user name and, further down, the review depth. Without a profile the name passed on is
    // empty.
    const auto profile = load_profile();
    const ImportReport report =
        import_pgn_text(*store, file.text, profile ? profile->username : QString(), options.player);
    // Problems do not fail the import: each is printed on stderr, and their number appears as
    // "left out" in the totals.
    for (const QString& problem : report.problems) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
    }
    std::printf("read %d games: %d new, %d already stored, %d left out\n", report.read,
                report.added, report.duplicates, int(report.problems.size()));
    // Tested after the totals are printed, so an import that stopped with an error still shows how
    // far it came.
    if (report.error) {
        print_error(error_text(*report.error));
        return 1;
    }
    if (!options.review) {
        return 0;
    }
    // The depth comes from --depth, then the profile, then the default. With --depth 18 and a
    // profile set to 14 the games are queued at 18; without the flag, at 14.
    const int depth =
        options.depth.value_or(profile ? profile->analysis_depth : DEFAULT_ANALYSIS_DEPTH);
    // run_queue takes no game ids: the games reach the worker through the queue in the library, so
    // they must be stored there first.
    if (auto error = store->enqueue(report.ids, depth)) {
        print_error(error_text(*error));
        return 1;
    }
    // Lets go of this store before the worker starts on the same library.
    store.reset();
    return run_queue(options);
}

int run_list(const Options& options) {
    auto store = open_store();
    if (!store) {
        return 1;
    }
    ListQuery query;
    // The list comes in pages; starting at 0 with room for 1 << 30 rows, a little over a thousand
    // million, asks for everything at once.
    const QList<ListRow> rows = list_page(store->database(), query, 0, 1 << 30);
    if (options.json) {
        Json array = Json::array();
        for (const ListRow& row : rows) {
            // A list of pairs that each begin with a string becomes a JSON object, and
            // ordered_json keeps the keys in the order written here.
            array.push_back({{"id", row.id},
                             {"date", row.date.toStdString()},
                             {"white", row.white.toStdString()},
                             {"black", row.black.toStdString()},
                             {"result", row.result.toStdString()},
                             {"player_side", row.player_side.toStdString()},
                             {"accuracy", optional_json(row.accuracy)},
                             {"opening", row.opening.toStdString()},
                             {"counts", counts_json(row.counts)}});
        }
        std::printf("%s\n", array.dump(2).c_str());
        return 0;
    }
    std::printf("%-6s %-10s %-20s %-20s %-8s %-8s %s\n", "id", "date", "white", "black", "result",
                "accuracy", "opening");
    for (const ListRow& row : rows) {
        // Names are cut to the 20 characters of their column, and a missing accuracy shows as a
        // dash. The opening comes last, so its length disturbs no other column. The temporary byte
        // arrays live until the printf call ends, which keeps the constData pointers valid.
        std::printf("%-6lld %-10s %-20s %-20s %-8s %-8s %s\n", static_cast<long long>(row.id),
                    row.date.toUtf8().constData(), row.white.left(20).toUtf8().constData(),
                    row.black.left(20).toUtf8().constData(), row.result.toUtf8().constData(),
                    (row.accuracy ? QString::number(*row.accuracy, 'f', 1) : QString("-"))
                        .toUtf8()
                        .constData(),
                    row.opening.toUtf8().constData());
    }
    return 0;
}

int run_show(const Options& options) {
    bool ok = false;
    // value(0) gives an empty string when there is no argument, which then fails to convert, so
    // one test below covers a missing id, a bad id and extra arguments.
    const qint64 id = options.positional.value(0).toLongLong(&ok);
    if (options.positional.size() != 1 || !ok) {
        print_error("library show takes a game id");
        return 2;
    }
    auto store = open_store();
    if (!store) {
        return 1;
    }
    const std::optional<LibraryGame> game = store->game(id);
    // A well-formed id that matches no game is a failure (1), not wrong usage (2).
    if (!game) {
        print_error(QString("no game %1 in the library").arg(id));
        return 1;
    }
    const std::optional<LibraryReview> review = store->current_review(id);
    // The history holds a short record of each review; the move-by-move rows further down come
    // from the current review alone.
    Json history = Json::array();
    for (const LibraryReview& past : store->review_history(id)) {
        history.push_back({{"date", past.reviewed_at.toStdString()},
                           {"depth", past.depth ? Json(*past.depth) : Json()},
                           {"engine", past.engine.toStdString()},
                           {"accuracy", optional_json(past.accuracy)},
                           {"white_accuracy", optional_json(past.white_accuracy)},
                           {"black_accuracy", optional_json(past.black_accuracy)}});
    }
    // Stays an empty array for a game without a review, so the key is there in either case.
    Json plies = Json::array();
    if (review) {
        for (const LibraryPly& ply : review->plies) {
            // Both evaluations carry cp and mate, and whichever is absent is null. lines is held
            // as JSON text and parsed here, so that it nests as data and not as one escaped
            // string.
            plies.push_back({{"ply", ply.ply},
                             {"move", ply.san.toStdString()},
                             {"uci", ply.uci.toStdString()},
                             {"label", ply.label.toStdString()},
                             {"best_move", ply.best_move.toStdString()},
                             {"eval_before",
                              {{"cp", ply.before_cp ? Json(*ply.before_cp) : Json()},
                               {"mate", ply.before_mate ? Json(*ply.before_mate) : Json()}}},
                             {"eval_after",
                              {{"cp", ply.after_cp ? Json(*ply.after_cp) : Json()},
                               {"mate", ply.after_mate ? Json(*ply.after_mate) : Json()}}},
                             {"lines", Json::parse(ply.lines.toStdString(), nullptr, false)},
                             {"phase", ply.phase},
                             {"loss", ply.loss}});
        }
    }
    // Built in both modes, although only --json prints it. The text output reads the history and
    // plies arrays back, so renaming a key there means changing the loops below too.
    const Json json{{"id", game->id},
                    {"white", game->white.toStdString()},
                    {"black", game->black.toStdString()},
                    {"result", game->result.toStdString()},
                    {"date", game->date.toStdString()},
                    {"time_control", game->time_control.toStdString()},
                    {"opening", game->opening.toStdString()},
                    {"player_side", game->player_side.toStdString()},
                    {"moves", game->moves.join(' ').toStdString()},
                    {"accuracy", optional_json(game->accuracy)},
                    {"reviews", history},
                    {"plies", plies}};
    if (options.json) {
        std::printf("%s\n", json.dump(2).c_str());
        return 0;
    }
    std::printf("%s - %s  %s  %s\n%s\n", game->white.toUtf8().constData(),
                game->black.toUtf8().constData(), game->result.toUtf8().constData(),
                game->date.toUtf8().constData(), game->opening.toUtf8().constData());
    for (const Json& past : history) {
        // The date is fetched as a string because dump would put quotes around it. Depth and
        // accuracy go through dump, so an absent one prints as null.
        std::printf("review %s depth %s accuracy %s\n", past["date"].get<std::string>().c_str(),
                    past["depth"].dump().c_str(), past["accuracy"].dump().c_str());
    }
    for (const Json& ply : plies) {
        std::printf("%3d %-8s %-11s %5.1f\n", ply["ply"].get<int>(),
                    ply["move"].get<std::string>().c_str(), ply["label"].get<std::string>().c_str(),
                    ply["loss"].get<double>());
    }
    return 0;
}

// Gives the five groupings of the statistics one JSON shape; a group without an accuracy gets
// null.
Json group_json(const QList<GroupFigures>& rows) {
    Json array = Json::array();
    for (const GroupFigures& row : rows) {
        array.push_back({{"key", row.key.toStdString()},
                         {"games", row.games},
                         {"plies", row.plies},
                         {"accuracy", optional_json(row.accuracy)},
                         {"inaccuracies", row.inaccuracies},
                         {"mistakes", row.mistakes},
                         {"misses", row.misses},
                         {"blunders", row.blunders}});
    }
    return array;
}

int run_stats(const Options& options) {
    auto store = open_store();
    if (!store) {
        return 1;
    }
    // Both output forms are made from this one result, so their figures agree.
    const Dashboard board = dashboard(store->database());
    Json trend = Json::array();
    for (const TrendPoint& point : board.trend) {
        // The average is rounded to one decimal: 81.46 becomes 814.6, then 815, then 81.5. The
        // game's own accuracy is passed on unrounded.
        trend.push_back({{"game", point.game_id},
                         {"date", point.date.toStdString()},
                         {"accuracy", point.accuracy},
                         {"average", std::nearbyint(point.average * 10.0) / 10.0}});
    }
    Json costly = Json::array();
    for (const CostlyMove& move : board.costly) {
        costly.push_back({{"game", move.game_id},
                          {"ply", move.ply},
                          {"move", move.san.toStdString()},
                          {"label", move.label.toStdString()},
                          {"loss", move.loss}});
    }
    // The trend and player_known appear only in this JSON form; the text output leaves them out.
    const Json json{{"games", board.games},
                    {"player_known", board.player_known},
                    {"accuracy", optional_json(board.accuracy)},
                    {"phases", group_json(board.phases)},
                    {"best_openings", group_json(board.best_openings)},
                    {"worst_openings", group_json(board.worst_openings)},
                    {"colours", group_json(board.colours)},
                    {"results", group_json(board.results)},
                    {"costly", costly},
                    {"trend", trend}};
    if (options.json) {
        std::printf("%s\n", json.dump(2).c_str());
        return 0;
    }
    std::printf("reviewed games %d, accuracy %s\n", board.games,
                board.accuracy ? QString::number(*board.accuracy, 'f', 1).toUtf8().constData()
                               : "-");
    const auto table = [](const char* title, const QList<GroupFigures>& rows) {
        std::printf("\n%s\n", title);
        for (const GroupFigures& row : rows) {
            std::printf("  %-28s games %-5d accuracy %-5s ?! %-3d ? %-3d ?? %-3d miss %d\n",
                        row.key.left(28).toUtf8().constData(), row.games,
                        row.accuracy ? QString::number(*row.accuracy, 'f', 1).toUtf8().constData()
                                     : "-",
                        row.inaccuracies, row.mistakes, row.blunders, row.misses);
        }
    };
    table("by phase", board.phases);
    table("best openings", board.best_openings);
    table("worst openings", board.worst_openings);
    table("by colour", board.colours);
    table("by result", board.results);
    std::printf("\nthe moves that cost most\n");
    for (const CostlyMove& move : board.costly) {
        // The minus sign belongs to the format and not to the value: a loss of 12.34 prints as
        // -12.3.
        std::printf("  game %-6lld ply %-4d %-8s %-10s -%.1f\n",
                    static_cast<long long>(move.game_id), move.ply, move.san.toUtf8().constData(),
                    move.label.toUtf8().constData(), move.loss);
    }
    return 0;
}

int run_export(const Options& options) {
    if (options.positional.size() != 1) {
        print_error("library export takes the PGN file to write");
        return 2;
    }
    auto store = open_store();
    if (!store) {
        return 1;
    }
    // The default query selects the games, as it does for the list. The whole text is built in
    // memory before the target file is touched.
    const QString text =
        export_pgn(*store, list_ids(store->database(), ListQuery{}), options.annotated);
    if (auto error =
            write_file_atomically(options.positional.first(), text.toUtf8(), FileAccess::usual)) {
        print_error(error->text(LANGUAGE));
        return 1;
    }
    return 0;
}

int run_library(const QStringList& args) {
    if (args.isEmpty()) {
        print_error("library takes import, review, list, show, stats or export (see --help)");
        return 2;
    }
    const QString verb = args.first();
    const QStringList rest = args.mid(1);
    // Ties a verb to the flags parse lets through and to its function. A new verb needs a row in
    // the table and a mention in the usage text at the end.
    struct Verb {
        const char* name;
        QStringList flags;
        int (*run)(const Options&);
    };
    // review has no --depth because the depth is given when a game is queued, which import does.
    const Verb verbs[] = {
        {"import", {"--review", "--depth", "--engines", "--player", "--no-cache"}, &run_import},
        {"review", {"--engines", "--no-cache"}, &run_queue},
        {"list", {"--json"}, &run_list},
        {"show", {"--json"}, &run_show},
        {"stats", {"--json"}, &run_stats},
        {"export", {"--annotated"}, &run_export},
    };
    for (const Verb& v : verbs) {
        if (verb == QLatin1String(v.name)) {
            const auto parsed = parse(rest, v.flags);
            // A bad argument ends the command before the verb's function runs, so nothing has been
            // opened or written by then.
            if (const QString* usage = std::get_if<QString>(&parsed)) {
                print_error(*usage);
                return 2;
            }
            return v.run(std::get<Options>(parsed));
        }
    }
    print_error(QString("unknown library command '%1'").arg(verb));
    return 2;
}

} // namespace

// main removes the word "library" before calling run_library, so the verb is the first argument it
// sees.
TARNWICK_CLI_COMMAND(library, "library",
                     "library import FILE.pgn [--review] [--depth N] [--engines N] "
                     "[--player NAME] | review [--engines N] | list [--json] | show ID [--json] "
                     "| stats [--json] | export [--annotated] FILE.pgn",
                     "the game library: import and review whole files, list, show, figures, "
                     "export",
                     &run_library);

} // namespace tarnwick::cli
