/*
 * Stores the positions taken from the user's games in two files: one JSON line per position, and
 * one object that maps a game id to its PGN. add_game_positions and remove_game_positions hold the
 * store lock while they load both files, rebuild the list in memory and write back what changed. A
 * position can have sources in several games; one that loses its last source is dropped unless the
 * schedule has an entry for it. Solved marks are line numbers, so both functions record where each
 * old line went and remap_progress moves the marks along.
 */
#include "data/puzzles_mine.h"

#include "data/puzzles.h"
#include "data/puzzles_schedule.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace tarnwick {

namespace {

using Json = nlohmann::ordered_json;

QString text_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string()
               ? QString::fromStdString(it->get_ref<const std::string&>())
               : QString();
}

// Only JSON integers count: 12 is read, while 12.0 and the string "12" give 0, the same as a
// missing key.
int int_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : 0;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Json read_games_object(const QString& base) {
    const QByteArray bytes = read_all(puzzle_file(base, MY_GAMES_GAMES_FILE_NAME));
    // With exceptions off, broken or empty text parses to a discarded value, which is no object,
    // so the caller gets an empty object to look in.
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return value.is_object() ? value : Json::object();
}

void write_positions(const QList<GamePosition>& positions, const QString& base) {
    std::string content;
    for (const GamePosition& position : positions) {
        content += position.to_json_line();
        content += '\n';
    }
    write_puzzle_file(base, MY_GAMES_FILE_NAME, content);
}

// Solved marks follow their positions when earlier ones are removed from the file.
void remap_progress(const QList<qsizetype>& new_index_of_old, const QString& base) {
    PuzzleProgress progress = load_progress(base);
    const auto it = progress.find(MY_GAMES_COLLECTION_ID);
    if (it == progress.end()) {
        return;
    }
    QList<qint64> moved;
    for (qint64 old : it.value()) {
        if (old >= 0 && old < new_index_of_old.size() && new_index_of_old[old] >= 0) {
            moved.append(new_index_of_old[old]);
        }
    }
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    it.value() = moved;
    save_progress(progress, base);
}

} // namespace

Json PositionSource::to_json() const {
    return Json{{"game", game.toStdString()},
                {"ply", ply},
                {"move_number", move_number},
                {"side", side.toStdString()},
                {"played_san", played_san.toStdString()},
                {"played_uci", played_uci.toStdString()},
                {"label", label.toStdString()},
                {"date", date.toStdString()},
                {"white", white.toStdString()},
                {"black", black.toStdString()}};
}

std::optional<PositionSource> PositionSource::from_json(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    PositionSource out;
    out.game = text_of(value, "game");
    out.ply = int_of(value, "ply");
    out.move_number = int_of(value, "move_number");
    out.side = text_of(value, "side");
    out.played_san = text_of(value, "played_san");
    out.played_uci = text_of(value, "played_uci");
    out.label = text_of(value, "label");
    out.date = text_of(value, "date");
    out.white = text_of(value, "white");
    out.black = text_of(value, "black");
    // The game id is the one field a source cannot lack: adding and removing find a game's sources
    // by it.
    if (out.game.isEmpty()) {
        return std::nullopt;
    }
    return out;
}

std::string GamePosition::to_json_line() const {
    Json value = record.to_json();
    Json sources_json = Json::array();
    for (const PositionSource& source : sources) {
        sources_json.push_back(source.to_json());
    }
    value["sources"] = sources_json;
    return dump_compact(value);
}

// A line without a usable record is refused, but a bad source is just left out and a missing list
// gives none.
std::optional<GamePosition> GamePosition::from_json(const Json& value) {
    auto record = PuzzleRecord::from_json(value);
    if (!record) {
        return std::nullopt;
    }
    GamePosition out;
    out.record = *record;
    if (const auto it = value.find("sources"); it != value.end() && it->is_array()) {
        for (const Json& item : *it) {
            if (auto source = PositionSource::from_json(item)) {
                out.sources.append(*source);
            }
        }
    }
    return out;
}

// Only the first four FEN fields count: placement, side to move, castling and en passant. Two FENs
// with the same placement that end in "w KQkq - 0 1" and "w KQkq - 12 30" therefore share an id.
// simplified() removes doubled spaces, which would shift the fields. The id is mine- and the first
// 16 of SHA-1's 40 hex digits; a changed recipe would no longer match ids already stored.
QString position_id(const QString& fen) {
    const QStringList fields = fen.simplified().split(' ');
    const QString identity = fields.mid(0, 4).join(' ');
    const QByteArray digest =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("mine-") + QString::fromLatin1(digest.left(16));
}

CollectionDescriptor my_games_collection(const QString& base) {
    CollectionDescriptor out;
    out.id = MY_GAMES_COLLECTION_ID;
    out.name = QString::fromLatin1(MY_GAMES_FILE_NAME);
    out.file = puzzle_file(base, MY_GAMES_FILE_NAME);
    out.format = "jsonl";
    return out;
}

QList<GamePosition> load_game_positions(const QString& base) {
    QList<GamePosition> out;
    const QByteArray bytes = read_all(puzzle_file(base, MY_GAMES_FILE_NAME));
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const Json value = Json::parse(line.begin(), line.end(), nullptr, false);
        if (auto position = GamePosition::from_json(value)) {
            out.append(*position);
        } else {
            // Kept as a position without sources so that line numbers (and solved marks)
            // still match the file the collection reader sees.
            out.append(GamePosition{});
        }
    }
    return out;
}

