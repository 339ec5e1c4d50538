/*
 * Assembles a PNG in memory chunk by chunk, so that the dimensions in the header need not agree
 * with the amount of pixel data. Header and compressed rows each pass through chunk(), which adds
 * length, type and checksum, and the results are joined behind the PNG signature.
 */
#include "support/image_bomb.h"

#include <QtEndian>
#include <array>

namespace tarnwick::test {
namespace {

quint32 crc32(const QByteArray& bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> made{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            made[n] = c;
        }
        return made;
    }();
    quint32 c = 0xffffffffu;
    for (char byte : bytes) {
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray chunk(const char* type, const QByteArray& data) {
    // The checksum covers type and data but not the length, as PNG requires.
    const QByteArray typed = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + typed + be32(crc32(typed));
}

} // namespace

QByteArray png_claiming(QSize size, int data_bytes) {
    QByteArray header = be32(quint32(size.width())) + be32(quint32(size.height()));
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    // Zero rows compress about a thousand to one; qCompress puts a 4-byte length before
    // the zlib stream.
    const qsizetype row = 1 + qsizetype(size.width()) * 3;
    // Each row starts with a filter byte, so a width of 100 makes 301 bytes, and 15000 data bytes
    // ask for 15000000 / 301 = 49833 rows.
    const qsizetype rows = std::max<qsizetype>(1, qsizetype(data_bytes) * 1000 / row);
    const QByteArray stream = qCompress(QByteArray(row * rows, '\0'), 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", stream) +
           chunk("IEND", {});
}

} // namespace tarnwick::test
