#pragma once

#include "core/recognize/image_array.h"
#include "core/recognize/square_classify.h"

#include <optional>
#include <vector>

namespace tarnwick::recognize {

// Which way round a picture shows the board.
struct Orientation {
    bool turned = false;     // seen from Black's side: the picture's top row is rank 1
    double confidence = 0.5; // 0.5 (a guess) to 1
    enum class Basis { pieces, coordinates } basis = Basis::pieces;
};

// The evidence of the pieces, as a log-likelihood ratio: above 0 the picture shows the board
// from White's side. Each piece counts by how much more often it stands on its square than
// on the square half a turn away (pawns far from their own back rank, kings on their first
// ranks, castled corners), as in real games.
double pieces_evidence(const BoardLabels& labels);

// The evidence of the file letters and rank digits drawn in the edge squares' corners, on
// the squares as cut (row-major from the picture's top), as a log-likelihood ratio like
// pieces_evidence; absent where no such labels are found. Letters are told apart by their
// height (b, d, f, h rise above a, c, e, g), digits by their holes and width (8 has two,
// 1 is the narrowest).
std::optional<double> coordinates_evidence(const std::vector<ImageArray>& squares);

// The labels' orientation, from the coordinates where they speak, else from the pieces.
Orientation find_orientation(const BoardLabels& labels, const std::vector<ImageArray>& squares);

// The board turned half a turn: what the picture shows when seen from the other side.
template <typename T, std::size_t N> std::array<T, N> turned_board(const std::array<T, N>& board) {
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[N - 1 - i] = board[i];
    }
    return out;
}

namespace detail {
// The pieces' evidence is that of each piece as if they were independent, which they are
// not; scaled down by this before it becomes a confidence.
inline constexpr double PIECE_EVIDENCE_SCALE = 0.5;
// Evidence of coordinates that read clearly.
inline constexpr double COORDINATE_EVIDENCE = 12.0;
} // namespace detail

} // namespace tarnwick::recognize
