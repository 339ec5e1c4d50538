#include "core/recognize/image_loading.h"

#include "core/recognize/png_decode.h"
#include "core/recognize/recognize_error.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace tarnwick::recognize {
namespace {

// RGB32 pixels to three bytes each. `to` may be `from` itself: each pixel is read whole
// before its three bytes are written, at or before its own start.
void pack_rgb32(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        QRgb pixel;
        std::memcpy(&pixel, from + 4 * i, sizeof pixel);
        to[3 * i] = static_cast<std::uint8_t>(qRed(pixel));
        to[3 * i + 1] = static_cast<std::uint8_t>(qGreen(pixel));
        to[3 * i + 2] = static_cast<std::uint8_t>(qBlue(pixel));
    }
}

} // namespace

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
            pack_rgb32(image.constScanLine(r), array.values.data() + line * r, image.width());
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

namespace {

// Decodes an RGB32 picture straight into the array's own storage and packs it to three
// bytes a pixel where it lies: a screenshot is never held twice. A decoder that chooses a
// picture of its own after all is copied from.
ByteImage read_in_place(QImageReader& reader, QSize size) {
    ByteImage array;
    array.height = size.height();
    array.width = size.width();
    array.channels = 3;
    const std::size_t pixels = std::size_t(size.width()) * size.height();
    array.values.resize(pixels * 4);
    {
        QImage image(array.values.data(), size.width(), size.height(), qsizetype(size.width()) * 4,
                     QImage::Format_RGB32);
        if (!reader.read(&image)) {
            throw RecognizeError("image_error_read");
        }
        if (image.constBits() != array.values.data() || image.format() != QImage::Format_RGB32 ||
            image.size() != size) {
            ByteImage copy = image_array_from(image);
            if (copy.values.empty()) {
                throw RecognizeError("image_error_read");
            }
            return copy;
        }
    }
    pack_rgb32(array.values.data(), array.values.data(), pixels);
    array.values.resize(pixels * 3);
    return array;
}

// The format named by the file's first bytes, for the three that screenshots come in; an
// empty name leaves the choice to the reader. Named, only that decoder is loaded, where
// the reader would otherwise load every image plugin to ask it.
QByteArray format_from_signature(QIODevice& file) {
    const QByteArray head = file.peek(8);
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        return "png";
    }
    if (head.startsWith("\xff\xd8\xff")) {
        return "jpeg";
    }
    if (head.startsWith("BM")) {
        return "bmp";
    }
    return {};
}

bool too_large(QSize size) {
    return qint64(size.width()) * size.height() > MAX_IMAGE_PIXELS;
}

} // namespace

ByteImage load_image_array(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw RecognizeError("image_error_read");
    }
    const QByteArray format = format_from_signature(file);
    if (format == "png" && file.size() <= MAX_WHOLE_PNG) {
        // Qt's decoder spends most of its time inflating the rows a few bytes at a time;
        // the screenshot's own kind of PNG is decoded whole, the rest as before.
        if (std::optional<ByteImage> decoded =
                decode_screenshot_png(file.readAll(), MAX_IMAGE_PIXELS)) {
            return std::move(*decoded);
        }
        file.seek(0);
    }
    QImageReader reader(&file);
    if (!format.isEmpty()) {
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    }
    // The header's size is the file's claim, not its content: a few kilobytes may announce
    // gigapixels, so the claim is judged before anything is allocated for it.
    const QSize size = reader.size();
    if (size.isValid() && too_large(size)) {
        throw RecognizeError("image_error_too_large");
    }
    if (reader.imageFormat() == QImage::Format_RGB32 && size.isValid() && !size.isEmpty()) {
        return read_in_place(reader, size);
    }
    // Formats that say nothing of their size up front decode under Qt's allocation limit.
    QImage image;
    if (!reader.read(&image)) {
        throw RecognizeError("image_error_read");
    }
    if (too_large(image.size())) {
        throw RecognizeError("image_error_too_large");
    }
    ByteImage array = image_array_from(image);
    if (array.values.empty()) {
        throw RecognizeError("image_error_read");
    }
    return array;
}

} // namespace tarnwick::recognize
