#include "core/recognize/image_loading.h"

#include "core/recognize/recognize_error.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <utility>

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
    QImageReader reader(path);
    QImage image;
    const QSize size = reader.size();
    if (reader.imageFormat() == QImage::Format_RGB32 && size.isValid() && !size.isEmpty()) {
        // The decoder fills a picture of its own size and format in place, so it is handed
        // one on the pixel allocator's pages.
        const qsizetype line = qsizetype(size.width()) * 4;
        const std::size_t bytes = std::size_t(line) * size.height();
        auto* block = static_cast<uchar*>(allocate_pixels(bytes));
        image = QImage(
            block, size.width(), size.height(), line, QImage::Format_RGB32,
            [](void* info) {
                auto* held = static_cast<std::pair<void*, std::size_t>*>(info);
                release_pixels(held->first, held->second);
                delete held;
            },
            new std::pair<void*, std::size_t>(block, bytes));
    }
    if (!reader.read(&image)) {
        throw RecognizeError("image_error_read");
    }
    ByteImage array = image_array_from(image);
    if (array.values.empty()) {
        throw RecognizeError("image_error_read");
    }
    return array;
}

} // namespace tarnwick::recognize
