/*
 * Builds PNG files byte by byte and checks the project's own decoder against Qt's reading of the
 * same bytes. A PngLayout describes a file, pixels_of fills its pixels, and png_of filters,
 * compresses and wraps them in chunks, so that a test can vary one detail at a time. Files the
 * decoder supports must come out identical to Qt's pixels, both from memory and through
 * load_image_array. Other files must give no value from the decoder, after which load_image_array
 * has to match Qt's result or report a read error. A picture over the pixel limit is refused with
 * an error instead.
 */
#include "core/recognize/image_loading.h"
#include "core/recognize/png_decode.h"
#include "core/recognize/recognize_error.h"
#include "support/recognize_error_code.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <libdeflate.h>

using namespace tarnwick::recognize;

namespace {

// PNG stores its integers with the highest byte first, whatever the machine's own order. The first
// round shifts by 24, the last by 0: 45455 (0xB18F) becomes 00 00 B1 8F.
QByteArray big_endian(quint32 value) {
    QByteArray out(4, '\0');
    for (int k = 0; k < 4; ++k) {
        out[k] = char((value >> (24 - 8 * k)) & 0xff);
    }
    return out;
}

// The checksum covers the type and the data but not the length in front of them. `type` must point
// to at least four characters, since exactly four are taken.
QByteArray chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    const quint32 crc = libdeflate_crc32(0, body.constData(), std::size_t(body.size()));
    return big_endian(quint32(data.size())) + body + big_endian(crc);
}

QByteArray zlib(const QByteArray& raw) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    // The buffer is sized for the worst case, so the compression cannot run out of room. The real
    // length is known only afterwards, and the resize below cuts off the unused zeros.
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor, std::size_t(raw.size()))),
                   '\0');
    const std::size_t n = libdeflate_zlib_compress(
        compressor, raw.constData(), std::size_t(raw.size()), out.data(), std::size_t(out.size()));
    libdeflate_free_compressor(compressor);
    out.resize(qsizetype(n));
    return out;
}

// Picks the neighbour closest to a + b - c. The order of the comparisons settles ties, left before
// up before upper left, and a decoder must settle them alike. With a = 10, b = 20, c = 15 the
// estimate is 15, the distances are 5, 5 and 0, and c is taken.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// What a PNG of `channels` 8-bit channels holds; its rows filtered as `filters` says, row
// by row in turn (0 none, 1 sub, 2 up, 3 average, 4 Paeth), the stream split into IDAT
// chunks of `split` bytes, `before_data` chunks placed ahead of them.
struct PngLayout {
    int width = 37;
    int height = 23;
    int channels = 3;
    QList<int> filters{0};
    int split = 1 << 20;
    QByteArray before_data;
    // The depth and the interlace flag go into the header alone. The rows are still written as
    // plain 8-bit samples from top to bottom.
    int depth = 8;
    int interlace = 0;
};

// Pixels with smooth stretches and noise, so that every filter has work to do.
QByteArray pixels_of(const PngLayout& layout) {
    QByteArray pixels(layout.width * layout.height * layout.channels, '\0');
    // A fixed seed gives the same pixels on every run, so a failure can be repeated.
    quint32 seed = 12345;
    for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            for (int ch = 0; ch < layout.channels; ++ch) {
                seed = seed * 1103515245u + 12345u;
                const int noise = int((seed >> 16) % 40);
                // The fourth channel, alpha, is pure noise. The colours are a slope plus noise of
                // 0 to 39, cut to a byte, so they wrap: the sum reaches 533 at most in the default
                // size.
                const int value = ch == 3 ? int((seed >> 8) % 256) : (7 * x + 11 * y + noise);
                pixels[(y * layout.width + x) * layout.channels + ch] = char(value & 0xff);
            }
        }
    }
    return pixels;
}

