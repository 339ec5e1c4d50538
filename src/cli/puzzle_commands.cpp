#include "app/i18n.h"
#include "cli/command.h"
#include "data/puzzles.h"
#include "data/puzzles_collection.h"

#include <cstdio>

namespace tarnwick::cli {

namespace {

void print_error(const QString& text) {
    std::fprintf(stderr, "tarnwick-cli puzzles: %s\n", text.toUtf8().constData());
}

int usage() {
    std::fprintf(stderr, "usage: tarnwick-cli puzzles import FILE [--name NAME]\n"
                         "       tarnwick-cli puzzles list\n"
                         "       tarnwick-cli puzzles show COLLECTION_ID INDEX\n");
    return 2;
}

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
    if (args.size() != 1) {
        return usage();
    }
    try {
        ImportSummary summary;
        const CollectionDescriptor made = import_collection(
            args.first(), name,
            [](const ImportProgress& at) {
                std::fprintf(stderr, "%lld puzzles\n", static_cast<long long>(at.written));
            },
            {}, &summary);
        std::printf("%s %lld\n", made.id.toUtf8().constData(),
                    static_cast<long long>(made.count.value_or(0)));
        if (summary.skipped > 0 || summary.flagged > 0) {
            std::fprintf(stderr, "%s\n",
                         import_summary_text(summary, LANGUAGE_EN).toUtf8().constData());
        }
        return 0;
    } catch (const PuzzleImportError& error) {
        if (error.code == QLatin1String("disk_full")) {
            print_error(t("file_error_disk_full", LANGUAGE_EN) + " (" + error.detail + ")");
        } else {
            print_error(error.detail.isEmpty() ? error.code : error.code + ": " + error.detail);
        }
        return 1;
    }
}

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
        if (action == "list" && rest.isEmpty()) {
            return run_list();
        }
        if (action == "show") {
            return run_show(rest);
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

TARNWICK_CLI_COMMAND(puzzles, "puzzles",
                     "puzzles import FILE [--name NAME] | list | show COLLECTION_ID INDEX",
                     "import, list and show puzzle collections", &run_puzzles);

} // namespace tarnwick::cli
