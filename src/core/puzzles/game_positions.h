#pragma once

#include "chess/types.h"
#include "core/review/annotated_result.h"
#include "data/puzzles_mine.h"

#include <QList>
#include <QString>
#include <optional>

namespace tarnwick::puzzles {

// The win-point margin by which the best line must stay above the played move for the
// solution to go on past its first move.
inline constexpr double CLEAR_MARGIN = 10.0;
// The most moves of the player a solution asks for.
inline constexpr int SOLUTION_PLAYER_MOVES_MAX = 3;

// One reviewed game as a review hands it over.
struct ReviewedGame {
    // Empty: the content hash of the PGN, the id under which the Analysis module's reviews
    // and the library's meet, so that one game never gives its positions twice.
    QString game_id;
    QString pgn; // the game the records were made from
    QList<review::AnnotatedResult> records;
    std::optional<chess::Color> player_side; // absent: not known
    // With the side unknown: take both sides' mistakes (the player's setting), else none.
    bool both_sides_when_unknown = false;
    QString review_date; // yyyy-MM-dd; the date shown when the PGN has none
};

// The id of a game without a library id: the same moves from the same start with the same
// players and date give the same id, however the PGN text was laid out.
QString game_content_id(const QString& pgn);

// Every Mistake, Blunder and Miss of the player's side as a training position: the position
// before the move with that side to move, the review's best line as the solution (past its
// first move only while the best line stays CLEAR_MARGIN above the played move, and at most
// SOLUTION_PLAYER_MOVES_MAX of the player's moves), and the game and move as its source.
// No engine is asked; what the records lack is left out.
QList<GamePosition> positions_from_review(const ReviewedGame& game);

// positions_from_review into the "From my games" collection, replacing what an earlier
// review of the same game gave. Returns how many positions are new. Throws PuzzleStoreError.
int add_reviewed_game(const ReviewedGame& game, const QString& base = {});

} // namespace tarnwick::puzzles