QByteArray png_of(const PngLayout& layout, const QByteArray& pixels) {
    const int row = layout.width * layout.channels;
    const int bpp = layout.channels;
    QByteArray raw;
    for (int y = 0; y < layout.height; ++y) {
        // The list of filters is used in a circle, one entry a row. A number above 4 is still
        // written in front of its row, but the row is stored with a predictor of 0.
        const int filter = layout.filters[y % layout.filters.size()];
        raw.append(char(filter));
        for (int i = 0; i < row; ++i) {
            // Neighbours outside the picture count as 0, which covers the first row and the first
            // pixel of each row. The values come from the unfiltered pixels, which are what a
            // decoder has restored by that point.
            const auto at = [&](int yy, int ii) {
                return yy < 0 || ii < 0 ? 0 : int(quint8(pixels[yy * row + ii]));
            };
            // The left neighbour is the same channel of the previous pixel, so it lies `bpp` bytes
            // back and not one.
            const int a = at(y, i - bpp);
            const int b = at(y - 1, i);
            const int c = at(y - 1, i - bpp);
            const int predictor = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            // Differences are kept modulo 256. A sample of 5 with a predictor of 250 is stored as
            // 11, and 11 + 250 wraps back to 5.
            raw.append(char((at(y, i) - predictor) & 0xff));
        }
    }
    QByteArray header = big_endian(quint32(layout.width)) + big_endian(quint32(layout.height));
    header.append(char(layout.depth));
    // Colour type 6 is RGB with alpha, 2 is plain RGB. The two zeros after it are the compression
    // and filter methods, the only ones the standard defines.
    header.append(char(layout.channels == 4 ? 6 : 2));
    header.append(char(0));
    header.append(char(0));
    header.append(char(layout.interlace));
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    file += chunk("IHDR", header) + layout.before_data;
    const QByteArray stream = zlib(raw);
    // The split falls anywhere in the compressed stream, regardless of rows. The last chunk is
    // shorter when the length is not a multiple of `split`.
    for (qsizetype at = 0; at < stream.size(); at += layout.split) {
        file += chunk("IDAT", stream.mid(at, layout.split));
    }
    return file + chunk("IEND", {});
}

// Qt's own reading of the file, as three bytes a pixel.
QImage qt_decoded(const QByteArray& file) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image;
    if (!reader.read(&image)) {
        // A null image says that Qt could not read the file. The callers test for it.
        return {};
    }
    return image.convertToFormat(QImage::Format_RGB888);
}

void compare_to_qt(const ByteImage& array, const QImage& expected) {
    QVERIFY(!expected.isNull());
    QCOMPARE(array.height, expected.height());
    QCOMPARE(array.width, expected.width());
    QCOMPARE(array.channels, 3);
    QCOMPARE(array.values.size(), std::size_t(expected.width()) * expected.height() * 3);
    for (int y = 0; y < expected.height(); ++y) {
        // QImage pads its lines to a multiple of four bytes, while the array is packed: 37 pixels
        // take 111 bytes in the array and 112 in the image. Hence the line pointer is fetched anew
        // for each row.
        const uchar* line = expected.constScanLine(y);
        for (int i = 0; i < expected.width() * 3; ++i) {
            if (array.values[std::size_t(y) * expected.width() * 3 + i] != line[i]) {
                QFAIL(qPrintable(QString("pixel %1 of row %2 differs").arg(i / 3).arg(y)));
            }
        }
    }
}

} // namespace

