#include "core/recognize/image_loading.h"

#include "core/recognize/recognize_error.h"

#include <QImage>
#include <algorithm>

namespace tarnwick::recognize {

ByteImage image_array_from(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        return {};
    }
    ByteImage array(image.height(), image.width(), 3);
    const std::size_t line = static_cast<std::size_t>(image.width()) * 3;
    if (image.format() == QImage::Format_RGB32) {
        // What PNG and JPEG screenshots decode to: read straight from the decoded pixels
        // rather than through a converted copy of a whole screen.
        for (int r = 0; r < image.height(); ++r) {
            const auto* source = reinterpret_cast<const QRgb*>(image.constScanLine(r));
            std::uint8_t* dest = array.values.data() + line * r;
            for (int c = 0; c < image.width(); ++c) {
                dest[3 * c] = static_cast<std::uint8_t>(qRed(source[c]));
                dest[3 * c + 1] = static_cast<std::uint8_t>(qGreen(source[c]));
                dest[3 * c + 2] = static_cast<std::uint8_t>(qBlue(source[c]));
            }
        }
        return array;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) {
        return {};
    }
    // Scan lines are padded; only the pixels of each line are copied.
    for (int r = 0; r < rgb.height(); ++r) {
        std::copy_n(rgb.constScanLine(r), line, array.values.data() + line * r);
    }
    return array;
}

ByteImage load_image_array(const QString& path) {
    const QImage image(path);
    ByteImage array = image_array_from(image);
    if (array.values.empty()) {
        throw RecognizeError("image_error_read");
    }
    return array;
}

} // namespace tarnwick::recognize
