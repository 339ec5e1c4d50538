#pragma once

#include "core/recognize/image_array.h"
#include "core/recognize/square_classify.h"

#include <vector>

namespace tarnwick::recognize {

// The 64 squares of one board read together, row-major from the picture's top: emptiness,
// silhouette and a colour that is decided among all the board's pieces, where pieces with
// one silhouette in both colours show where the line between the colours lies. `patches`
// are the squares the shapes are read on, `detailed` (optional) the same squares cut
// larger, on which the colours are judged.
//
// A square's own edge can mislead: a piece drawn larger than its square hides the square's
// colour there. Such a square (its edge unlike its shade while its corners show the shade),
// and one whose silhouette covers most of it, is read again against the colour of the
// board's other squares of its shade.
std::vector<SquareReading> read_board(const std::vector<ImageArray>& patches,
                                      const std::vector<ImageArray>& detailed = {});

namespace detail {
// A silhouette above this share of its square is doubted (see read_board).
inline constexpr double MAX_PIECE_AREA = 0.7;
// Read again against its shade, a silhouette above this share is the whole square: a wash.
inline constexpr double WASHED_AREA = 0.95;
} // namespace detail

} // namespace tarnwick::recognize
