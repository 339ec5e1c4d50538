#pragma once

#include "chess/game.h"

#include <QString>
#include <optional>

namespace tarnwick::review {

// The side whose player tag in `game` matches the username; absent for neither.
std::optional<chess::Color> player_side(const chess::Game& game, const QString& username);
// Whether two names are the same player's, compared as player_side compares them (case and
// punctuation ignored); two names without letters or digits never match.
bool same_player_name(const QString& a, const QString& b);

} // namespace tarnwick::review
