#pragma once

#include "chess/game.h"
#include "chess/position.h"
#include "core/review/annotated_result.h"
#include "data/library_store.h"

#include <QList>
#include <QString>
#include <optional>

namespace tarnwick::library {

enum class Phase { opening = 0, middlegame = 1, endgame = 2 };

// Endgame once neither side's pieces other than king and pawns are worth more than this
// (knight and bishop 3, rook 5, queen 9): a queen, two rooks, a rook and a minor piece.
inline constexpr int ENDGAME_MATERIAL_MAX = 10;
// Otherwise the opening lasts up to this full-move number, the middlegame after it.
inline constexpr int OPENING_LAST_MOVE = 12;

// The phase of the position a move is played in.
Phase phase_of(const chess::Position& before);

// What a finished review stores: per-ply records with phase and win points lost, accuracy
// and label counts per side, and the player's figures per phase (both sides' when
// `player_side` is "").
LibraryReview review_record(qint64 game_id, const chess::Game& game,
                            const QList<review::AnnotatedResult>& records, double accuracy,
                            std::optional<int> depth, const QString& engine,
                            const QString& player_side);

// The list's figures of a review: the player's side's accuracy and label counts (both
// sides together when the side is unknown).
struct ListFigures {
    std::optional<double> accuracy;
    QString counts; // JSON {"Blunder": 1, ...}, only labels that occur
};
ListFigures list_figures(const LibraryReview& review, const QString& player_side);

// Stores a finished review of a stored game (replacing its current review unless that one
// is deeper) and hands it to what learns from reviews. The new review's id.
LibraryResult<qint64> store_review(LibraryStore& store, const LibraryGame& game,
                                   const chess::Game& pgn,
                                   const QList<review::AnnotatedResult>& records, double accuracy,
                                   std::optional<int> depth, const QString& engine);

// The annotated records of a stored review, rebuilt against the game's moves: what the
// Analysis module shows without any engine work. Empty when the plies do not fit the game.
QList<review::AnnotatedResult> annotated_results(const LibraryReview& review,
                                                 const chess::Game& game);

} // namespace tarnwick::library
