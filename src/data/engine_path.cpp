/*
 * Finds the chess engine by listing the places it may be in and taking the first that is a file.
 * The order of the list is the precedence: the player's setting, the STOCKFISH_PATH variable, then
 * the program's own folders. An override that points to no file is not an error; the search moves
 * on to the next place. The list is built anew on each search, so a changed setting takes effect
 * at the next one.
 */
#include "data/engine_path.h"

#include "app/i18n.h"
#include "app/resources.h"
#include "app/shipped_files.h"
#include "data/settings.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace tarnwick {

namespace {

// Cleaning works on the text alone, so "/opt/app/bin/../Resources" becomes "/opt/app/Resources"
// whether or not the folders exist.
QString under(const QString& root, const QStringList& relative) {
    return QDir::cleanPath(root + QLatin1Char('/') + relative.join(QLatin1Char('/')));
}

} // namespace

QStringList stockfish_candidates() {
    QStringList candidates;
    const QString override_path = get_stockfish_override().trimmed();
    if (!override_path.isEmpty()) {
        candidates << override_path;
    }
    const QString env_path = qEnvironmentVariable("STOCKFISH_PATH").trimmed();
    if (!env_path.isEmpty()) {
        candidates << env_path;
    }
    const QStringList relative = stockfish_relative();
    // An unknown (empty) root is skipped rather than read as the file system's root.
    const auto add = [&](const QString& root) {
        if (!root.isEmpty()) {
            candidates << under(root, relative);
        }
    };
    add(resource_root());
#ifdef TW_BUILD_ROOT
    // A development build links the system's engine into its build folder.
    add(QStringLiteral(TW_BUILD_ROOT));
#endif
    if (is_packaged_build()) {
        const QString exe = executable_dir();
        add(exe);
#if defined(Q_OS_MACOS)
        // Checked here as well, because add() would see the text "/../Resources", which is not
        // empty, and keep it.
        if (!exe.isEmpty()) {
            add(exe + QStringLiteral("/../Resources"));
            add(exe + QStringLiteral("/../Frameworks"));
        }
#endif
    }
    add(base_dir());
#if defined(Q_OS_LINUX)
    // An installed package relies on the distribution's engine rather than shipping one.
    if (is_packaged_build()) {
        candidates << QStringLiteral("/usr/games/stockfish");
    }
#endif
    return candidates;
}

std::optional<QString> first_existing_file(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        // A folder of that name is passed over, while a link to a file counts.
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QString> find_stockfish_path() {
    return first_existing_file(stockfish_candidates());
}

QString get_stockfish_path(const QStringList& candidates, const QString& language) {
    if (auto path = first_existing_file(candidates)) {
        return *path;
    }
    throw std::runtime_error(t(QStringLiteral("stockfish_missing"), language).toStdString());
}

QString get_stockfish_path(const QString& language) {
    return get_stockfish_path(stockfish_candidates(), language);
}

} // namespace tarnwick
