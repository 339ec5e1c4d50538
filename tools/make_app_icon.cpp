// Renders assets/app.ico from the default piece set: a white knight on a rounded tile of
// the default board colours. Run from the source tree after changing either.
#include "app/assets.h"
#include "app/resources.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <cstdio>

namespace {

QImage render_icon(int size) {
    using namespace tarnwick;
    const BoardTheme* theme = &BOARD_THEMES.front();
    for (const BoardTheme& candidate : BOARD_THEMES) {
        if (QString(candidate.id) == DEFAULT_BOARD_THEME) {
            theme = &candidate;
        }
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath tile;
    const qreal radius = size * 0.18;
    tile.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(tile);
    const qreal half = size / 2.0;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
            const QColor colour((row + col) % 2 == 0 ? theme->light : theme->dark);
            painter.fillRect(QRectF(col * half, row * half, half, half), colour);
        }
    }
    QSvgRenderer knight(resource_path("assets", "pieces", DEFAULT_PIECE_SET, "wN.svg"));
    const qreal margin = size * 0.08;
    knight.render(&painter, QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString target = tarnwick::resource_path("assets", "app.ico");
    QImageWriter writer(target, "ico");
    if (!writer.write(render_icon(256))) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(target),
                     qPrintable(writer.errorString()));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(target));
    return 0;
}
