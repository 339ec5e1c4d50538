#pragma once

#include "core/recognize/image_array.h"

#include <utility>

namespace tarnwick::recognize {

// A region of a picture: `height` x `width` pixels from (top, left).
struct Region {
    int top = 0;
    int left = 0;
    int height = 0;
    int width = 0;
};

// The picture resampled bilinearly to out_h x out_w; any number of channels.
ImageArray resize_rgb(const ImageArray& image, int out_h, int out_w);
ImageArray resize_rgb(const ByteImage& image, int out_h, int out_w);

// The picture shrunk to out_h x out_w by averaging the area each output pixel covers; a
// bilinear shrink by more than two skips pixels and loses thin outlines. Growing is
// bilinear.
ImageArray resize_area(const ImageArray& image, int out_h, int out_w);
// The same for a region of the picture, which must lie inside it.
ImageArray resize_area(const ImageArray& image, const Region& region, int out_h, int out_w);
ImageArray resize_area(const ByteImage& image, const Region& region, int out_h, int out_w);

// A patch shrunk to half its side by averaging each 2 x 2 block (the side must be even).
ImageArray halve(const ImageArray& patch);

namespace detail {

// The picture with three channels: grey is copied into all three, channels after the third
// (alpha) are dropped. Throws RecognizeError "image_error_invalid" for any other shape.
ImageArray as_rgb(const ImageArray& image);
ByteImage as_rgb(const ByteImage& image);
// The picture with its longer side at most max_side (bilinear), and the scale applied.
std::pair<ImageArray, double> downscale(const ImageArray& image, int max_side);
std::pair<ImageArray, double> downscale(const ByteImage& image, int max_side);

} // namespace detail
} // namespace tarnwick::recognize
