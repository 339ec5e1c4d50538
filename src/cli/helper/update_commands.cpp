/*
 * Puts the updater on the command line as two separate steps, a check and a download. The check
 * prints version, address, hash and notes, and the first three are what the download takes as its
 * arguments, in another order. Results go to stdout, while progress and failures go to stderr, so
 * a script can capture the output directly. An UpdateError turns into exit code 1.
 */
#include "cli/command.h"
#include "cli/helper_commands.h"
#include "core/update/updater.h"

#include <cstdio>

namespace tarnwick::cli {

namespace {

using namespace tarnwick::update;

// An option that is absent or has nothing after it gives an empty string, which the callers treat
// as not set.
QString option_value(const QStringList& args, const QString& name) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

int run_check_update(const QStringList& args) {
    const bool quick = args.contains(QStringLiteral("--quick"));
    const QString current = option_value(args, QStringLiteral("--current"));
    const QString key = option_value(args, QStringLiteral("--key"));
    const QString manifest = option_value(args, QStringLiteral("--manifest"));
    try {
        // Each option replaces a built-in default. A given manifest also empties the fallback
        // list, so no default address is consulted in its place.
        const auto info =
            check_for_update(current.isEmpty() ? QString::fromLatin1(APP_VERSION) : current, true,
                             quick, key.isEmpty() ? platform_key() : key,
                             manifest.isEmpty() ? PRIMARY_MANIFEST_URLS : QStringList{manifest},
                             manifest.isEmpty() ? FALLBACK_MANIFEST_URLS : QStringList{});
        // Having no update is a normal outcome with exit code 0, so callers must read the output
        // to tell the two apart.
        if (!info) {
            std::printf("no update\n");
            return 0;
        }
        std::printf("version %s\nurl %s\nsha256 %s\nnotes %s\n", qPrintable(info->version),
                    qPrintable(info->url), qPrintable(info->sha256), qPrintable(info->notes));
        return 0;
    } catch (const UpdateError& error) {
        std::fprintf(stderr, "check-update: %s\n", qPrintable(error.failure().detail));
        return 1;
    }
}

int run_download_update(const QStringList& args) {
    // The first three arguments are taken by position, so --dir has to come after them.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: download-update URL VERSION SHA256 [--dir DIR]\n");
        return 2;
    }
    try {
        const QString path = download_update(
            args[0], args[1], args[2],
            [](qint64 done, qint64 total) {
                // The carriage return makes each report overwrite the last one on the same
                // terminal line; the newline printed after success or failure ends that line.
                std::fprintf(stderr, "\r%lld / %lld bytes", static_cast<long long>(done),
                             static_cast<long long>(total));
            },
            {}, option_value(args, QStringLiteral("--dir")));
        std::fprintf(stderr, "\n");
        std::printf("%s\n", qPrintable(path));
        return 0;
    } catch (const UpdateError& error) {
        std::fprintf(stderr, "\ndownload-update: %s\n", qPrintable(error.failure().detail));
        return 1;
    }
}

} // namespace

TARNWICK_CLI_COMMAND(check_update, CHECK_UPDATE.name, CHECK_UPDATE.usage, CHECK_UPDATE.summary,
                     &run_check_update);
TARNWICK_CLI_COMMAND(download_update, DOWNLOAD_UPDATE.name, DOWNLOAD_UPDATE.usage,
                     DOWNLOAD_UPDATE.summary, &run_download_update);

} // namespace tarnwick::cli
