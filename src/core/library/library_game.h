#pragma once

#include "chess/game.h"
#include "core/play/openings.h"
#include "data/library_store.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace tarnwick::library {

// Names a game's opening by the catalogue line it follows furthest (by position, so move
// order does not matter), within its first 30 plies. Where the game leaves the catalogue at
// a position several lines share, only their family is named.
class OpeningIndex {
public:
    explicit OpeningIndex(const QList<play::Opening>& openings);
    // The shipped catalogue, read once for the whole process.
    static const OpeningIndex& shipped();

    struct Match {
        QString name; // the line's name, or the family alone
        QString family;
    };
    std::optional<Match> match(const chess::Position& start,
                               const std::vector<chess::Move>& moves) const;

private:
    struct Node {
        int depth = 0;
        qsizetype line = 0;
        bool shared = false; // other lines pass here too
        QString family;      // empty when lines of several families pass here
    };
    QList<play::Opening> openings_;
    QHash<quint64, Node> nodes_; // every position of every line
};

// Whose side the player had: the profile's name against the tags, else `fallback_name`
// (the `--player` of an import). "white", "black" or "".
QString side_in_game(const chess::Game& game, const QString& username,
                     const QString& fallback_name = {});

// The stored form of one game read from a file. The hash covers the start, the moves and
// the seven roster tags, so the same game imported twice is one game.
LibraryGame library_game(const chess::Game& game, const QString& player_side,
                         const OpeningIndex& openings = OpeningIndex::shipped());

// The game back as the reader's value, from its stored PGN (or its moves when that no
// longer reads).
std::optional<chess::Game> pgn_game(const LibraryGame& game);

} // namespace tarnwick::library
