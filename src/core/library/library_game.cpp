/*
 * Converts between parsed chess games and the LibraryGame records of the library, naming openings
 * on the way. library_game() flattens a game into text fields, asks OpeningIndex for its opening
 * and computes a hash. pgn_game() goes back: it prefers the stored PGN and otherwise replays the
 * stored moves from the stored start, so these fields must go on describing the same main line.
 */
#include "core/library/library_game.h"

#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "chess/san.h"
#include "core/review/player_match.h"

#include <QCryptographicHash>

namespace tarnwick::library {

namespace {

// Openings are named from the first moves only; a line deeper than this is not in the
// catalogue.
constexpr size_t OPENING_PLIES = 30;

// These names and their order feed the hash in library_game(); changing either gives the same game
// a different hash.
const char* const ROSTER[] = {"Event", "Site", "Date", "Round", "White", "Black", "Result"};

QString tag(const chess::Game& game, const char* name) {
    return QString::fromStdString(game.header(name).value_or("")).trimmed();
}

// "????.??.??" and "" say the same: no date.
QString date_of(const chess::Game& game) {
    const QString date = tag(game, "Date");
    return date.startsWith(QLatin1String("????")) ? QString() : date;
}

} // namespace

// Plays each catalogue line from the starting position and keys every position reached, so
// different move orders meet in one node. A node keeps the depth and number of the first line to
// reach it.
OpeningIndex::OpeningIndex(const QList<play::Opening>& openings) : openings_(openings) {
    for (qsizetype i = 0; i < openings_.size(); ++i) {
        chess::Position board;
        int depth = 0;
        for (const chess::Move& move : openings_[i].moves) {
            board.push(move);
            ++depth;
            const auto it = nodes_.find(board.key());
            if (it == nodes_.end()) {
                // The line check keeps a line that repeats its own position from counting as
                // shared. Once two families meet here the family is emptied, and match() passes
                // over the node.
                nodes_.insert(board.key(), Node{depth, i, false, openings_[i].family});
            } else if (it->line != i) {
                it->shared = true;
                if (it->family != openings_[i].family) {
                    it->family.clear();
                }
            }
        }
    }
}

const OpeningIndex& OpeningIndex::shipped() {
    // Built once, on the first call, and kept until the program ends.
    static const OpeningIndex index(play::load_openings());
    return index;
}

std::optional<OpeningIndex::Match>
OpeningIndex::match(const chess::Position& start, const std::vector<chess::Move>& moves) const {
    if (start.fen() != chess::STARTING_FEN) {
        return std::nullopt;
    }
    const Node* found = nullptr;
    chess::Position board = start;
    for (size_t i = 0; i < moves.size() && i < OPENING_PLIES; ++i) {
        board.push(moves[i]);
        const auto it = nodes_.constFind(board.key());
        // Depth is the node's depth in its catalogue line, not the game's ply. With a match at
        // depth 4, a later position of depth 4 or more replaces it and one of depth 3 does not.
        // Positions outside the catalogue leave the match standing.
        if (it != nodes_.cend() && !it->family.isEmpty() && (!found || it->depth >= found->depth)) {
            found = &*it;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    // Where several lines pass through the position, only their common family is certain, so it
    // serves as the name too.
    return Match{found->shared ? found->family : openings_[found->line].name, found->family};
}

QString side_in_game(const chess::Game& game, const QString& username,
                     const QString& fallback_name) {
    const QString white = tag(game, "White");
    const QString black = tag(game, "Black");
    // The username is tried against both sides before the fallback name, which decides only when
    // the username matches neither.
    for (const QString& name : {username, fallback_name}) {
        if (review::same_player_name(name, white)) {
            return QStringLiteral("white");
        }
        if (review::same_player_name(name, black)) {
            return QStringLiteral("black");
        }
    }
    return {};
}

LibraryGame library_game(const chess::Game& game, const QString& player_side,
                         const OpeningIndex& openings) {
    LibraryGame stored;
    for (const auto& [name, value] : game.headers) {
        stored.tags.append({QString::fromStdString(name), QString::fromStdString(value)});
    }
    stored.white = tag(game, "White");
    stored.black = tag(game, "Black");
    stored.result = QString::fromStdString(std::string(chess::to_text(game.result)));
    stored.date = date_of(game);
    stored.event = tag(game, "Event");
    stored.time_control = tag(game, "TimeControl");
    const std::string start = game.start().fen();
    // Empty stands for the standard start, and pgn_game() reads it back that way.
    stored.start_fen = start == chess::STARTING_FEN ? QString() : QString::fromStdString(start);
    const std::vector<chess::Move> moves = game.main_line();
    for (const chess::Move& move : moves) {
        stored.moves.append(QString::fromStdString(move.to_uci()));
    }
    if (const auto opening = openings.match(game.start(), moves)) {
        stored.opening = opening->name;
        stored.opening_family = opening->family;
    }
    stored.player_side = player_side;
    stored.pgn = QString::fromStdString(chess::write_pgn(game));

    // Covers the start, the main line and the roster tags, so other tags, comments and side
    // variations do not change it. The line breaks keep neighbouring fields apart: "ab" then "c"
    // differs from "a" then "bc".
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(start));
    hash.addData(QByteArrayView("\n"));
    hash.addData(stored.moves.join(' ').toUtf8());
    for (const char* name : ROSTER) {
        hash.addData(QByteArrayView("\n"));
        hash.addData(tag(game, name).toUtf8());
    }
    stored.hash = QString::fromLatin1(hash.result().toHex());
    return stored;
}

std::optional<chess::Game> pgn_game(const LibraryGame& game) {
    auto read = chess::read_game(game.pgn.toStdString());
    // Only the number of moves is compared, not the moves themselves; any mismatch or read error
    // leads to the rebuild below.
    if (read && read->ok() && int(read->main_line().size()) == int(game.moves.size())) {
        return read;
    }
    chess::Position start;
    if (!game.start_fen.isEmpty()) {
        auto parsed = chess::Position::from_fen(game.start_fen.toStdString());
        if (!parsed) {
            return std::nullopt;
        }
        start = *parsed;
    }
    std::vector<chess::Move> moves;
    chess::Position board = start;
    for (const QString& uci : game.moves) {
        // Each move is read against the position before it, so the board must advance at every
        // step. One unreadable move gives up the whole game.
        auto move = chess::parse_uci(board, uci.toStdString());
        if (!move) {
            return std::nullopt;
        }
        board.push(*move);
        moves.push_back(*move);
    }
    chess::Game rebuilt = chess::Game::from_moves(start, moves);
    for (const auto& [name, value] : game.tags) {
        rebuilt.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    if (auto result = chess::result_from_text(game.result.toStdString())) {
        rebuilt.result = *result;
    }
    return rebuilt;
}

} // namespace tarnwick::library
