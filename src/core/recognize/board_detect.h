#pragma once

#include "core/recognize/image_array.h"
#include "core/recognize/recognize_error.h"

#include <memory>
#include <optional>
#include <utility>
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

// The picture resampled bilinearly to out_h x out_w; any number of channels.
ImageArray resize_rgb(const ImageArray& image, int out_h, int out_w);

// The picture shrunk to out_h x out_w by averaging the area each output pixel covers; a
// bilinear shrink by more than two skips pixels and loses thin outlines.
ImageArray resize_area(const ImageArray& image, int out_h, int out_w);

// Finds the axis-aligned 8x8 board by its checkerboard of square colours. Throws
// RecognizeError "image_error_board" when there is none, "image_error_invalid" for an
// array that is neither grey nor colour.
BoardBox detect_board(const ImageArray& image, int max_side = DETECT_MAX_SIDE);

// The 64 square patches of cell x cell x 3 values, top row first, left to right.
std::vector<ImageArray> extract_cells(const ImageArray& image, const BoardBox& box,
                                      int cell = MODEL_CELL);
// A patch shrunk to half its side by averaging each 2 x 2 block (the side must be even).
ImageArray halve(const ImageArray& patch);

// The steps of the search, open to the tests.
namespace detail {

inline constexpr double MIN_SCORE = 0.3;
inline constexpr double SCORE_GUARD = 0.001;
inline constexpr int CANDIDATE_COUNT = 24;

// Values in double precision: rows x cols x channels.
struct Grid {
    int rows = 0;
    int cols = 0;
    int channels = 0;
    std::vector<double> values;

    Grid() = default;
    Grid(int r, int c, int ch)
        : rows(r), cols(c), channels(ch), values(static_cast<std::size_t>(r) * c * ch, 0.0) {}
    double& at(int r, int c, int ch) {
        return values[(static_cast<std::size_t>(r) * cols + c) * channels + ch];
    }
    double at(int r, int c, int ch) const {
        return values[(static_cast<std::size_t>(r) * cols + c) * channels + ch];
    }
};

// Per-channel summed-area table: any window sum costs four lookups.
class SummedAreaTable {
public:
    explicit SummedAreaTable(const ImageArray& image);
    // The table of the region of `height` x `width` pixels at (top, left).
    SummedAreaTable(const ImageArray& image, int top, int left, int height, int width);
    int height() const { return height_; }
    int width() const { return width_; }
    int channels() const { return channels_; }
    double window(int r, int c, int side, int ch) const;
    // All three channels of a three-channel table at once.
    void window3(int r, int c, int side, double out[3]) const;

private:
    int height_;
    int width_;
    int channels_;
    std::unique_ptr<double[]> table_; // (height + 1) x (width + 1) x channels
};

ImageArray as_rgb(const ImageArray& image);
// The image with its longer side at most max_side, and the scale applied.
std::pair<ImageArray, double> downscale(const ImageArray& image, int max_side);
Grid box_sum(const ImageArray& image, int side);
// The border-weighted value of one s x s cell at (r, c); the table must fit the cell.
void ring_color_at(const SummedAreaTable& sat, int r, int c, int side, double out[3]);
std::optional<Grid> ring_colors(const SummedAreaTable& sat, int side);
bool ring_fits(const SummedAreaTable& sat, int side);
double score_block(const Grid& block);
Grid window_scores(const Grid& lattice);
std::vector<int> candidate_sizes(int shorter_side);
// The box found on the downscaled picture, searched again pixel by pixel on the full one.
BoardBox refine_full(const ImageArray& image, const BoardBox& mapped, double scale);
// The box moved onto the sharpest square boundaries nearby.
BoardBox snap_to_edges(const ImageArray& image, const BoardBox& box);

} // namespace detail
} // namespace tarnwick::recognize
