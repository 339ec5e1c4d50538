#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace tarnwick::recognize {

// Large blocks on huge pages where the system offers them: a screenshot is thousands of
// small pages, and the first touch of each costs more than the work done on it.
void* allocate_pixels(std::size_t bytes);
void release_pixels(void* block, std::size_t bytes) noexcept;

template <typename T> struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <typename U> PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_pixels(n * sizeof(T))); }
    // Growing leaves new values as they come: a decoder or a loop is about to write them
    // all, and zeroing a screenshot first costs as much as a third of decoding it.
    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    void deallocate(T* block, std::size_t n) noexcept { release_pixels(block, n * sizeof(T)); }
    template <typename U> bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

template <typename T> using PixelVector = std::vector<T, PixelAllocator<T>>;

// A picture as height x width x channels values, row by row with the channels of one pixel
// next to each other. One channel is a grey (two-dimensional) image.
template <typename T> struct PixelArray {
    int height = 0;
    int width = 0;
    int channels = 3;
    PixelVector<T> values;

    PixelArray() = default;
    PixelArray(int h, int w, int c, T fill = T())
        : height(h), width(w), channels(c), values(static_cast<std::size_t>(h) * w * c, fill) {}

    T& at(int r, int c, int ch) {
        return values[(static_cast<std::size_t>(r) * width + c) * channels + ch];
    }
    T at(int r, int c, int ch) const {
        return values[(static_cast<std::size_t>(r) * width + c) * channels + ch];
    }
};

// Values 0-255 as decoded: a whole screenshot, a quarter of the memory of floating point.
using ByteImage = PixelArray<std::uint8_t>;
// Floating-point values: resampled pictures, square patches and silhouettes.
using ImageArray = PixelArray<float>;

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
