#pragma once

#include <array>

namespace tarnwick::recognize::detail {

// How often each piece stands on each square in real games (see orientation_tables.cpp).
extern const std::array<std::array<float, 64>, 12> PIECE_SQUARE_LOG_SHARE;

} // namespace tarnwick::recognize::detail
