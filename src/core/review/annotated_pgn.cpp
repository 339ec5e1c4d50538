/*
 * Writes review results into a copy of a game and returns it as PGN text. annotated_pgn sets the
 * accuracy headers, then walks the main line with a board that holds the position before each
 * move, pairing move i with record i. The structure is read from the original game and changes go
 * into the copy, so node ids must mean the same in both. The helpers decide whether a better line
 * is worth adding, which moves it has and how scores are spelled.
 */
#include "core/review/annotated_pgn.h"

#include "chess/pgn_writer.h"
#include "chess/san.h"
#include "core/engine/evaluation.h"
#include "core/review/move_classification.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::review {

namespace {

// A variation is worth writing where the move fell short of Good, or let a win go.
bool deserves_best_line(const AnnotatedResult& record, bool white_moved) {
    if (!record.label || record.book || !record.best_move || *record.best_move == record.move_uci) {
        return false;
    }
    // A miss is settled before the drop is measured, because a lost mate can cost little: from 100
    // to 97 is only 3 points, yet the line is still wanted.
    if (*record.label == MoveLabel::miss) {
        return true;
    }
    const auto before = mover_win(record.eval_before, white_moved);
    const auto after = mover_win(record.eval_after, white_moved);
    // The comparison is strict to match classify_move, where a loss of exactly 5.0 still counts as
    // good.
    return before && after && *before - *after > GOOD_MAX;
}

// The best line's moves from `pos`, as far as they play.
std::vector<chess::Move> best_moves(const chess::Position& pos, const AnnotatedResult& record) {
    // The first candidate's full line is preferred; without one, the single best move stands in as
    // a line of length one.
    QStringList uci = record.alts.isEmpty() ? QStringList{} : record.alts.first().pv;
    if (uci.isEmpty() && record.best_move) {
        uci = {*record.best_move};
    }
    std::vector<std::string> texts;
    for (const QString& move : uci) {
        texts.push_back(move.toStdString());
    }
    return chess::parse_uci_line(pos, texts);
}

// The line's evaluation after its first move, for the side line's first comment.
QString first_move_eval(const chess::Position& pos, chess::Move first,
                        const AnnotatedResult& record) {
    if (record.alts.isEmpty()) {
        return {};
    }
    // eval_command reads only the book flag, the score and the FEN, so a probe with the last two
    // set is enough. The FEN must be the one after the first move, or the checkmate test would
    // look at the wrong position.
    engine::AnalysisResult probe;
    probe.eval_after = engine::EvalPair{record.alts.first().cp, record.alts.first().mate};
    chess::Position after = pos;
    after.push(first);
    probe.fen_after = QString::fromStdString(after.fen());
    return eval_command(probe);
}

} // namespace

int nag_for(MoveLabel label) {
    switch (label) {
    case MoveLabel::brilliant:
        return 3;
    case MoveLabel::great:
        return 1;
    case MoveLabel::inaccuracy:
        return 6;
    case MoveLabel::mistake:
        return 2;
    case MoveLabel::miss:
    case MoveLabel::blunder:
        return 4;
    default:
        return 0;
    }
}

QString eval_command(const engine::AnalysisResult& record) {
    if (record.book || !record.eval_after) {
        return {};
    }
    // A FEN that does not parse skips this test, and the score is still written.
    if (const auto after = chess::Position::from_fen(record.fen_after.toStdString());
        after && after->is_checkmate()) {
        return {};
    }
    const engine::EvalPair& pair = *record.eval_after;
    // Mate is looked at before centipawns, so a pair holding both is written as a mate.
    if (pair.mate) {
        // Mate 0 would be a mate on the board, handled above; a record without a position
        // says nothing worth writing.
        return *pair.mate == 0 ? QString() : QString("[%eval #%1]").arg(*pair.mate);
    }
    if (pair.cp) {
        return QString("[%eval %1]").arg(engine::format_eval(pair.cp, std::nullopt));
    }
    return {};
}

std::optional<double> side_accuracy(const QList<AnnotatedResult>& records, chess::Color side) {
    double sum = 0.0;
    int plies = 0;
    for (const AnnotatedResult& record : records) {
        // A record without a side equals neither colour and so counts for neither player.
        if (record.side == side) {
            sum += record.move_score;
            ++plies;
        }
    }
    return plies > 0 ? std::optional<double>(engine::accuracy_of(sum, plies)) : std::nullopt;
}

QString annotated_pgn(const chess::Game& game, const QList<AnnotatedResult>& records) {
    chess::Game out = game;
    for (const auto& [tag, side] :
         {std::pair{"WhiteAccuracy", chess::WHITE}, std::pair{"BlackAccuracy", chess::BLACK}}) {
        if (const auto accuracy = side_accuracy(records, side)) {
            out.set_header(tag, QString::number(*accuracy, 'f', 1).toStdString());
        } else {
            // A tag already in the game is dropped when the side has no records, so an old figure
            // does not survive.
            out.remove_header(tag);
        }
    }
    const std::vector<chess::NodeId> main = game.main_line_nodes();
    chess::Position board = game.start();
    for (size_t i = 0; i < main.size(); ++i) {
        const chess::NodeId id = main[i];
        const chess::Move played = game.node(id).move;
        // Moves past the last record or without a label get no annotation, but they are still
        // pushed below to keep the board in step.
        if (qsizetype(i) < records.size() && records[qsizetype(i)].label) {
            const AnnotatedResult& record = records[qsizetype(i)];
            if (const int nag = nag_for(*record.label); nag != 0) {
                // The game may already carry this glyph, and adding it again would write it twice.
                const std::vector<int>& nags = out.node(id).nags;
                if (std::find(nags.begin(), nags.end(), nag) == nags.end()) {
                    out.add_nag(id, nag);
                }
            }
            QString comment = to_text(*record.label);
            if (const QString eval = eval_command(record); !eval.isEmpty()) {
                comment += " " + eval;
            }
            const std::string own = out.node(id).comment;
            out.set_comment(id, own.empty() ? comment.toStdString()
                                            : own + " " + comment.toStdString());

            const bool white = board.turn() == chess::WHITE;
            const std::vector<chess::Move> best = deserves_best_line(record, white)
                                                      ? best_moves(board, record)
                                                      : std::vector<chess::Move>{};
            const chess::NodeId parent = game.node(id).parent;
            // Siblings come from the copy. The reference is used only before add_move, which
            // changes the tree it points into.
            const auto& siblings = out.node(parent).children;
            const bool already =
                !best.empty() &&
                std::any_of(siblings.begin(), siblings.end(),
                            [&](chess::NodeId c) { return out.node(c).move == best.front(); });
            // The first candidate can start with the played move even where best_move names
            // another, so the played move is compared here as well.
            if (!best.empty() && !already && best.front() != played) {
                chess::NodeId at = out.add_move(parent, best.front());
                if (const QString eval = first_move_eval(board, best.front(), record);
                    !eval.isEmpty()) {
                    out.set_comment(at, eval.toStdString());
                }
                // Each move hangs under the one before it, forming a single chain; a NO_NODE
                // result ends the chain early.
                for (size_t k = 1; k < best.size() && at != chess::NO_NODE; ++k) {
                    at = out.add_move(at, best[k]);
                }
            }
        }
        board.push(played);
    }
    return QString::fromStdString(chess::write_pgn(out));
}

} // namespace tarnwick::review
