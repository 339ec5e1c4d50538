#pragma once

#include "chess/game.h"
#include "core/review/annotated_result.h"
#include "core/review/move_label.h"

#include <QList>
#include <QString>
#include <optional>

namespace tarnwick::review {

// The numeric annotation glyph of a label: Brilliant $3 (!!), Great $1 (!), Inaccuracy $6
// (?!), Mistake $2 (?), Miss and Blunder $4 (??); 0 for the labels written without one.
int nag_for(MoveLabel label);

// "[%eval +0.35]" or "[%eval #-3]" for the position after the move; "" for a book move, a
// record without a score and a move that ends the game by mate.
QString eval_command(const engine::AnalysisResult& record);

// One side's accuracy: the mean move score of its plies x 100, one decimal; absent when it
// made no move.
std::optional<double> side_accuracy(const QList<AnnotatedResult>& records, chess::Color side);

// The reviewed game as PGN: each labelled main-line move with its NAG and a comment of its
// label and evaluation (after any comment the move had), the engine's best line as a side
// line wherever a move fell short of Good or let a win go, and WhiteAccuracy /
// BlackAccuracy among the headers. The game's own side lines and comments stay; where the
// player's side line already starts with the engine's move, it stands for it.
QString annotated_pgn(const chess::Game& game, const QList<AnnotatedResult>& records);

} // namespace tarnwick::review
