#pragma once

#include "chess/game.h"

#include <QString>

namespace tarnwick {

inline constexpr const char* SYSTEM_PROMPT =
    "Please answer user's questions based on the provided PGN game and Stockfish analysis "
    "data.";
// Filled by name: {执色} the player's side ("White", "Black", "unknown"), {棋谱} the PGN,
// {数据} the compact analysis text.
inline constexpr const char* USER_PROMPT_TEMPLATE =
    "This is the PGN game and Stockfish analysis data:\n"
    "\n"
    "The user played as: {执色}\n"
    "\n"
    "PGN Game:\n"
    "{棋谱}\n"
    "\n"
    "Stockfish Analysis Data per move:\n"
    "{数据}";

// The system prompt for a conversation in `language`: in Chinese it also asks for answers
// in Simplified Chinese, which the English prompt alone does not bring about.
QString system_prompt(const QString& language);

// The game as the coach is told it: its tags and main line (the one reviewed), without the
// side lines the player explored.
QString coach_pgn(const chess::Game& game);

// USER_PROMPT_TEMPLATE with its three placeholders filled, the game as coach_pgn writes it.
QString fill_user_prompt(const QString& side, const chess::Game& game, const QString& analysis);

} // namespace tarnwick
