#pragma once

#include "core/recognize/image_array.h"

#include <memory>
#include <vector>

namespace tarnwick::recognize::detail {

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

// The sum of every side x side window, per channel, for each top-left position where the
// window fits: (height - side + 1) x (width - side + 1). Empty when no window fits.
Grid box_sum(const ImageArray& image, int side);

} // namespace tarnwick::recognize::detail
