#pragma once

#include "chess/pgn_reader.h"

#include <QString>

namespace tarnwick::test {

// The first game of `pgn` as the window's edge reads it, or an empty game for text without
// one: tests hand values to the functions that take games, as the application does.
inline chess::Game game_of(const QString& pgn) {
    return chess::read_game(pgn.toStdString()).value_or(chess::Game());
}

} // namespace tarnwick::test
