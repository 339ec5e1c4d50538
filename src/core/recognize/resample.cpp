/*
 * Resizes pictures of bytes or floats into float pictures, either by blending neighbouring pixels
 * or by averaging the area an output pixel covers. Both ways first work out, per axis, which
 * source pixels feed each output index and with what weight, then make the output rows
 * independently, so large outputs can be spread over lanes. The area path hands over to the
 * bilinear one as soon as either axis does not shrink. The public overloads are thin wrappers that
 * fix the pixel type and the region.
 */
#include "core/recognize/resample.h"

#include "core/recognize/lanes.h"
#include "core/recognize/recognize_error.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::recognize {
namespace {

// Halves go to the even neighbour (the default rounding mode).
int round_even(double value) {
    // For example 2.5 becomes 2 and 3.5 becomes 4.
    return static_cast<int>(std::nearbyint(value));
}

// Output rows in blocks, `work(from, to)`: spread over lanes for a picture of `values`
// output values worth it (a screenshot shrunk for the board search, the board cut into
// squares), on this thread for a silhouette. Each row is made on its own.
template <typename Work> void in_row_blocks(int rows, std::size_t values, const Work& work) {
    // 131072 values: a 256 x 256 picture with three channels (196608) is spread, a 64 x 64 one
    // (12288) is not.
    constexpr std::size_t lane_worthy = 1 << 17;
    if (values < lane_worthy) {
        work(0, rows);
        return;
    }
    constexpr int block = 16;
    // The count is rounded up so that a short last block is kept: 40 rows give 3 blocks, the last
    // covering rows 32 to 39. Blocks never share a row, so lanes write to separate parts of the
    // output.
    in_lanes(static_cast<std::size_t>((rows + block - 1) / block), [&](std::size_t k) {
        const int from = static_cast<int>(k) * block;
        work(from, std::min(rows, from + block));
    });
}

// Two neighbouring source indices along one axis; the result is lower + (upper - lower) * weight.
struct Sample {
    int lower;
    int upper;
    double weight;
};

std::vector<Sample> resample_axis(int in, int out) {
    std::vector<Sample> samples(out);
    const double ratio = static_cast<double>(in) / out;
    for (int i = 0; i < out; ++i) {
        // Pixel centres are matched, not corners: shrinking 4 to 2 puts output 0 at position 0.5,
        // halfway between pixels 0 and 1. Growing 2 to 4 puts it at -0.25, which the clamps below
        // turn into pixel 0 with weight 0, so edges repeat instead of reading outside.
        const double position = (i + 0.5) * ratio - 0.5;
        const int lower = std::clamp(static_cast<int>(std::floor(position)), 0, in - 1);
        const int upper = std::clamp(lower + 1, 0, in - 1);
        samples[i] = {lower, upper, std::clamp(position - lower, 0.0, 1.0)};
    }
    return samples;
}

template <typename T>
ImageArray bilinear(const PixelArray<T>& image, const Region& region, int out_h, int out_w) {
    ImageArray out(out_h, out_w, image.channels);
    // Must come before resample_axis, which divides by the output size and clamps to in - 1, a
    // range that is invalid for an empty axis.
    if (region.height < 1 || region.width < 1 || out_h < 1 || out_w < 1) {
        return out;
    }
    const std::vector<Sample> rows = resample_axis(region.height, out_h);
    const std::vector<Sample> cols = resample_axis(region.width, out_w);
    const int channels = image.channels;
    // Sample indices count from the region's corner, so the offset is added here. The region
    // itself is not checked against the picture.
    auto line = [&](int r) {
        return &image
                    .values[(static_cast<std::size_t>(region.top + r) * image.width + region.left) *
                            channels];
    };
    auto output_row = [&](int i) {
        const Sample& ry = rows[i];
        const T* top = line(ry.lower);
        const T* bottom = line(ry.upper);
        float* dest = &out.values[static_cast<std::size_t>(i) * out_w * channels];
        for (int j = 0; j < out_w; ++j) {
            const Sample& cx = cols[j];
            for (int ch = 0; ch < channels; ++ch) {
                const double a = top[cx.lower * channels + ch];
                const double b = top[cx.upper * channels + ch];
                const double c = bottom[cx.lower * channels + ch];
                const double d = bottom[cx.upper * channels + ch];
                const double upper_row = a + (b - a) * cx.weight;
                const double lower_row = c + (d - c) * cx.weight;
                dest[j * channels + ch] =
                    static_cast<float>(upper_row + (lower_row - upper_row) * ry.weight);
            }
        }
    };
    in_row_blocks(out_h, static_cast<std::size_t>(out_h) * out_w * channels, [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            output_row(i);
        }
    });
    return out;
}

