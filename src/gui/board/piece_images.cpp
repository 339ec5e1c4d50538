/*
 * Loads the SVG piece sets and turns them into pictures of the size asked for, with a cache at
 * each stage. pixmap looks for a finished picture first and goes to renderer only on a miss;
 * renderer in turn reads a file only the first time a set and piece are wanted.
 */
#include "gui/board/piece_images.h"

#include "app/resources.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace tarnwick::gui {

namespace {

// Enough for every piece at a few sizes; a resize drag would otherwise fill it without end.
constexpr int PIXMAP_CACHE_LIMIT = 160;

} // namespace

QString piece_code(chess::Piece piece) {
    return QString(piece.color == chess::WHITE ? 'w' : 'b') +
           QChar(chess::piece_type_symbol(piece.type)).toUpper();
}

PieceImages::PieceImages() = default;
PieceImages::~PieceImages() = default;

QSvgRenderer* PieceImages::renderer(const QString& set, chess::Piece piece) {
    const QString key = set + ':' + piece_code(piece);
    const auto found = renderers_.constFind(key);
    if (found != renderers_.constEnd()) {
        return found->get();
    }
    std::shared_ptr<QSvgRenderer> made;
    const QString path = resource_path("assets", "pieces", set, piece_code(piece) + ".svg");
    if (QFileInfo(path).isFile()) {
        made = std::make_shared<QSvgRenderer>(path);
        if (!made->isValid()) {
            made.reset();
        }
    }
    // A failed load is stored as a null pointer too, so a missing file is not looked for on every
    // repaint. Entries are not removed, which keeps the returned raw pointers valid as long as
    // this object lives.
    renderers_.insert(key, made);
    return made.get();
}

int PieceImages::set_id(const QString& set) {
    const auto found = set_ids_.constFind(set);
    if (found != set_ids_.constEnd()) {
        return *found;
    }
    // Ids count up from 0 in order of first use. Taking the size as the next id works only while
    // no entry is removed.
    const int id = int(set_ids_.size());
    set_ids_.insert(set, id);
    return id;
}

QPixmap PieceImages::pixmap(const QString& set, chess::Piece piece, double pixels,
                            double device_ratio) {
    // For 45 logical pixels at ratio 1.5 this gives 67.5, rounded to 68, and the ratio enters the
    // key as 150. The minimum of 1 avoids an empty pixmap. The pixel count and the ratio have 20
    // bits each in the key, the piece 8 and the set the top 16.
    const int device_pixels = std::max(1, int(std::lround(pixels * device_ratio)));
    const quint64 key = quint64(set_id(set)) << 48 | quint64(piece.color * 8 + piece.type) << 40 |
                        quint64(std::lround(device_ratio * 100)) << 20 | quint64(device_pixels);
    const auto found = pixmaps_.constFind(key);
    if (found != pixmaps_.constEnd()) {
        return *found;
    }
    QSvgRenderer* svg = renderer(set, piece);
    if (!svg) {
        return {};
    }
    QPixmap image(device_pixels, device_pixels);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        svg->render(&painter, QRectF(0, 0, device_pixels, device_pixels));
    }
    // Set after drawing, because the painter above works in device pixels; with the ratio already
    // set, its coordinates would be scaled a second time.
    image.setDevicePixelRatio(device_ratio);
    if (pixmaps_.size() >= PIXMAP_CACHE_LIMIT) {
        // The whole cache goes at once. Pictures already handed out stay valid, since QPixmap
        // shares its data by reference count.
        pixmaps_.clear();
    }
    pixmaps_.insert(key, image);
    return image;
}

} // namespace tarnwick::gui
