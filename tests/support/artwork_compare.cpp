/*
 * Compares generated artwork with a kept copy and gives the mismatch as text, or an empty string
 * when they agree. The name's suffix picks the comparison; icon containers are first parsed into
 * entries, whose images then go through the same PNG comparison as a plain picture. Structure and
 * sizes are settled before values, so the later loops can index both inputs by the length of one.
 * The writers undo the parsers, working out sizes and offsets afresh.
 */
#include "support/artwork_compare.h"

#include <QImage>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>
#include <cstdlib>

namespace tarnwick::test {
namespace {

// The last byte is taken first and ends up highest: 34 12 reads as 0x1234. The quint8 cast stops a
// byte of 0x80 or more from being sign-extended. The caller makes sure that at + width lies within
// bytes.
quint32 le(const QByteArray& bytes, qsizetype at, int width) {
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | quint8(bytes[at + i]);
    }
    return value;
}

// The reverse of le(). Bits above the width are dropped: 70000 in two bytes comes out as 4464.
QByteArray le_bytes(quint32 value, int width) {
    QByteArray out;
    for (int i = 0; i < width; ++i) {
        out.append(char((value >> (8 * i)) & 0xff));
    }
    return out;
}

QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QString png_difference(const QByteArray& made, const QByteArray& kept) {
    const QImage a = QImage::fromData(made, "PNG");
    const QImage b = QImage::fromData(kept, "PNG");
    if (a.isNull() || b.isNull()) {
        return QStringLiteral("not a PNG");
    }
    if (a.size() != b.size()) {
        return QStringLiteral("size %1x%2, kept %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    }
    // Checked before the conversion below, which would hide that one file has an alpha channel and
    // the other has none.
    if (a.format() != b.format()) {
        return QStringLiteral("pixel format %1, kept %2").arg(a.format()).arg(b.format());
    }
    // Premultiplied, so that a nearly transparent pixel's colour does not count for more
    // than it shows.
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    QPoint where;
    for (int y = 0; y < pa.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(pa.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(pb.constScanLine(y));
        for (int x = 0; x < pa.width(); ++x) {
            // The worst channel counts, not the sum: differences of 3 in all four channels are 3,
            // and pass.
            const int d = std::max(
                {std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                 std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))});
            if (d > worst) {
                worst = d;
                where = QPoint(x, y);
            }
        }
    }
    if (worst > PIXEL_TOLERANCE) {
        return QStringLiteral("pixel (%1, %2) differs by %3")
            .arg(where.x())
            .arg(where.y())
            .arg(worst);
    }
    return {};
}

QString icon_difference(const IconFile& made, const IconFile& kept) {
    if (!made.valid || !kept.valid) {
        return QStringLiteral("not an icon file");
    }
    if (made.header != kept.header || made.entries.size() != kept.entries.size()) {
        return QStringLiteral("%1 entries, kept %2")
            .arg(made.entries.size())
            .arg(kept.entries.size());
    }
    for (qsizetype i = 0; i < made.entries.size(); ++i) {
        // Entries are matched by position, so the same images in another order count as a change.
        if (made.entries[i].fields != kept.entries[i].fields) {
            return QStringLiteral("entry %1 is described differently").arg(i);
        }
        const QString image = png_difference(made.entries[i].image, kept.entries[i].image);
        if (!image.isEmpty()) {
            return QStringLiteral("entry %1: %2").arg(i).arg(image);
        }
    }
    return {};
}

// Markup as text and numbers, in order.
QList<QString> svg_tokens(const QString& text) {
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QList<QString> tokens;
    qsizetype at = 0;
    // "M10 -2.5z" gives "M", "10", " ", "-2.5" and, after the loop, "z". The text before a number
    // is added even when empty, and so is the tail, so n numbers make 2n + 1 tokens and sit at the
    // odd places.
    for (const auto& match : number.globalMatch(text)) {
        tokens.append(text.mid(at, match.capturedStart() - at));
        tokens.append(match.captured());
        at = match.capturedEnd();
    }
    tokens.append(text.mid(at));
    return tokens;
}

QString svg_difference(const QByteArray& made, const QByteArray& kept) {
    const QList<QString> a = svg_tokens(QString::fromUtf8(made));
    const QList<QString> b = svg_tokens(QString::fromUtf8(kept));
    if (a.size() != b.size()) {
        return QStringLiteral("%1 pieces of markup, kept %2").arg(a.size()).arg(b.size());
    }
    // Text and numbers alternate, text first.
    for (qsizetype i = 0; i < a.size(); ++i) {
        const bool numeric = i % 2 == 1;
        if (!numeric && a[i] != b[i]) {
            return QStringLiteral("markup \"%1\", kept \"%2\"").arg(a[i].left(40), b[i].left(40));
        }
        // 10.01 passes for 10.00, while two different whole numbers fail.
        if (numeric && std::abs(a[i].toDouble() - b[i].toDouble()) > COORDINATE_TOLERANCE) {
            return QStringLiteral("number %1, kept %2").arg(a[i], b[i]);
        }
    }
    return {};
}

constexpr qsizetype WAV_HEADER = 44;

QString wav_difference(const QByteArray& made, const QByteArray& kept) {
    if (made.size() < WAV_HEADER || kept.size() < WAV_HEADER || !made.startsWith("RIFF")) {
        return QStringLiteral("not a WAV file");
    }
    if (made.left(WAV_HEADER) != kept.left(WAV_HEADER) || made.size() != kept.size()) {
        return QStringLiteral("the header or the length differs");
    }
    // 16-bit samples, as the header (compared above) says.
    for (qsizetype at = WAV_HEADER; at + 1 < made.size(); at += 2) {
        // qint16 brings back the sign, so FF FF is -1 and not 65535. Taken as int, the difference
        // can't overflow, even between -32768 and 32767.
        const int a = qint16(le(made, at, 2));
        const int b = qint16(le(kept, at, 2));
        if (std::abs(a - b) > SAMPLE_TOLERANCE) {
            return QStringLiteral("sample %1 is %2, kept %3")
                .arg((at - WAV_HEADER) / 2)
                .arg(a)
                .arg(b);
        }
    }
    return {};
}

} // namespace

// Any early return leaves valid false, though header and entries may be partly filled by then. A
// valid file has no gaps between its images and no bytes after the last.
IconFile parse_ico(const QByteArray& bytes) {
    IconFile file;
    if (bytes.size() < 6) {
        return file;
    }
    file.header = bytes.left(4);
    const int count = int(le(bytes, 4, 2));
    if (bytes.size() < 6 + 16 * count) {
        return file;
    }
    // Where the next image has to start. With two entries the directory ends at 6 + 32 = 38, so
    // the first offset must be 38 and the second 38 plus the first image's size.
    qsizetype expected = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * i;
        const quint32 size = le(bytes, entry + 8, 4);
        const quint32 offset = le(bytes, entry + 12, 4);
        // The images follow the directory one after the other.
        if (offset != expected || offset + size > quint32(bytes.size())) {
            return file;
        }
        file.entries.append({bytes.mid(entry, 8), bytes.mid(offset, size)});
        expected += size;
    }
    file.valid = expected == bytes.size();
    return file;
}

