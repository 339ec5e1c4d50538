#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Compares a generator's output with the committed artwork the way it matters: the
// containers (ICO and ICNS directories, WAV headers, SVG markup) exactly, the pictures,
// sounds and coordinates within a small tolerance. The same generator on another
// processor takes other rounding paths in Qt's rasteriser and the maths library, and
// that must not count as a change.
namespace tarnwick::test {

// Largest difference of a premultiplied colour channel, of a 16-bit sample, and of an SVG
// coordinate that still counts as the same.
inline constexpr int PIXEL_TOLERANCE = 4;
inline constexpr int SAMPLE_TOLERANCE = 2;
inline constexpr double COORDINATE_TOLERANCE = 0.015;

// Why `made` differs from `kept` in a way that matters, or an empty string when they agree.
// The kind is taken from `name`'s suffix: png, ico, icns, svg, wav; any other compares
// bytes.
QString artwork_difference(const QString& name, const QByteArray& made, const QByteArray& kept);

// An icon directory (ICO) or Apple icon file (ICNS) taken apart: the fields of each entry
// but its size and place, and its image.
struct IconEntry {
    QByteArray fields; // ICO: width, height, colours, reserved, planes, bits; ICNS: the type
    QByteArray image;
};
struct IconFile {
    QByteArray header; // ICO: reserved and type; ICNS: "icns"
    QList<IconEntry> entries;
    bool valid = false;
};
IconFile parse_ico(const QByteArray& bytes);
QByteArray write_ico(const IconFile& file);
IconFile parse_icns(const QByteArray& bytes);
QByteArray write_icns(const IconFile& file);

} // namespace tarnwick::test
