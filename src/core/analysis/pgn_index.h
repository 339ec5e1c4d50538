#pragma once

#include "chess/game.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <cstddef>
#include <memory>
#include <string>

namespace tarnwick::analysis {

// The Analysis module holds a file it opens whole; bigger collections go to the library.
inline constexpr qint64 PGN_FILE_MAX_BYTES = 20LL * 1024 * 1024;

// One game of a PGN file, as the game picker lists it. Entries share the file's text, so
// a list of thousands costs little more than the file.
struct PgnIndexEntry {
    int number = 0; // 1 for the file's first game
    QString white;
    QString black;
    QString event;
    QString date;
    QString result;  // "1-0", "0-1", "1/2-1/2" or "*"
    int moves = 0;   // full moves of the main line
    QString problem; // why the game cannot be opened, in the worker's language; empty if it can

    std::shared_ptr<const std::string> text; // the whole file as UTF-8
    std::size_t begin = 0;                   // this game's bytes in `text`
    std::size_t end = 0;
    // The first game keeps what the index read, so a one-game file is parsed once.
    std::shared_ptr<const chess::Game> parsed;

    // The game itself, read from its bytes.
    chess::Game game() const;
    // This game's own PGN text.
    QString pgn() const;
    // Whether every word of `query` occurs (letter case aside) in the players, the event,
    // the date or the result.
    bool matches(const QString& query) const;
};

// The entry of `game`, the `number`-th of `text`, lying at [begin, end) in it.
PgnIndexEntry index_entry(const chess::Game& game, int number,
                          const std::shared_ptr<const std::string>& text, std::size_t begin,
                          std::size_t end, const QString& language);

} // namespace tarnwick::analysis

Q_DECLARE_METATYPE(tarnwick::analysis::PgnIndexEntry)
