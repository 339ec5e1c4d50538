/*
 * Turns a finished analysis into the review the library keeps, and a kept review back into
 * annotated records. store_review builds the review with review_record, derives the list's figures
 * from it, writes both in one call and then passes the records on for training positions.
 * annotated_results goes the other way without an engine. Both directions replay the main line on
 * a board, so each ply is read against the position its move was played in. lines_json and
 * read_lines share one format, and so do review_record and list_figures for the label counts:
 * change them together.
 */
#include "core/library/stored_review.h"

#include "chess/bitboard.h"
#include "chess/san.h"
#include "core/engine/evaluation.h"
#include "core/puzzles/game_positions.h"
#include "core/review/move_classification.h"
#include "data/profile.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <algorithm>

namespace tarnwick::library {

namespace {

// Adds up the set squares of each piece type's bitboard times its value; a rook and a knight give
// 5 + 3 = 8.
int piece_points(const chess::Position& board, chess::Color color) {
    int points = 0;
    for (const chess::PieceType type : {chess::KNIGHT, chess::BISHOP, chess::ROOK, chess::QUEEN}) {
        points += chess::popcount(board.pieces(type, color)) * review::PIECE_VALUES[type];
    }
    return points;
}

// No score is written as null, not as 0, which would read back as an even position.
QJsonValue optional_value(const std::optional<int>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A missing key, a null or a text gives nothing; a number that is not whole becomes 0, the default
// of toInt.
std::optional<int> optional_int(const QJsonValue& value) {
    return value.isDouble() ? std::optional<int>(value.toInt()) : std::nullopt;
}

QJsonArray lines_array(const QList<engine::CandidateLine>& lines) {
    QJsonArray out;
    for (const engine::CandidateLine& line : lines) {
        out.append(QJsonObject{{"uci", line.uci},
                               {"cp", optional_value(line.cp)},
                               {"mate", optional_value(line.mate)},
                               {"pv", QJsonArray::fromStringList(line.pv)}});
    }
    return out;
}

// Missing keys read as empty text or no score, so an incomplete entry still yields a line instead
// of an error.
QList<engine::CandidateLine> lines_from_array(const QJsonArray& array) {
    QList<engine::CandidateLine> lines;
    for (const QJsonValue& value : array) {
        const QJsonObject line = value.toObject();
        engine::CandidateLine read{line.value("uci").toString(), optional_int(line.value("cp")),
                                   optional_int(line.value("mate"))};
        for (const QJsonValue& move : line.value("pv").toArray()) {
            read.pv.append(move.toString());
        }
        // Reviews stored before the lines were kept have only the first move.
        if (read.pv.isEmpty()) {
            read.pv = {read.uci};
        }
        lines.append(read);
    }
    return lines;
}

// The lines of both searches of a ply: {"alts": [...], "replies": [...]}, each line with its
// moves. Older reviews hold the bare list of the search before the move.
QString lines_json(const engine::AnalysisResult& record) {
    const QJsonObject both{{"alts", lines_array(record.alts)},
                           {"replies", lines_array(record.replies)}};
    return QString::fromUtf8(QJsonDocument(both).toJson(QJsonDocument::Compact));
}

void read_lines(const QString& text, engine::AnalysisResult& record) {
    // Text that does not parse gives a null document: it is no array, and its object is empty, so
    // both lists come out empty.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isArray()) {
        record.alts = lines_from_array(document.array());
        return;
    }
    record.alts = lines_from_array(document.object().value("alts").toArray());
    record.replies = lines_from_array(document.object().value("replies").toArray());
}

// The mover's win points given up by the move; 0 when either search has no score.
double win_loss(const review::AnnotatedResult& record, bool white_moved) {
    // Book moves are charged nothing, whatever their scores.
    if (record.book || !record.eval_before || !record.eval_after) {
        return 0.0;
    }
    const auto before = review::win_percent(record.eval_before->cp, record.eval_before->mate);
    const auto after = review::win_percent(record.eval_after->cp, record.eval_after->mate);
    if (!before || !after) {
        return 0.0;
    }
    // Both percentages are White's, so a move by Black costs what they rise. From 55.0 to 48.26,
    // White loses 6.74, kept as 6.7; for Black the same change is a gain, and the maximum makes it
    // 0.
    const double loss = white_moved ? *before - *after : *after - *before;
    return std::max(0.0, std::round(loss * 10.0) / 10.0);
}

QJsonObject counts_object(const QMap<QString, int>& counts) {
    QJsonObject object;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The player's Mistakes, Blunders and Misses of the new review become training positions.
// The review is stored whatever becomes of them: a puzzle store that cannot be written
// loses only the positions, and the next review of the game brings them back.
void after_review_stored(const LibraryGame& game, const QList<review::AnnotatedResult>& records) {
    puzzles::ReviewedGame reviewed;
    reviewed.pgn = game.pgn;
    reviewed.records = records;
    reviewed.player_side = chess::color_from_text(game.player_side.toStdString());
    const std::optional<Profile> profile = load_profile();
    // Without a profile the setting counts as off.
    reviewed.both_sides_when_unknown = profile && profile->mistakes_both_sides;
    reviewed.review_date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    try {
        puzzles::add_reviewed_game(reviewed);
    } catch (const std::exception&) { // PuzzleStoreError: full disk, a busy store
    }
}

} // namespace

// The endgame is tested first, so early exchanges can end the opening before its last move number.
// Both sides must be within the limit: a queen against a queen and a rook is 9 against 14, so the
// move number decides, with 12 still opening and 13 middlegame.
Phase phase_of(const chess::Position& before) {
    if (piece_points(before, chess::WHITE) <= ENDGAME_MATERIAL_MAX &&
        piece_points(before, chess::BLACK) <= ENDGAME_MATERIAL_MAX) {
        return Phase::endgame;
    }
    return before.fullmove_number() <= OPENING_LAST_MOVE ? Phase::opening : Phase::middlegame;
}

// Records and moves are matched by index alone, so the records must start at the game's first
// move; the shorter list ends the loop. The accuracy passed in is stored as it is, while each
// side's own comes from the move scores summed here.
LibraryReview review_record(qint64 game_id, const chess::Game& game,
                            const QList<review::AnnotatedResult>& records, double accuracy,
                            std::optional<int> depth, const QString& engine,
                            const QString& player_side) {
    LibraryReview review;
    std::array<PhaseFigures, 3> phases;
    // The Phase values 0 to 2 are the indexes of this array, so a further phase needs a larger
    // one.
    for (int p = 0; p < 3; ++p) {
        phases[size_t(p)].phase = p;
    }
    review.game_id = game_id;
    review.depth = depth;
    review.engine = engine;
    review.accuracy = accuracy;
    chess::Position board = game.start();
    const std::vector<chess::Move> moves = game.main_line();
    // Indexed by chess::Color itself, here and in the two arrays below.
    std::array<double, 2> sums{0.0, 0.0};
    std::array<int, 2> plies{0, 0};
    std::array<QMap<QString, int>, 2> counts;
    for (qsizetype i = 0; i < records.size() && i < qsizetype(moves.size()); ++i) {
        const review::AnnotatedResult& record = records[i];
        const chess::Color mover = board.turn();
        LibraryPly ply;
        ply.ply = int(i) + 1;
        ply.san = record.move;
        ply.uci = record.move_uci;
        ply.label = record.label ? review::to_text(*record.label) : QString();
        ply.book = record.book;
        ply.move_score = record.move_score;
        if (record.eval_before) {
            ply.before_cp = record.eval_before->cp;
            ply.before_mate = record.eval_before->mate;
        }
        if (record.eval_after) {
            ply.after_cp = record.eval_after->cp;
            ply.after_mate = record.eval_after->mate;
        }
        ply.best_move = record.best_move.value_or(QString());
        // A number and a text are both kept as text; annotated_results tells them apart by
        // parsing.
        if (!std::holds_alternative<std::monostate>(record.engine_score)) {
            ply.engine_score = engine::engine_score_text(record.engine_score);
        }
        ply.lines = lines_json(record);
        ply.phase = int(phase_of(board));
        ply.loss = win_loss(record, mover == chess::WHITE);
        ply.side = int(mover);
        review.plies.append(ply);
        // The phase figures take the player's moves only, while the sums and counts below take
        // both sides. With "white" as the player's side, a blunder by Black goes into Black's
        // counts but into no phase.
        if (player_side.isEmpty() ||
            player_side == QLatin1String(mover == chess::WHITE ? "white" : "black")) {
            PhaseFigures& figures = phases[size_t(ply.phase)];
            figures.plies += 1;
            figures.score += record.move_score;
            // An empty label equals none of the four, so such a move adds 0 to each; a match adds
            // 1.
            const std::optional<review::MoveLabel> label = record.label;
            figures.inaccuracies += label == review::MoveLabel::inaccuracy;
            figures.mistakes += label == review::MoveLabel::mistake;
            figures.misses += label == review::MoveLabel::miss;
            figures.blunders += label == review::MoveLabel::blunder;
        }

        sums[mover] += record.move_score;
        plies[mover] += 1;
        if (!ply.label.isEmpty()) {
            counts[mover][ply.label] += 1;
        }
        // Pushed last, since the mover and the phase above are those of the position before the
        // move.
        board.push(moves[size_t(i)]);
    }
    // A side without a move gets no accuracy, as Black in a game of one ply.
    if (plies[chess::WHITE] > 0) {
        review.white_accuracy = engine::accuracy_of(sums[chess::WHITE], plies[chess::WHITE]);
    }
    if (plies[chess::BLACK] > 0) {
        review.black_accuracy = engine::accuracy_of(sums[chess::BLACK], plies[chess::BLACK]);
    }
    // Phases without a counted move are left out, so readers must not expect three entries.
    for (const PhaseFigures& figures : phases) {
        if (figures.plies > 0) {
            review.phases.append(figures);
        }
    }
    review.counts = compact(QJsonObject{{"white", counts_object(counts[chess::WHITE])},
                                        {"black", counts_object(counts[chess::BLACK])}});
    return review;
}

// Reads the counts back from the review's JSON. For an unknown side they are added label by label:
// 1 Blunder of White and 2 of Black give 3.
ListFigures list_figures(const LibraryReview& review, const QString& player_side) {
    ListFigures figures;
    const QJsonObject counts = QJsonDocument::fromJson(review.counts.toUtf8()).object();
    QMap<QString, int> side_counts;
    for (const char* side : {"white", "black"}) {
        if (player_side.isEmpty() || player_side == QLatin1String(side)) {
            const QJsonObject of_side = counts.value(QLatin1String(side)).toObject();
            for (auto it = of_side.begin(); it != of_side.end(); ++it) {
                side_counts[it.key()] += it.value().toInt();
            }
        }
    }
    figures.counts = compact(counts_object(side_counts));
    if (player_side == QLatin1String("white")) {
        figures.accuracy = review.white_accuracy;
    } else if (player_side == QLatin1String("black")) {
        figures.accuracy = review.black_accuracy;
    } else {
        // This is the figure handed to review_record, not a mean of the two sides.
        figures.accuracy = review.accuracy;
    }
    return figures;
}

// Training positions follow only once the store has returned an id, so a failed write adds none
// and its error goes back to the caller.
LibraryResult<qint64> store_review(LibraryStore& store, const LibraryGame& game,
                                   const chess::Game& pgn,
                                   const QList<review::AnnotatedResult>& records, double accuracy,
                                   std::optional<int> depth, const QString& engine) {
    const LibraryReview review =
        review_record(game.id, pgn, records, accuracy, depth, engine, game.player_side);
    const ListFigures figures = list_figures(review, game.player_side);
    auto stored = store.add_review(review, figures.counts, figures.accuracy);
    if (std::holds_alternative<qint64>(stored)) {
        after_review_stored(game, records);
    }
    return stored;
}

// All or nothing: the first ply that does not fit discards the records built so far.
QList<review::AnnotatedResult> annotated_results(const LibraryReview& review,
                                                 const chess::Game& game) {
    QList<review::AnnotatedResult> records;
    chess::Position board = game.start();
    const std::vector<chess::Move> moves = game.main_line();
    for (const LibraryPly& ply : review.plies) {
        // Plies must run 1, 2, 3 without a gap: after three records, ply 5 gives index 4 instead
        // of 3 and is refused. Ply 0 wraps to a huge index and is refused too. The range check has
        // to stay ahead of the access to moves.
        const size_t index = size_t(ply.ply - 1);
        if (index != size_t(records.size()) || index >= moves.size() ||
            QString::fromStdString(moves[index].to_uci()) != ply.uci) {
            return {};
        }
        const chess::Move move = moves[index];
        review::AnnotatedResult record;
        const bool white = board.turn() == chess::WHITE;
        record.turn_color =
            QString("Turn %1 %2").arg(board.fullmove_number()).arg(white ? "White" : "Black");
        record.move = ply.san;
        record.move_uci = ply.uci;
        record.legal_count = int(board.legal_moves().size());
        record.book = ply.book;
        record.move_score = ply.move_score;
        // Outside the book both pairs are set even if neither holds a score, so their presence
        // alone does not prove one.
        if (!ply.book) {
            record.eval_before = engine::EvalPair{ply.before_cp, ply.before_mate};
            record.eval_after = engine::EvalPair{ply.after_cp, ply.after_mate};
        }
        if (!ply.best_move.isEmpty()) {
            record.best_move = ply.best_move;
        }
        // "-120" parses and becomes a number again, other text stays text, and empty text leaves
        // the score unset.
        bool is_number = false;
        const int cp = ply.engine_score.toInt(&is_number);
        if (is_number) {
            record.engine_score = cp;
        } else if (!ply.engine_score.isEmpty()) {
            record.engine_score = ply.engine_score;
        }
        read_lines(ply.lines, record);
        record.label = review::label_from_text(ply.label);
        record.side = board.turn();
        // The turn, the legal moves and the side had to be read before this push; fen_after needs
        // it done.
        board.push(move);
        record.fen_after = QString::fromStdString(board.fen());
        records.append(record);
    }
    return records;
}

} // namespace tarnwick::library
