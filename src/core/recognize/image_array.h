#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::recognize {

// A picture as height x width x channels floating-point values, row by row with the
// channels of one pixel next to each other. One channel is a grey (two-dimensional) image.
struct ImageArray {
    int height = 0;
    int width = 0;
    int channels = 3;
    std::vector<float> values;

    ImageArray() = default;
    ImageArray(int h, int w, int c, float fill = 0.0f)
        : height(h), width(w), channels(c), values(static_cast<std::size_t>(h) * w * c, fill) {}

    float& at(int r, int c, int ch) {
        return values[(static_cast<std::size_t>(r) * width + c) * channels + ch];
    }
    float at(int r, int c, int ch) const {
        return values[(static_cast<std::size_t>(r) * width + c) * channels + ch];
    }
};

// A true/false value per pixel, row by row.
struct Mask {
    int height = 0;
    int width = 0;
    std::vector<std::uint8_t> bits;

    Mask() = default;
    Mask(int h, int w) : height(h), width(w), bits(static_cast<std::size_t>(h) * w, 0) {}

    std::uint8_t& at(int r, int c) { return bits[static_cast<std::size_t>(r) * width + c]; }
    std::uint8_t at(int r, int c) const { return bits[static_cast<std::size_t>(r) * width + c]; }
    std::size_t count() const {
        std::size_t n = 0;
        for (std::uint8_t b : bits) {
            n += b ? 1 : 0;
        }
        return n;
    }
};

} // namespace tarnwick::recognize
