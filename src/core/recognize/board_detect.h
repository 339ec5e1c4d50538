#pragma once

#include "core/recognize/image_array.h"
#include "core/recognize/recognize_error.h"
#include "core/recognize/resample.h"
#include "core/recognize/summed_area_table.h"

#include <optional>
#include <vector>

namespace tarnwick::recognize {

inline constexpr int BOARD_LEN = 8;
inline constexpr int MODEL_CELL = 32;
inline constexpr int BOARD_PATCH = BOARD_LEN * MODEL_CELL;
inline constexpr int DETECT_MAX_SIDE = 512;

// Where the board lies in the input picture: left and top edge and the side, in pixels.
struct BoardBox {
    int x = 0;
    int y = 0;
    int size = 0;
    friend bool operator==(const BoardBox&, const BoardBox&) = default;
};

// Finds the axis-aligned 8x8 board by its checkerboard of square colours. Throws
// RecognizeError "image_error_board" when there is none, "image_error_invalid" for an
// array that is neither grey nor colour.
BoardBox detect_board(const ByteImage& image, int max_side = DETECT_MAX_SIDE);
BoardBox detect_board(const ImageArray& image, int max_side = DETECT_MAX_SIDE);

// The 64 square patches of cell x cell x 3 values, top row first, left to right.
std::vector<ImageArray> extract_cells(const ByteImage& image, const BoardBox& box,
                                      int cell = MODEL_CELL);
std::vector<ImageArray> extract_cells(const ImageArray& image, const BoardBox& box,
                                      int cell = MODEL_CELL);

// The steps of the search, open to the tests.
namespace detail {

inline constexpr double MIN_SCORE = 0.3;
inline constexpr double SCORE_GUARD = 0.001;
inline constexpr int CANDIDATE_COUNT = 24;

// The border-weighted value of one s x s cell at (r, c); the table must fit the cell.
void ring_color_at(const SummedAreaTable& sat, int r, int c, int side, double out[3]);
std::optional<Grid> ring_colors(const SummedAreaTable& sat, int side);
bool ring_fits(const SummedAreaTable& sat, int side);
double score_block(const Grid& block);
Grid window_scores(const Grid& lattice);
std::vector<int> candidate_sizes(int shorter_side);
// The box moved onto the sharpest square boundaries within `reach` pixels of its origin and
// `size_reach` pixels of its side.
template <typename T>
BoardBox fit_to_edges(const PixelArray<T>& image, const BoardBox& box, int reach, int size_reach);

} // namespace detail
} // namespace tarnwick::recognize