class TestPngDecode : public QObject {
    Q_OBJECT
private slots:
    void reads_what_qt_reads_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<int>>("filters");
        QTest::addColumn<int>("split");
        QTest::addColumn<QByteArray>("before_data");
        for (const int channels : {3, 4}) {
            const QString kind = channels == 3 ? "rgb" : "rgba";
            const QStringList names{"none", "sub", "up", "average", "paeth"};
            for (int filter = 0; filter < 5; ++filter) {
                QTest::addRow("%s, %s", qPrintable(kind), qPrintable(names[filter]))
                    << channels << QList<int>{filter} << (1 << 20) << QByteArray();
            }
            // Starting with Paeth makes the first row use a filter that looks at a row above which
            // does not exist.
            QTest::addRow("%s, every filter in turn", qPrintable(kind))
                << channels << QList<int>{4, 2, 0, 3, 1, 4, 4, 2} << (1 << 20) << QByteArray();
            // Decoders write the stream in chunks of their own size, and metadata before
            // it that changes no pixel as Qt reads it.
            QTest::addRow("%s, the stream in many chunks", qPrintable(kind))
                << channels << QList<int>{2, 4} << 97 << QByteArray();
            QTest::addRow("%s, with gamma, a text and a resolution", qPrintable(kind))
                << channels << QList<int>{1, 3} << (1 << 20)
                << chunk("gAMA", big_endian(45455)) + chunk("tEXt", "Software\0shot") +
                       chunk("pHYs", big_endian(3780) + big_endian(3780) + QByteArray(1, '\1'));
        }
    }
    void reads_what_qt_reads() {
        QFETCH(int, channels);
        QFETCH(QList<int>, filters);
        QFETCH(int, split);
        QFETCH(QByteArray, before_data);
        PngLayout layout;
        layout.channels = channels;
        layout.filters = filters;
        layout.split = split;
        layout.before_data = before_data;
        const QByteArray file = png_of(layout, pixels_of(layout));
        const QImage expected = qt_decoded(file);
        const std::optional<ByteImage> decoded = decode_screenshot_png(file, MAX_IMAGE_PIXELS);
        QVERIFY(decoded.has_value());
        compare_to_qt(*decoded, expected);

        // The same bytes once more through a file, to check the loader that the program calls. The
        // file is closed before loading so that its contents have been written out.
        QTemporaryDir dir;
        QFile out(dir.filePath("shot.png"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
        out.close();
        compare_to_qt(load_image_array(out.fileName()), expected);
    }

    // Whatever this reader does not vouch for is left to Qt, which reads it as before or
    // refuses it as before.
    void leaves_other_pictures_to_qt_data() {
        QTest::addColumn<QByteArray>("file");
        const PngLayout plain;
        const QByteArray pixels = pixels_of(plain);
        const QByteArray good = png_of(plain, pixels);
        // Lets Qt write a small picture in a given format. The colours stay within a byte: 25 * 8
        // = 200, 40 * 4 = 160, and 200 - 20 * 8 = 40.
        auto saved = [](QImage::Format format) {
            QImage image(9, 5, QImage::Format_RGB32);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 9; ++x) {
                    image.setPixel(x, y, qRgb(25 * x, 40 * y, 200 - 20 * x));
                }
            }
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            image.convertToFormat(format).save(&buffer, "png");
            return buffer.data();
        };
        QTest::newRow("grey") << saved(QImage::Format_Grayscale8);
        QTest::newRow("a palette") << saved(QImage::Format_Indexed8);
        QTest::newRow("16 bits a channel") << saved(QImage::Format_RGBA64);
        PngLayout with_key = plain;
        with_key.before_data = chunk("tRNS", QByteArray(6, '\0'));
        QTest::newRow("a transparent colour") << png_of(with_key, pixels);
        PngLayout interlaced = plain;
        interlaced.interlace = 1;
        QTest::newRow("interlaced") << png_of(interlaced, pixels);
        PngLayout unknown = plain;
        // An upper-case first letter marks a chunk as critical: a reader that does not know it may
        // not skip it.
        unknown.before_data = chunk("ZZZZ", "x");
        QTest::newRow("an unknown critical chunk") << png_of(unknown, pixels);
        PngLayout bad_filter = plain;
        // Every second row carries filter number 5. The checksums and the compressed stream are
        // still right, so the fault appears only when the rows are unfiltered.
        bad_filter.filters = {2, 5};
        QTest::newRow("a filter that does not exist") << png_of(bad_filter, pixels);
        QByteArray bad_crc = good;
        // The data begins right after the four letters of the type. One bit of its fourth byte is
        // flipped while the stored checksum stays as it was.
        const qsizetype data_at = bad_crc.indexOf("IDAT") + 4;
        bad_crc[data_at + 3] = char(bad_crc[data_at + 3] ^ 0x40);
        QTest::newRow("image data with a wrong checksum") << bad_crc;
        QTest::newRow("cut short") << good.left(good.size() / 2);
        PngLayout taller = plain;
        taller.height += 1;
        QByteArray too_much = png_of(taller, pixels_of(taller));
        // The header of the shorter picture over the taller one's rows.
        const QByteArray header =
            chunk("IHDR", big_endian(quint32(plain.width)) + big_endian(quint32(plain.height)) +
                              QByteArray("\x08\x02\x00\x00\x00", 5));
        // The header chunk follows the 8-byte signature and is 25 bytes long in both files, so it
        // can be replaced in place. It brings its own valid checksum, which leaves the surplus
        // 24th row as the one thing wrong.
        too_much.replace(8, header.size(), header);
        QTest::newRow("more rows than the header says") << too_much;
        QTest::newRow("not a png") << QByteArray("GIF89a and more");
    }
    void leaves_other_pictures_to_qt() {
        QFETCH(QByteArray, file);
        QVERIFY(!decode_screenshot_png(file, MAX_IMAGE_PIXELS).has_value());
        QTemporaryDir dir;
        QFile out(dir.filePath("picture.png"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
        out.close();
        const QImage expected = qt_decoded(file);
        // The rows need not say whether Qt can read them. If it can, the loader must give the same
        // pixels; if not, it must report a read error.
        if (!expected.isNull()) {
            compare_to_qt(load_image_array(out.fileName()), expected);
        } else {
            QCOMPARE(
                tarnwick::test::recognize_error_code([&] { load_image_array(out.fileName()); }),
                QStringLiteral("image_error_read"));
        }
    }

    void a_header_claiming_too_many_pixels_is_refused() {
        PngLayout layout;
        const QByteArray file = png_of(layout, pixels_of(layout));
        // The default picture has 37 * 23 = 851 pixels. A limit of 850 must raise the error rather
        // than return no value, and a limit of exactly 851 must let the picture through.
        QCOMPARE(tarnwick::test::recognize_error_code(
                     [&] { decode_screenshot_png(file, layout.width * layout.height - 1); }),
                 QStringLiteral("image_error_too_large"));
        QVERIFY(decode_screenshot_png(file, layout.width * layout.height).has_value());
    }
};

QTEST_GUILESS_MAIN(TestPngDecode)
#include "test_png_decode.moc"