// For each output index along one axis: the source pixels it covers and their shares.
struct Span {
    int first;
    std::vector<double> weights;
};

// Weights of one span add up to 1, with partly covered pixels counting by their share. Shrinking 5
// to 2 gives a ratio of 2.5: output 0 takes pixels 0, 1, 2 with 0.4, 0.4, 0.2, and output 1 takes
// pixels 2, 3, 4 with 0.2, 0.4, 0.4.
std::vector<Span> area_axis(int in, int out) {
    std::vector<Span> spans(out);
    const double ratio = static_cast<double>(in) / out;
    for (int i = 0; i < out; ++i) {
        const double from = i * ratio;
        // Capped because the rounded product could land just past the last pixel.
        const double to = std::min<double>(in, (i + 1) * ratio);
        Span& span = spans[i];
        span.first = static_cast<int>(std::floor(from));
        for (int k = span.first; k < in && k < to; ++k) {
            const double covered = std::min<double>(k + 1, to) - std::max<double>(k, from);
            span.weights.push_back(covered / (to - from));
        }
    }
    return spans;
}

template <typename T>
ImageArray area(const PixelArray<T>& image, const Region& region, int out_h, int out_w) {
    // One axis that keeps its size or grows is enough to make both bilinear, even if the other
    // shrinks a lot. Empty regions and sizes also leave this way, so below this point both ratios
    // are above 1.
    if (out_h >= region.height || out_w >= region.width || out_h < 1 || out_w < 1) {
        return bilinear(image, region, out_h, out_w);
    }
    const int channels = image.channels;
    const std::vector<Span> cols = area_axis(region.width, out_w);
    const std::vector<Span> rows = area_axis(region.height, out_h);
    ImageArray out(out_h, out_w, channels);
    // Down the rows into one line of sums, then across it: one pass over the source and
    // no intermediate picture.
    const std::size_t source_line = static_cast<std::size_t>(region.width) * channels;
    // The sums belong to the caller, one line per block of rows, so lanes do not share them and
    // rows of a block reuse the allocation. They must be cleared for each row.
    auto output_row = [&](int i, std::vector<double>& sum) {
        const Span& span = rows[i];
        std::fill(sum.begin(), sum.end(), 0.0);
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            const T* source =
                &image.values[(static_cast<std::size_t>(region.top + span.first + k) * image.width +
                               region.left) *
                              channels];
            const double weight = span.weights[k];
            for (std::size_t v = 0; v < source_line; ++v) {
                sum[v] += weight * source[v];
            }
        }
        float* dest = &out.values[static_cast<std::size_t>(i) * out_w * channels];
        for (int j = 0; j < out_w; ++j) {
            const Span& col = cols[j];
            for (int ch = 0; ch < channels; ++ch) {
                double value = 0.0;
                for (std::size_t k = 0; k < col.weights.size(); ++k) {
                    // The sums are already averaged down the rows, so weighting them across the
                    // columns completes the average over the covered rectangle.
                    value += col.weights[k] * sum[(col.first + k) * channels + ch];
                }
                dest[j * channels + ch] = static_cast<float>(value);
            }
        }
    };
    in_row_blocks(out_h, static_cast<std::size_t>(out_h) * out_w * channels, [&](int from, int to) {
        std::vector<double> sum(source_line);
        for (int i = from; i < to; ++i) {
            output_row(i, sum);
        }
    });
    return out;
}

