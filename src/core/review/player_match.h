#pragma once

#include <QString>

namespace tarnwick::review {

// "white", "black" or "" when the username matches neither player tag of the first game.
QString player_side(const QString& pgn_text, const QString& username);
// Whether two names are the same player's, compared as player_side compares them (case and
// punctuation ignored); two names without letters or digits never match.
bool same_player_name(const QString& a, const QString& b);

} // namespace tarnwick::review
