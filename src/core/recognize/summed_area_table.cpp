/*
 * Adds up pixels with per-channel prefix sums, so a square window's sum costs the same four reads
 * at every size. The constructor fills the table row by row, and box_sum builds one table for the
 * whole image and reads each window from it.
 */
#include "core/recognize/summed_area_table.h"

#include <algorithm>

namespace tarnwick::recognize::detail {

SummedAreaTable::SummedAreaTable(const ImageArray& image)
    : SummedAreaTable(image, 0, 0, image.height, image.width) {}

// The region must lie inside the image. The table's first row and column stay zero, so windows at
// the top or left edge need no special case.
SummedAreaTable::SummedAreaTable(const ImageArray& image, int top, int left, int height, int width)
    : height_(height), width_(width), channels_(image.channels),
      table_(static_cast<std::size_t>(height + 1) * (width + 1) * image.channels, 0.0) {
    const std::size_t row_len = static_cast<std::size_t>(width_ + 1) * channels_;
    for (int r = 0; r < height_; ++r) {
        const double* above = &table_[r * row_len];
        double* here = &table_[(r + 1) * row_len];
        const float* source =
            &image.values[(static_cast<std::size_t>(top + r) * image.width + left) * channels_];
        for (int ch = 0; ch < channels_; ++ch) {
            here[ch] = 0.0;
            double running = 0.0;
            for (int c = 0; c < width_; ++c) {
                running += source[c * channels_ + ch];
                // With rows 1 2 and 3 4 in one channel, the last entry is 3 from above plus 7
                // running, which is 10.
                here[(c + 1) * channels_ + ch] = above[(c + 1) * channels_ + ch] + running;
            }
        }
    }
}

Grid box_sum(const ImageArray& image, int side) {
    if (side < 1 || side > image.height || side > image.width) {
        return {};
    }
    const SummedAreaTable sat(image);
    Grid sums(image.height - side + 1, image.width - side + 1, image.channels);
    for (int r = 0; r < sums.rows; ++r) {
        for (int c = 0; c < sums.cols; ++c) {
            for (int ch = 0; ch < image.channels; ++ch) {
                sums.at(r, c, ch) = sat.window(r, c, side, ch);
            }
        }
    }
    return sums;
}

} // namespace tarnwick::recognize::detail