std::optional<StoredGame> stored_game(const QString& game_id, const QString& base) {
    const Json games = read_games_object(base);
    const auto it = games.find(game_id.toStdString());
    if (it == games.end() || !it->is_string()) {
        return std::nullopt;
    }
    return StoredGame{game_id, QString::fromStdString(it->get_ref<const std::string&>())};
}

int add_game_positions(const StoredGame& game, const QList<GamePosition>& positions,
                       const QString& base) {
    // Held to the end of the function: otherwise a change that another process saved between the
    // load and the write would be overwritten.
    PuzzleStoreLock lock(base);
    QList<GamePosition> stored = load_game_positions(base);
    QSet<QString> given;
    int added = 0;
    for (const GamePosition& position : positions) {
        const QString id = position.record.id;
        given.insert(id);
        QList<PositionSource> sources;
        for (PositionSource source : position.sources) {
            // Stamped with this game's id whatever the caller set, since the replacing and
            // removing below compare by it.
            source.game = game.id;
            sources.append(source);
        }
        // A position known from another game gains sources on its existing line; its record stays
        // as stored and it does not count as added.
        auto existing = std::find_if(stored.begin(), stored.end(),
                                     [&](const GamePosition& p) { return p.record.id == id; });
        if (existing == stored.end()) {
            GamePosition fresh = position;
            fresh.sources = sources;
            stored.append(fresh);
            ++added;
            continue;
        }
        // The same game reviewed again replaces its own sources, never another game's.
        existing->sources.removeIf(
            [&](const PositionSource& source) { return source.game == game.id; });
        existing->sources.append(sources);
    }
    // What this game no longer gives goes as a removal of the game would take it.
    const ScheduleBook schedule = load_schedule(QDateTime::currentDateTime(), base);
    QList<GamePosition> kept;
    QList<qsizetype> new_index_of_old;
    for (GamePosition& position : stored) {
        // The order of the tests matters, as removeIf also edits: it strips this game's sources,
        // after which an empty list means no other game gives the position. The count above 0
        // spares lines that had no source from this game, such as the placeholders for unreadable
        // lines.
        if (!given.contains(position.record.id) &&
            position.sources.removeIf(
                [&](const PositionSource& source) { return source.game == game.id; }) > 0 &&
            position.sources.isEmpty() && !schedule.entries.contains(puzzle_key(position.record))) {
            new_index_of_old.append(-1);
            continue;
        }
        new_index_of_old.append(kept.size());
        kept.append(position);
    }
    const bool dropped = kept.size() < stored.size();
    stored = kept;
    const bool in_use = std::any_of(stored.begin(), stored.end(), [&](const GamePosition& p) {
        return std::any_of(p.sources.begin(), p.sources.end(),
                           [&](const PositionSource& s) { return s.game == game.id; });
    });
    Json games = read_games_object(base);
    // The erase() in the other branch does its work whatever the rest of that test says. The early
    // return needs all three: no stored PGN, no positions given and no positions file yet.
    if (in_use) {
        games[game.id.toStdString()] = game.pgn.toStdString();
    } else if (games.erase(game.id.toStdString()) == 0 && positions.isEmpty() &&
               !QFileInfo::exists(puzzle_file(base, MY_GAMES_FILE_NAME))) {
        return 0; // a game without mistakes makes no collection
    }
    // The game goes first: a position must never name a game that is not there.
    write_puzzle_file(base, MY_GAMES_GAMES_FILE_NAME, dump_indented(games));
    write_positions(stored, base);
    // Without a drop the old lines keep their numbers, as new positions are added at the end.
    if (dropped) {
        remap_progress(new_index_of_old, base);
    }
    return added;
}

int remove_game_positions(const QString& game_id, const QString& base) {
    PuzzleStoreLock lock(base);
    const QList<GamePosition> stored = load_game_positions(base);
    const ScheduleBook schedule = load_schedule(QDateTime::currentDateTime(), base);
    QList<GamePosition> kept;
    QList<qsizetype> new_index_of_old;
    QSet<QString> games_in_use;
    int removed = 0;
    for (GamePosition position : stored) {
        const bool had_game = std::any_of(position.sources.begin(), position.sources.end(),
                                          [&](const auto& s) { return s.game == game_id; });
        const bool trained = schedule.entries.contains(puzzle_key(position.record));
        if (had_game && !trained) {
            position.sources.removeIf([&](const auto& s) { return s.game == game_id; });
            if (position.sources.isEmpty()) {
                new_index_of_old.append(-1);
                ++removed;
                continue;
            }
        }
        for (const PositionSource& source : position.sources) {
            games_in_use.insert(source.game);
        }
        new_index_of_old.append(kept.size());
        kept.append(position);
    }
    Json games = read_games_object(base);
    // Take A from g1, B from g1 with a schedule entry, and C from g2. Removing g1 drops A and
    // keeps B with its source, so the map is -1, 0, 1, g1 is still in use and its PGN stays; the
    // result is 1.
    const bool game_stays = games_in_use.contains(game_id);
    if (removed == 0 && (game_stays || !games.contains(game_id.toStdString()))) {
        return 0;
    }
    if (removed > 0) {
        // The reverse of the order in add_game_positions: a stop before the PGN is erased leaves
        // an unused game, not positions that name a missing one.
        write_positions(kept, base);
        remap_progress(new_index_of_old, base);
    }
    if (!game_stays) {
        games.erase(game_id.toStdString());
        write_puzzle_file(base, MY_GAMES_GAMES_FILE_NAME, dump_indented(games));
    }
    return removed;
}

} // namespace tarnwick
