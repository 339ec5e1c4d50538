#pragma once

#include <QList>
#include <QString>
#include <array>

namespace tarnwick::play {

struct Endgame {
    QString id; // the title is the message "play_endgame_" + id
    QString fen;
};

struct EndgamePosition {
    const char* id;
    const char* fen;
};

// In the order of the Play page's list; all White to move.
inline constexpr std::array<EndgamePosition, 8> ENDGAME_POSITIONS{{
    {"queen_mate", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1"},
    {"rook_mate", "4k3/8/8/8/8/8/8/4K1R1 w - - 0 1"},
    {"two_rooks_mate", "4k3/8/8/8/8/8/8/R3K2R w - - 0 1"},
    {"two_bishops_mate", "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1"},
    {"pawn_promotion", "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1"},
    {"pawn_opposition", "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1"},
    {"queen_vs_rook", "3rk3/8/8/8/8/8/8/3QK3 w - - 0 1"},
    {"queen_vs_pawn", "8/8/8/8/8/8/4p3/3QK1k1 w - - 0 1"},
}};

// Fresh copies, so callers may change them freely.
QList<Endgame> load_endgames();

} // namespace tarnwick::play
