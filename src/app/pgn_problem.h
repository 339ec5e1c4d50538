#pragma once

#include "chess/game.h"

#include <QString>
#include <optional>

namespace tarnwick {

// Why a game read from PGN text cannot be shown or analysed, in `language`, or absent when it
// can: no game ("Invalid PGN format"), a broken game that says where ("Invalid PGN format
// (move 5: Bxf7 is not legal)"), an impossible start position, or no moves ("No moves in
// PGN"). The board and the analysis both ask this, so they take the same games with the
// same moves.
std::optional<QString> pgn_game_problem(const std::optional<chess::Game>& game,
                                        const QString& language);
std::optional<QString> pgn_game_problem(const chess::Game& game, const QString& language);

} // namespace tarnwick
