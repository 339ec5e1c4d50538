#pragma once

#include "core/recognize/image_array.h"

#include <QString>

class QImage;

namespace tarnwick::recognize {

// The picture as height x width x 3 values of 0-255: 8-bit RGB, alpha dropped, without the
// padding at the end of Qt's scan lines. A null image gives an empty array.
ByteImage image_array_from(const QImage& image);

// The most pixels a picture may have: a screenshot of an 8K screen has half as many.
inline constexpr qint64 MAX_IMAGE_PIXELS = 64'000'000;
// A compressed screenshot is a small fraction of its pixels; a larger PNG file than the
// largest picture's pixels is left to the general decoder, which reads it bit by bit.
inline constexpr qint64 MAX_WHOLE_PNG = MAX_IMAGE_PIXELS * 4;

// The picture file as height x width x 3 values of 0-255. Throws RecognizeError
// "image_error_too_large" when it has (or its header claims) more than MAX_IMAGE_PIXELS,
// and "image_error_read" when it cannot be decoded.
ByteImage load_image_array(const QString& path);

} // namespace tarnwick::recognize
