#include "core/recognize/summed_area_table.h"

#include <algorithm>

namespace tarnwick::recognize::detail {

SummedAreaTable::SummedAreaTable(const ImageArray& image)
    : SummedAreaTable(image, 0, 0, image.height, image.width) {}

SummedAreaTable::SummedAreaTable(const ImageArray& image, int top, int left, int height, int width)
    : height_(height), width_(width), channels_(image.channels),
      // Every entry is written below; a zero-filled table costs as much again.
      table_(new double[static_cast<std::size_t>(height + 1) * (width + 1) * image.channels]) {
    const std::size_t row_len = static_cast<std::size_t>(width_ + 1) * channels_;
    std::fill_n(table_.get(), row_len, 0.0);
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
                here[(c + 1) * channels_ + ch] = above[(c + 1) * channels_ + ch] + running;
            }
        }
    }
}

double SummedAreaTable::window(int r, int c, int side, int ch) const {
    const std::size_t row_len = static_cast<std::size_t>(width_ + 1) * channels_;
    const std::size_t top = r * row_len;
    const std::size_t bottom = (r + side) * row_len;
    const std::size_t left = static_cast<std::size_t>(c) * channels_ + ch;
    const std::size_t right = static_cast<std::size_t>(c + side) * channels_ + ch;
    return table_[bottom + right] - table_[bottom + left] - table_[top + right] +
           table_[top + left];
}

void SummedAreaTable::window3(int r, int c, int side, double out[3]) const {
    const std::size_t row_len = static_cast<std::size_t>(width_ + 1) * 3;
    const double* top = &table_[r * row_len];
    const double* bottom = &table_[(r + side) * row_len];
    const std::size_t left = static_cast<std::size_t>(c) * 3;
    const std::size_t right = static_cast<std::size_t>(c + side) * 3;
    for (int ch = 0; ch < 3; ++ch) {
        out[ch] = bottom[right + ch] - bottom[left + ch] - top[right + ch] + top[left + ch];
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
