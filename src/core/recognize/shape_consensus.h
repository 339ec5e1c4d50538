#pragma once

#include "core/recognize/image_array.h"
#include "core/recognize/square_classify.h"

#include <array>
#include <vector>

namespace tarnwick::recognize {

// What is known of one piece on the board before its shape is chosen.
struct PieceEvidence {
    int square = 0; // row-major from the picture's top
    PieceColor color = PieceColor::white;
    std::array<float, SHAPE_COUNT> scores{}; // the network's, before softmax
    const Mask* mask = nullptr;              // its silhouette on the square's patch
};

// One shape per piece (0 pawn ... 5 king), chosen for the board as a whole rather than
// square by square. A piece set draws every piece of a kind alike, so pieces whose
// silhouettes match form a group that takes one shape, and two groups of one side take
// two different shapes. A side has one king, at most eight pawns and none on the first
// or last rank. The network's scores decide wherever these leave a choice. A network can
// also read a whole style wrong one way (its kings as queens, its queens as bishops):
// where its reading leaves a side without its king or with two, or a pawn on an edge
// rank, and one exchange of the shapes read alone puts that right, the exchange is made.
std::vector<int> consistent_shapes(const std::vector<PieceEvidence>& pieces);

// How far apart two silhouettes are for this purpose: the pixels of one that lie more than
// a pixel away from the other (at the best of the nine one-pixel shifts), outside the
// square's corners where coordinates are printed, over the square root of the smaller
// silhouette's area. Two of one kind are below about 0.2, two kinds above about 0.5.
double silhouette_distance(const Mask& a, const Mask& b);

// Indices of the masks grouped by silhouette_distance below SAME_SILHOUETTE (complete
// linkage, the closest groups joined first).
std::vector<std::vector<int>> silhouette_groups(const std::vector<const Mask*>& masks);

namespace detail {
inline constexpr double SAME_SILHOUETTE = 0.4;
} // namespace detail

} // namespace tarnwick::recognize
