// Renders the application mark (assets/icons/app_icon.svg, drawn by tools/draw_icons.cpp)
// into the files the platforms want: assets/app.ico (Windows and the fallback window icon),
// assets/app.icns (macOS) and a PNG per size in assets/app_icons/. Every image is PNG
// compressed inside its container. Run after changing the mark.
//
//   build/make_app_icon [ASSETS]     (ASSETS defaults to the source tree's assets folder)
#include "app/resources.h"
#include "data/atomic_file.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <vector>

namespace {

QImage render(QSvgRenderer& mark, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the parts the mark leaves
    // uncovered would come out as garbage instead of transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The vector mark is drawn afresh into the full square for each size, so small icons are not
    // shrunk from a larger bitmap.
    mark.render(&painter, QRectF(0, 0, size, size));
    // Painting ends here because the return value is formed before the painter's destructor would
    // run.
    painter.end();
    return image;
}

QByteArray png(const QImage& image) {
    QByteArray data;
    // The buffer writes straight into data through the pointer, so data has to be declared first
    // and outlive it.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// ICO fields are little-endian whatever the host: 0x0120 is written as 20 01.
void le16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void le32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i) {
        out.append(char((v >> (8 * i)) & 0xff));
    }
}

// ICNS lengths are big-endian, the reverse of le32: 264 is written as 00 00 01 08.
void be32(QByteArray& out, quint32 v) {
    for (int i = 3; i >= 0; --i) {
        out.append(char((v >> (8 * i)) & 0xff));
    }
}

// An icon directory with one PNG-compressed image per size (Windows Vista and later).
QByteArray ico(const std::vector<std::pair<int, QByteArray>>& images) {
    QByteArray out;
    le16(out, 0);
    le16(out, 1); // icon
    le16(out, quint16(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image. With the nine
    // sizes main passes, the first image sits at 6 + 16 * 9 = 150, and each later offset adds the
    // length of the image before it.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (const auto& [size, data] : images) {
        out.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0)); // no palette
        out.append(char(0));
        le16(out, 1);  // planes
        le16(out, 32); // bits per pixel
        le32(out, quint32(data.size()));
        le32(out, offset);
        offset += quint32(data.size());
    }
    // The images must follow in the same order as their entries, since the offsets above were
    // summed in that order.
    for (const auto& entry : images) {
        out.append(entry.second);
    }
    return out;
}

// An Apple icon file: typed PNG entries after a header with the total length.
QByteArray icns(const std::vector<std::pair<const char*, QByteArray>>& entries) {
    QByteArray body;
    for (const auto& [type, data] : entries) {
        // Exactly four characters go in, without a terminator, so a type code must be four
        // characters long.
        body.append(type, 4);
        // An entry's length counts its own 8 bytes of type and length too: a PNG of 100 bytes is
        // stored as 108. The total in the file header follows the same rule.
        be32(body, quint32(data.size() + 8));
        body.append(data);
    }
    QByteArray out("icns");
    be32(out, quint32(body.size() + 8));
    out.append(body);
    return out;
}

bool save(const QString& path, const QByteArray& data) {
    if (const auto error =
            tarnwick::write_file_atomically(path, data, tarnwick::FileAccess::usual)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                     qPrintable(error->text("en-US")));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString assets =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : tarnwick::resource_path(QStringList{"assets"});
    const QString source = QDir(assets).filePath("icons/app_icon.svg");
    QSvgRenderer mark(source);
    // An unreadable mark stops the run before any output is touched.
    if (!mark.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(source));
        return 1;
    }
    std::vector<std::pair<int, QByteArray>> pngs;
    // Each size is rendered once and shared by the outputs below. 512 and 1024 go only into the
    // icns file; 20, 24, 40 and 48 only into the ico file and the separate PNGs.
    for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256, 512, 1024}) {
        pngs.emplace_back(size, png(render(mark, size)));
    }
    // Looks up a rendered PNG by its pixel size. A size missing from the list above gives an empty
    // array, so every size asked for below must also be rendered there.
    const auto at = [&](int size) {
        for (const auto& [s, data] : pngs) {
            if (s == size) {
                return data;
            }
        }
        return QByteArray();
    };

    bool ok = QDir().mkpath(QDir(assets).filePath("app_icons"));
    for (const auto& [size, data] : pngs) {
        if (size <= 256) {
            // save stands before ok so that it runs even after an earlier failure; with the
            // operands swapped, one failed file would keep the rest from being written.
            ok =
                save(QDir(assets).filePath(QString("app_icons/tarnwick-%1.png").arg(size)), data) &&
                ok;
        }
    }
    std::vector<std::pair<int, QByteArray>> ico_images;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
        ico_images.emplace_back(size, at(size));
    }
    ok = save(QDir(assets).filePath("app.ico"), ico(ico_images)) && ok;
    // Some sizes appear under two types because the format keeps separate entries for high-density
    // displays: ic11 is the 16-point icon at double scale, hence 32 pixels.
    ok = save(QDir(assets).filePath("app.icns"), icns({{"icp4", at(16)},
                                                       {"icp5", at(32)},
                                                       {"icp6", at(64)},
                                                       {"ic07", at(128)},
                                                       {"ic08", at(256)},
                                                       {"ic09", at(512)},
                                                       {"ic10", at(1024)},
                                                       {"ic11", at(32)},
                                                       {"ic12", at(64)},
                                                       {"ic13", at(256)},
                                                       {"ic14", at(512)}})) &&
         ok;
    if (ok) {
        std::printf("wrote app.ico, app.icns and app_icons/ in %s\n", qPrintable(assets));
    }
    return ok ? 0 : 1;
}
