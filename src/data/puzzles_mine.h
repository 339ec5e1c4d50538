#pragma once

#include "data/puzzles_record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace tarnwick {

// The collection of positions taken from the player's own reviewed games. Its file is a
// collection file like any other (one puzzle record per line, read by offset), each record
// also carrying the games it came from; the games themselves are kept beside it so that a
// position can open its game again.
inline constexpr const char* MY_GAMES_COLLECTION_ID = "my-games";
inline constexpr const char* MY_GAMES_FILE_NAME = "my-games.jsonl";
inline constexpr const char* MY_GAMES_GAMES_FILE_NAME = "my-games-games.json";

// One game a position was taken from, and what the player did there.
struct PositionSource {
    QString game;        // the game's id: the library's, or the content hash of its PGN
    int ply = 0;         // 1-based ply of the played move in the main line
    int move_number = 0; // full-move number of the position
    QString side;        // "white" or "black": who played the move
    QString played_san;
    QString played_uci;
    QString label; // "Mistake", "Blunder" or "Miss"
    QString date;  // the game's date, yyyy-MM-dd; else the review's
    QString white;
    QString black;

    nlohmann::ordered_json to_json() const;
    static std::optional<PositionSource> from_json(const nlohmann::ordered_json& value);
    bool operator==(const PositionSource&) const = default;
};

// A training position: the puzzle record (the position before the move, the best line as
// the solution, the solver to move first) and every game it came from.
struct GamePosition {
    PuzzleRecord record;
    QList<PositionSource> sources;

    std::string to_json_line() const;
    static std::optional<GamePosition> from_json(const nlohmann::ordered_json& value);
    bool operator==(const GamePosition&) const = default;
};

// A game kept for its positions.
struct StoredGame {
    QString id;
    QString pgn;
    bool operator==(const StoredGame&) const = default;
};

// The id of a position: the same placement, side to move, castling and en-passant square
// give the same id whatever the move counters say, so one position from two games is one.
QString position_id(const QString& fen);

CollectionDescriptor my_games_collection(const QString& base = {});
QList<GamePosition> load_game_positions(const QString& base = {});
std::optional<StoredGame> stored_game(const QString& game_id, const QString& base = {});

// Replaces what the game gave before with `positions`: a position already there gains the
// game as a source, a new one is added at the end. Positions this game gave before and no
// longer gives lose it as a source like a removal does. Returns how many new positions were
// added. Throws PuzzleStoreError.
int add_game_positions(const StoredGame& game, const QList<GamePosition>& positions,
                       const QString& base = {});
// The game goes from every source list; a position left without sources goes too unless it
// has been trained (it has a schedule). Returns how many positions were removed.
int remove_game_positions(const QString& game_id, const QString& base = {});

} // namespace tarnwick
