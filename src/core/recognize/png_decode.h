#pragma once

#include "core/recognize/image_array.h"

#include <QByteArray>
#include <optional>

namespace tarnwick::recognize {

// Decodes the PNGs that screenshots are (8 bits per channel, RGB or RGBA, not interlaced,
// without a transparent colour) straight into height x width x 3 values, alpha dropped, as
// Qt's decoder would give them, in a fraction of its time: libdeflate inflates the whole
// stream at once and the rows are unfiltered where they lie. Anything else, and any file
// this reader is not sure of (a bad checksum, an unknown critical chunk, too little or too
// much data), gives nothing, and the caller decodes it the general way. Throws
// RecognizeError "image_error_too_large" when the header claims more than `max_pixels`.
std::optional<ByteImage> decode_screenshot_png(const QByteArray& file, qint64 max_pixels);

// Whether a file's first bytes (at least 33) announce a PNG of that kind, so that what a
// decoding will need can be started before the file is read whole.
bool screenshot_png_header(const QByteArray& head);

} // namespace tarnwick::recognize
