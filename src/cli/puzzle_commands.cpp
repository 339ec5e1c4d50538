/*
 * Runs the puzzle subcommands: importing a file, listing collections, showing one puzzle and
 * listing the positions due for training. run_puzzles tidies the store, picks a handler from the
 * first word and passes it the remaining arguments, and each handler checks its own arguments and
 * returns the exit status. Results go to stdout and progress or errors to stderr, so the output
 * can be piped. The status is 0 on success, 1 when the work failed and 2 for bad usage. Import
 * errors are worded inside the import handler, store errors in one place in run_puzzles.
 */
#include "app/i18n.h"
#include "cli/command.h"
#include "core/puzzles/training.h"
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "data/puzzles_mine.h"
#include "data/puzzles_schedule.h"

#include <QDateTime>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tarnwick::cli {

namespace {

void print_error(const QString& text) {
    std::fprintf(stderr, "tarnwick-cli puzzles: %s\n", text.toUtf8().constData());
}

// Returns 2 so that a handler can reject its arguments with a plain "return usage()".
int usage() {
    std::fprintf(stderr, "usage: tarnwick-cli puzzles import FILE [--name NAME]\n"
                         "       tarnwick-cli puzzles list\n"
                         "       tarnwick-cli puzzles show COLLECTION_ID INDEX\n"
                         "       tarnwick-cli puzzles due [--favorites] [--json]\n");
    return 2;
}

// Takes its own copy of the list because the --name pair is cut out of it wherever it stands. With
// "--name Mates f.csv" the flag is at 0, the name becomes "Mates" and only "f.csv" remains. A
// --name in last place has no value and ends in the usage text.
int run_import(QStringList args) {
    QString name;
    const qsizetype flag = args.indexOf("--name");
    if (flag >= 0) {
        if (flag + 1 >= args.size()) {
            return usage();
        }
        name = args.at(flag + 1);
        args.remove(flag, 2);
    }
    // A second --name pair is still in the list at this point, so it fails this count as well.
    if (args.size() != 1) {
        return usage();
    }
    try {
        ImportSummary summary;
        const CollectionDescriptor made = import_collection(
            args.first(), name,
            [](const ImportProgress& at) {
                // Progress stays off stdout, where a script expects just the id and the count.
                std::fprintf(stderr, "%lld puzzles\n", static_cast<long long>(at.written));
            },
            {}, &summary);
        std::printf("%s %lld\n", made.id.toUtf8().constData(),
                    static_cast<long long>(made.count.value_or(0)));
        // The summary was filled by the import through the pointer passed above; a clean import
        // prints nothing more.
        if (summary.skipped > 0 || summary.flagged > 0) {
            std::fprintf(stderr, "%s\n",
                         import_summary_text(summary, LANGUAGE_EN).toUtf8().constData());
        }
        return 0;
    } catch (const PuzzleImportError& error) {
        // Only a full disk has a translated sentence here. Other errors show their bare code,
        // followed by the detail when there is one.
        if (error.code == QLatin1String("disk_full")) {
            print_error(t("file_error_disk_full", LANGUAGE_EN) + " (" + error.detail + ")");
        } else {
            print_error(error.detail.isEmpty() ? error.code : error.code + ": " + error.detail);
        }
        return 1;
    }
}

// Opens each collection to get its count, since the count in a descriptor is optional.
int run_list() {
    for (const CollectionDescriptor& descriptor : list_collections()) {
        PuzzleCollection collection(descriptor);
        std::printf("%s %lld %s\n", descriptor.id.toUtf8().constData(),
                    static_cast<long long>(collection.count()),
                    descriptor.name.toUtf8().constData());
    }
    return 0;
}

int run_show(const QStringList& args) {
    if (args.size() != 2) {
        return usage();
    }
    bool number = false;
    // Text that is not a number is bad usage (status 2), while a number without a readable record
    // is a failed lookup (status 1).
    const qint64 index = args.at(1).toLongLong(&number);
    if (!number) {
        return usage();
    }
    for (const CollectionDescriptor& descriptor : list_collections()) {
        if (descriptor.id != args.at(0)) {
            continue;
        }
        PuzzleCollection collection(descriptor);
        const auto record = collection.get(index);
        if (!record) {
            print_error(QString("no readable puzzle at index %1 of %2").arg(index).arg(args.at(0)));
            return 1;
        }
        std::printf("%s\n", record->to_json_line().c_str());
        return 0;
    }
    print_error("no collection " + args.at(0));
    return 1;
}

// The positions due today, longest overdue first, with the games they came from.
int run_due(QStringList args) {
    // Removing the flags first lets them come in either order or be repeated; whatever is left
    // over is an unknown argument.
    const bool json = args.removeAll("--json") > 0;
    const bool with_favorites = args.removeAll("--favorites") > 0;
    if (!args.isEmpty()) {
        return usage();
    }
    // Each due item refers to its position by index into these two lists, so they must keep their
    // order until the loop below is done.
    const QList<GamePosition> mine = load_game_positions();
    const QList<PuzzleRecord> favorites = with_favorites ? load_favorites() : QList<PuzzleRecord>();
    // The clock is read once, for the book. Both the selection and the "today" printed at the end
    // take their day from it, so they agree even when midnight passes in between.
    const ScheduleBook book = load_schedule(QDateTime::currentDateTime());
    const QList<puzzles::DueItem> due = puzzles::due_items(mine, favorites, book, book.today());
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const puzzles::DueItem& item : due) {
        // The collection id decides which of the two lists the index belongs to.
        const bool own = item.collection_id == MY_GAMES_COLLECTION_ID;
        const PuzzleRecord record = own ? mine[item.index].record : favorites[item.index];
        nlohmann::ordered_json sources = nlohmann::ordered_json::array();
        if (own) {
            for (const PositionSource& source : mine[item.index].sources) {
                sources.push_back(source.to_json());
            }
        }
        // An item without a valid due date shows as "new" in the text rows and as null in the
        // JSON.
        const std::string due_text =
            item.due.isValid() ? item.due.toString("yyyy-MM-dd").toStdString() : "new";
        if (json) {
            items.push_back({{"collection", item.collection_id.toStdString()},
                             {"index", item.index},
                             {"key", item.key.toStdString()},
                             {"due", item.due.isValid() ? nlohmann::ordered_json(due_text)
                                                        : nlohmann::ordered_json()},
                             {"fen", record.fen.toStdString()},
                             {"moves", record.moves.join(' ').toStdString()},
                             {"sources", sources}});
            continue;
        }
        // The row names the last source and counts the others: three sources give that one and "+2
        // more". Without a source, as for a favorite, the FEN is printed in its place.
        QString from;
        if (own && !mine[item.index].sources.isEmpty()) {
            const PositionSource& source = mine[item.index].sources.last();
            from = QString("%1 %2-%3 move %4 %5 (%6)")
                       .arg(source.date, source.white, source.black)
                       .arg(source.move_number)
                       .arg(puzzles::played_with_glyph(source), source.label);
            if (mine[item.index].sources.size() > 1) {
                from += QString(" +%1 more").arg(mine[item.index].sources.size() - 1);
            }
        }
        std::printf("%s %lld %s %s\n", item.collection_id.toUtf8().constData(),
                    static_cast<long long>(item.index), due_text.c_str(),
                    (from.isEmpty() ? record.fen : from).toUtf8().constData());
    }
    // JSON is collected and printed as one document, whereas the text rows are already out and
    // only need their closing count.
    if (json) {
        const nlohmann::ordered_json out{
            {"today", book.today().toString("yyyy-MM-dd").toStdString()},
            {"count", due.size()},
            {"due", items}};
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        std::printf("%lld due\n", static_cast<long long>(due.size()));
    }
    return 0;
}

int run_puzzles(const QStringList& args) {
    if (args.isEmpty()) {
        return usage();
    }
    const QString action = args.first();
    const QStringList rest = args.mid(1);
    tidy_puzzle_store();
    try {
        if (action == "import") {
            return run_import(rest);
        }
        // Extra words after "list" fail this test, match no later action and reach the usage text.
        if (action == "list" && rest.isEmpty()) {
            return run_list();
        }
        if (action == "show") {
            return run_show(rest);
        }
        if (action == "due") {
            return run_due(rest);
        }
    } catch (const PuzzleStoreError& error) {
        print_error(error.error.disk_full()
                        ? t("file_error_disk_full", LANGUAGE_EN) + " (" + error.error.detail + ")"
                        : error.error.text(LANGUAGE_EN));
        return 1;
    }
    return usage();
}

} // namespace

// The synopsis here and the text in usage() list the same options, so a new option has to be added
// to both.
TARNWICK_CLI_COMMAND(puzzles, "puzzles",
                     "puzzles import FILE [--name NAME] | list | show COLLECTION_ID INDEX | due "
                     "[--favorites] [--json]",
                     "import, list and show puzzle collections; the positions due for training",
                     &run_puzzles);

} // namespace tarnwick::cli
