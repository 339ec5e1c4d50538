#pragma once

#include "app/i18n.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

// Where the engine executable may be, best first: the settings override, STOCKFISH_PATH,
// the resource root, (packaged builds) the executable's directory and on macOS the bundle's
// Resources and Frameworks, and the base directory. Empty overrides are left out.
QStringList stockfish_candidates();

// The first candidate that is an existing regular file.
std::optional<QString> first_existing_file(const QStringList& candidates);

// The engine executable, or nothing when none of the candidates exists. Looked up afresh on
// every call, so a changed override counts at the next engine start.
std::optional<QString> find_stockfish_path();

// As find_stockfish_path, but a missing engine throws std::runtime_error carrying the
// "stockfish_missing" message in `language`.
QString get_stockfish_path(const QString& language = DEFAULT_LANGUAGE);
QString get_stockfish_path(const QStringList& candidates, const QString& language);

} // namespace tarnwick
