/*
 * Turns a reviewed game into training positions. positions_from_review replays the PGN's main line
 * beside the review's records, one record per ply, and keeps the position before each labelled
 * move of a wanted side; solution_line then cuts the review's best line down to what the player
 * has to find. add_reviewed_game settles the game's id first, because that id goes both into each
 * position's source and to the store.
 */
#include "core/puzzles/game_positions.h"

#include "chess/pgn_reader.h"
#include "chess/san.h"
#include "core/review/move_classification.h"

#include <QCryptographicHash>
#include <QDate>

namespace tarnwick::puzzles {

namespace {

using review::MoveLabel;

// An absent label equals none of the three, so a record that passes here has a label that may be
// dereferenced.
bool is_training_label(const std::optional<MoveLabel>& label) {
    return label == MoveLabel::mistake || label == MoveLabel::blunder || label == MoveLabel::miss;
}

// The win percentage is White's, so Black gets the rest of 100: 30 for White is 70 for Black.
// Without a usable evaluation the result is absent, and solution_line then cannot apply its
// margin.
std::optional<double> mover_win(const std::optional<engine::EvalPair>& pair, chess::Color side) {
    if (!pair) {
        return std::nullopt;
    }
    const auto white = review::win_percent(pair->cp, pair->mate);
    if (!white) {
        return std::nullopt;
    }
    return side == chess::WHITE ? *white : 100.0 - *white;
}

// The sign of a mate tells who gives it: above 0 White, below 0 Black. A mate of 0 counts for
// neither side.
bool mover_mates(const std::optional<engine::EvalPair>& pair, chess::Color side) {
    if (!pair || !pair->mate) {
        return false;
    }
    return side == chess::WHITE ? *pair->mate > 0 : *pair->mate < 0;
}

// The review's best line of the position before the move, as far as the record has it.
QStringList best_line(const review::AnnotatedResult& record) {
    if (!record.alts.isEmpty() && !record.alts.first().pv.isEmpty()) {
        return record.alts.first().pv;
    }
    if (!record.alts.isEmpty() && !record.alts.first().uci.isEmpty()) {
        return {record.alts.first().uci};
    }
    if (record.best_move && !record.best_move->isEmpty()) {
        return {*record.best_move};
    }
    return {};
}

// The line cut to legal moves, to the player's move limit, and to end on a player's move;
// only the first move when the best line is not clearly better than what was played.
QStringList solution_line(const chess::Position& before, const review::AnnotatedResult& record,
                          chess::Color side) {
    const QStringList line = best_line(record);
    const auto best = mover_win(record.eval_before, side);
    const auto played = mover_win(record.eval_after, side);
    // Either test is enough: a forced mate that the played move gave up, or a wide enough gap. A
    // best line at 62 against 50 for the played move is 12 points apart and clear; 62 against 55
    // is not. If an evaluation is absent, only the mate test can succeed.
    const bool clear =
        (mover_mates(record.eval_before, side) && !mover_mates(record.eval_after, side)) ||
        (best && played && *best - *played >= CLEAR_MARGIN);
    // Counted in plies, with the opponent's replies between the player's moves: 2 * 3 - 1 = 5.
    const qsizetype limit = clear ? 2 * SOLUTION_PLAYER_MOVES_MAX - 1 : 1;
    QStringList out;
    chess::Position board = before;
    for (const QString& uci : line) {
        if (out.size() >= limit) {
            break;
        }
        // Each move is read on the board the earlier ones led to, so the first that cannot be
        // played ends the line and keeps what came before it.
        const auto move = chess::parse_uci(board, uci.toStdString());
        if (!move) {
            break;
        }
        board.push(*move);
        out.append(uci);
        if (board.is_checkmate() || board.is_stalemate()) {
            break;
        }
    }
    // An even count ends on the opponent's reply, so four moves become three. Zero is even too,
    // and removeLast must not run on an empty list.
    if (out.size() % 2 == 0 && !out.isEmpty()) {
        out.removeLast();
    }
    return out;
}

QString game_date(const chess::Game& game, const QString& fallback) {
    const QString tag = QString::fromStdString(game.header("Date").value_or("")).trimmed();
    const QDate date = QDate::fromString(tag, QStringLiteral("yyyy.MM.dd"));
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : fallback;
}

QString tag(const chess::Game& game, const char* name) {
    return QString::fromStdString(game.header(name).value_or("")).trimmed();
}

} // namespace

QString game_content_id(const QString& pgn) {
    const auto game = chess::read_game(pgn.toStdString());
    if (!game) {
        return {};
    }
    // The parts and their order make up the id: changing them would give the same game a new one.
    QStringList parts{QString::fromStdString(game->start().fen()), tag(*game, "White"),
                      tag(*game, "Black"), tag(*game, "Date"), tag(*game, "Round")};
    for (const chess::Move move : game->main_line()) {
        parts.append(QString::fromStdString(move.to_uci()));
    }
    const QByteArray digest =
        QCryptographicHash::hash(parts.join('\n').toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("g-") + QString::fromLatin1(digest.left(16));
}

QList<GamePosition> positions_from_review(const ReviewedGame& reviewed) {
    QList<GamePosition> out;
    if (!reviewed.player_side && !reviewed.both_sides_when_unknown) {
        return out;
    }
    const auto game = chess::read_game(reviewed.pgn.toStdString());
    if (!game) {
        return out;
    }
    const QString date = game_date(*game, reviewed.review_date);
    const QString white = tag(*game, "White");
    const QString black = tag(*game, "Black");
    chess::Position board = game->start();
    const std::vector<chess::Move> main_line = game->main_line();
    // The shorter of the two sets the end, so a review that covers part of the game gives the
    // positions it has.
    const qsizetype plies =
        std::min<qsizetype>(qsizetype(main_line.size()), reviewed.records.size());
    for (qsizetype i = 0; i < plies; ++i) {
        const chess::Move move = main_line[size_t(i)];
        const review::AnnotatedResult& record = reviewed.records[i];
        const chess::Color side = board.turn();
        // With the side absent, both sides count here; the check at the top has already turned
        // away callers who did not want that.
        const bool ours = !reviewed.player_side || *reviewed.player_side == side;
        // The move must match as well, or a record out of step with the PGN would pin its label
        // and line on the wrong position.
        if (ours && is_training_label(record.label) &&
            record.move_uci == QString::fromStdString(move.to_uci())) {
            const QStringList line = solution_line(board, record, side);
            if (!line.isEmpty()) {
                GamePosition position;
                const QString fen = QString::fromStdString(board.fen());
                position.record.id = position_id(fen);
                position.record.fen = fen;
                position.record.moves = line;
                position.record.themes = {review::to_text(*record.label).toLower()};
                PositionSource source;
                source.game = reviewed.game_id;
                source.ply = int(i + 1);
                source.move_number = board.fullmove_number();
                source.side = QString::fromStdString(std::string(chess::to_text(side)));
                // SAN depends on the position the move is played from, so it is made before the
                // push below.
                source.played_san = QString::fromStdString(chess::to_san(board, move));
                source.played_uci = record.move_uci;
                source.label = review::to_text(*record.label);
                source.date = date;
                source.white = white;
                source.black = black;
                position.sources.append(source);
                // A position met twice in one game is one entry with the first visit.
                const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& p) {
                    return p.record.id == position.record.id;
                });
                if (!seen) {
                    out.append(position);
                }
            }
        }
        // Skipped moves are pushed too, since the next record belongs to the position after this
        // one.
        board.push(move);
    }
    return out;
}

int add_reviewed_game(const ReviewedGame& reviewed, const QString& base) {
    ReviewedGame game = reviewed;
    // Filled in on the copy before the positions are made, because each source takes its game id
    // from there.
    if (game.game_id.isEmpty()) {
        game.game_id = game_content_id(game.pgn);
    }
    if (game.game_id.isEmpty()) {
        return 0;
    }
    QList<GamePosition> positions = positions_from_review(game);
    return add_game_positions(StoredGame{game.game_id, game.pgn}, positions, base);
}

} // namespace tarnwick::puzzles
