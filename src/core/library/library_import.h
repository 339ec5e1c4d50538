#pragma once

#include "data/library_store.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tarnwick::library {

// What importing a PGN text did.
struct ImportReport {
    int read = 0;                      // games in the text
    int added = 0;                     // stored for the first time
    int duplicates = 0;                // already in the library
    QList<qint64> ids;                 // every game read and stored (new or not), in file order
    QStringList problems;              // "game 7: move 5: Bxf7 is not legal", one per game left out
    std::optional<LibraryError> error; // the write that failed; the games before it stay
};

// Reads every game of `text` into the library, in transactions of a few hundred games.
// `username` (the profile's name) and then `player_name` (an import's --player) decide
// whose side each game was the player's. `on_progress(games read)` is called after each
// transaction; `should_stop` ends the import between them.
ImportReport import_pgn_text(LibraryStore& store, const QString& text, const QString& username,
                             const QString& player_name = {},
                             const std::function<void(int)>& on_progress = {},
                             const std::function<bool()>& should_stop = {});

// Moves the profile's accuracy history into the library once: each entry becomes a review
// figure without plies, of the game its text names when that reads, else of a game made
// from the entry itself. profile.json is left as it is, for older versions.
std::optional<LibraryError> migrate_profile_history(LibraryStore& store, const QString& username,
                                                    const QList<QPair<QString, double>>& history,
                                                    const QStringList& pgn_texts);

} // namespace tarnwick::library
