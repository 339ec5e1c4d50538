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
    double window(int r, int c, int side, int ch) const {
        const std::size_t row_len = static_cast<std::size_t>(width_ + 1) * channels_;
        const std::size_t top = r * row_len;
        const std::size_t bottom = (r + side) * row_len;
        const std::size_t left = static_cast<std::size_t>(c) * channels_ + ch;
        const std::size_t right = static_cast<std::size_t>(c + side) * channels_ + ch;
        return table_[bottom + right] - table_[bottom + left] - table_[top + right] +
               table_[top + left];
    }
    // All three channels of a three-channel table at once; the board search's inner step.
    void window3(int r, int c, int side, double out[3]) const {
        const std::size_t row_len = static_cast<std::size_t>(width_ + 1) * 3;
        const double* top = &table_[r * row_len];
        const double* bottom = &table_[(r + side) * row_len];
        const std::size_t left = static_cast<std::size_t>(c) * 3;
        const std::size_t right = static_cast<std::size_t>(c + side) * 3;
        for (int ch = 0; ch < 3; ++ch) {
            out[ch] = bottom[right + ch] - bottom[left + ch] - top[right + ch] + top[left + ch];
        }
    }

private:
    int height_;
    int width_;
    int channels_;
    PixelVector<double> table_; // (height + 1) x (width + 1) x channels
};

// The sum of every side x side window, per channel, for each top-left position where the
// window fits: (height - side + 1) x (width - side + 1). Empty when no window fits.
Grid box_sum(const ImageArray& image, int side);

} // namespace tarnwick::recognize::detail