QByteArray write_ico(const IconFile& file) {
    QByteArray out = file.header + le_bytes(quint32(file.entries.size()), 2);
    // Offsets count from the start of the file: two images of 100 and 50 bytes get 38 and 138.
    // This relies on a 4-byte header and 8-byte fields, as parse_ico makes them.
    quint32 offset = 6 + 16 * quint32(file.entries.size());
    for (const IconEntry& entry : file.entries) {
        out += entry.fields + le_bytes(quint32(entry.image.size()), 4) + le_bytes(offset, 4);
        offset += quint32(entry.image.size());
    }
    for (const IconEntry& entry : file.entries) {
        out += entry.image;
    }
    return out;
}

IconFile parse_icns(const QByteArray& bytes) {
    IconFile file;
    if (bytes.size() < 8 || !bytes.startsWith("icns") ||
        qFromBigEndian<quint32>(bytes.constData() + 4) != quint32(bytes.size())) {
        return file;
    }
    file.header = bytes.left(4);
    qsizetype at = 8;
    while (at + 8 <= bytes.size()) {
        // The length includes the entry's own 8-byte head. Refusing less than 8 keeps the image
        // size from going negative and makes the loop move on each time.
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at + 4);
        if (length < 8 || at + length > quint32(bytes.size())) {
            return file;
        }
        file.entries.append({bytes.mid(at, 4), bytes.mid(at + 8, length - 8)});
        at += length;
    }
    file.valid = at == bytes.size();
    return file;
}

QByteArray write_icns(const IconFile& file) {
    // Built first because the total length, which counts the 8 bytes ahead of the body too, is
    // written before it. A 100-byte image gets an entry length of 108.
    QByteArray body;
    for (const IconEntry& entry : file.entries) {
        body += entry.fields + be32(quint32(entry.image.size() + 8)) + entry.image;
    }
    return file.header + be32(quint32(body.size() + 8)) + body;
}

QString artwork_difference(const QString& name, const QByteArray& made, const QByteArray& kept) {
    const QString kind = name.section(QLatin1Char('.'), -1).toLower();
    if (kind == QLatin1String("png")) {
        return png_difference(made, kept);
    }
    if (kind == QLatin1String("ico")) {
        return icon_difference(parse_ico(made), parse_ico(kept));
    }
    if (kind == QLatin1String("icns")) {
        return icon_difference(parse_icns(made), parse_icns(kept));
    }
    if (kind == QLatin1String("svg")) {
        return svg_difference(made, kept);
    }
    if (kind == QLatin1String("wav")) {
        return wav_difference(made, kept);
    }
    return made == kept ? QString() : QStringLiteral("the bytes differ");
}

} // namespace tarnwick::test