Region whole(const auto& image) {
    return {0, 0, image.height, image.width};
}

template <typename T> PixelArray<T> rgb_copy(const PixelArray<T>& image) {
    // The value count is checked against the shape before at() relies on it.
    const bool shaped = image.height > 0 && image.width > 0 && image.channels > 0 &&
                        image.values.size() ==
                            static_cast<std::size_t>(image.height) * image.width * image.channels;
    if (!shaped || image.channels == 2) {
        throw RecognizeError("image_error_invalid");
    }
    if (image.channels == 3) {
        return image;
    }
    PixelArray<T> rgb(image.height, image.width, 3);
    for (int r = 0; r < image.height; ++r) {
        for (int c = 0; c < image.width; ++c) {
            for (int ch = 0; ch < 3; ++ch) {
                // A grey picture gives its single channel three times; with four or more channels,
                // those after the third are never read.
                rgb.at(r, c, ch) = image.at(r, c, image.channels == 1 ? 0 : ch);
            }
        }
    }
    return rgb;
}

template <typename T>
std::pair<ImageArray, double> shrink(const PixelArray<T>& image, int max_side) {
    const double scale = static_cast<double>(max_side) / std::max(image.height, image.width);
    if (scale >= 1.0) {
        // At equal size every sample falls exactly on a pixel with weight 0, so this converts the
        // values to float without changing them.
        return {bilinear(image, whole(image), image.height, image.width), 1.0};
    }
    // A side is kept at 1 or more, so a very thin picture does not vanish. The returned scale is
    // the exact ratio, not that of the rounded sides: 1000 x 333 with max_side 500 gives 500 x 166
    // (from 166.5) and scale 0.5.
    const int h = std::max(1, round_even(image.height * scale));
    const int w = std::max(1, round_even(image.width * scale));
    return {bilinear(image, whole(image), h, w), scale};
}

} // namespace

ImageArray resize_rgb(const ImageArray& image, int out_h, int out_w) {
    if (out_h == image.height && out_w == image.width) {
        return image;
    }
    return bilinear(image, whole(image), out_h, out_w);
}

// Has no shortcut for an unchanged size, since the bytes must become floats anyway.
ImageArray resize_rgb(const ByteImage& image, int out_h, int out_w) {
    return bilinear(image, whole(image), out_h, out_w);
}

ImageArray resize_area(const ImageArray& image, int out_h, int out_w) {
    return area(image, whole(image), out_h, out_w);
}

ImageArray resize_area(const ImageArray& image, const Region& region, int out_h, int out_w) {
    return area(image, region, out_h, out_w);
}

ImageArray resize_area(const ByteImage& image, const Region& region, int out_h, int out_w) {
    return area(image, region, out_h, out_w);
}

// Gives the same average as resize_area at exactly half the size, up to rounding, without building
// spans: a block of 10, 20, 30, 40 becomes 25.
ImageArray halve(const ImageArray& patch) {
    ImageArray out(patch.height / 2, patch.width / 2, patch.channels);
    for (int r = 0; r < out.height; ++r) {
        for (int c = 0; c < out.width; ++c) {
            for (int ch = 0; ch < patch.channels; ++ch) {
                out.at(r, c, ch) =
                    (patch.at(2 * r, 2 * c, ch) + patch.at(2 * r, 2 * c + 1, ch) +
                     patch.at(2 * r + 1, 2 * c, ch) + patch.at(2 * r + 1, 2 * c + 1, ch)) /
                    4.0f;
            }
        }
    }
    return out;
}

namespace detail {

ImageArray as_rgb(const ImageArray& image) {
    return rgb_copy(image);
}

ByteImage as_rgb(const ByteImage& image) {
    return rgb_copy(image);
}

std::pair<ImageArray, double> downscale(const ImageArray& image, int max_side) {
    return shrink(image, max_side);
}

std::pair<ImageArray, double> downscale(const ByteImage& image, int max_side) {
    return shrink(image, max_side);
}

} // namespace detail
} // namespace tarnwick::recognize
