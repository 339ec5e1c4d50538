/*
 * Draws the board's arrows, evaluation bar and coordinates, and computes pixel-aligned squares.
 * All positions come from a BoardGeometry, so sizes scale with its square and follow its
 * orientation. An arrow starts as a polygon from arrow_outline, which paint_arrow fills twice, as
 * shadow and as body. ArrowLayer wraps both in a cached image that it rebuilds when its key
 * changes.
 */
#include "gui/board/board_painting.h"

#include "chess/types.h"
#include "gui/board/board_palette.h"

#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tarnwick::gui {

namespace {

QColor faded(QColor color, double opacity) {
    // Scales the colour's own alpha, so a translucent colour stays translucent: alpha 110 at
    // opacity 0.5 becomes 55.
    color.setAlpha(int(color.alpha() * opacity));
    return color;
}

} // namespace

QPolygonF arrow_outline(const BoardGeometry& geometry, const QString& uci, double width) {
    const auto move = chess::Move::parse_uci(uci.toStdString());
    if (!move || move->is_null()) {
        return {};
    }
    const QPointF start = geometry.square_center(move->from);
    const QPointF end = geometry.square_center(move->to);
    const QPointF delta = end - start;
    const double length = std::hypot(delta.x(), delta.y());
    if (length < 1e-9) {
        return {};
    }
    const QPointF u = delta / length;
    // A unit vector at right angles to the arrow. The shaft and head sizes are applied along it to
    // both sides, so they are half widths.
    const QPointF p(-u.y(), u.x());
    const double square = geometry.square;
    const double shaft = square * 0.135 * width;
    const double head_length = square * 0.34 * width;
    const double head = square * 0.3 * width;
    const QPointF neck = end - u * head_length;
    // The order of the points matters to paint_arrow: 0 and 6 are the corners of the tail and 3 is
    // the tip.
    return QPolygonF({start + p * shaft, neck + p * shaft, neck + p * head, end, neck - p * head,
                      neck - p * shaft, start - p * shaft});
}

void paint_arrow(QPainter& painter, const BoardGeometry& geometry, const QString& uci, double width,
                 double opacity) {
    const QPolygonF outline = arrow_outline(geometry, uci, width);
    if (outline.isEmpty()) {
        return;
    }
    const double square = geometry.square;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(QColor(20, 35, 55, 55), opacity));
    painter.drawPolygon(outline.translated(square * 0.02, square * 0.04));

    // The midpoint of the two tail corners is the centre of the starting square, so the gradient
    // runs along the arrow's axis.
    const QPointF start = (outline[0] + outline[6]) / 2;
    const QPointF end = outline[3];
    QLinearGradient body(start, end);
    body.setColorAt(0.0, faded(QColor(198, 222, 245, 110), opacity));
    body.setColorAt(0.55, faded(QColor(224, 238, 252, 150), opacity));
    body.setColorAt(1.0, faded(QColor(244, 251, 255, 200), opacity));
    QPen rim(faded(QColor(255, 255, 255, 170), opacity), std::max(1.0, square * 0.018 * width));
    rim.setJoinStyle(Qt::RoundJoin);
    rim.setCapStyle(Qt::RoundCap);
    painter.setPen(rim);
    painter.setBrush(body);
    painter.drawPolygon(outline);
    painter.restore();
}

void ArrowLayer::paint(QPainter& painter, const BoardGeometry& geometry,
                       const std::vector<ArrowSpec>& arrows, double device_ratio) {
    if (arrows.empty()) {
        return;
    }
    const Key key{arrows,          geometry.left,    geometry.top,
                  geometry.square, geometry.flipped, device_ratio};
    // If no arrow has an outline the image stays null, so the bounds are worked out again at the
    // next paint, and nothing is drawn.
    if (!(key == key_) || image_.isNull()) {
        key_ = key;
        QRectF bounds;
        for (const ArrowSpec& arrow : arrows) {
            bounds |= arrow_outline(geometry, arrow.uci, arrow.width).boundingRect();
        }
        // Room for the shadow's offset and the rim's width.
        const double spare = geometry.square * 0.06 + 2;
        const QRect area = bounds.adjusted(-spare, -spare, spare, spare).toAlignedRect();
        image_ = QImage();
        if (!bounds.isEmpty()) {
            // The image is allocated in device pixels but drawn on in logical ones: at a ratio of
            // 2, an area 100 wide gets 200 pixels.
            image_ = QImage(area.size() * device_ratio, QImage::Format_ARGB32_Premultiplied);
            image_.setDevicePixelRatio(device_ratio);
            image_.fill(Qt::transparent);
            origin_ = area.topLeft();
            QPainter layer(&image_);
            layer.setRenderHint(QPainter::Antialiasing);
            // Arrows are given in canvas coordinates, so the layer is shifted to put the area's
            // corner at the image's own origin. Drawing the image at origin_ later shifts it back.
            layer.translate(-origin_);
            for (const ArrowSpec& arrow : arrows) {
                paint_arrow(layer, geometry, arrow.uci, arrow.width, arrow.opacity);
            }
        }
    }
    if (!image_.isNull()) {
        painter.drawImage(origin_, image_);
    }
}

void paint_eval_bar(QPainter& painter, const QRectF& bar, double ratio,
                    const CanvasPalette& colors) {
    ratio = std::clamp(ratio, 0.0, 1.0);
    const QRectF track = bar.adjusted(0.6, 0.6, -0.6, -0.6);
    const double radius = bar.height() / 2;
    QPainterPath rounded;
    rounded.addRoundedRect(track, radius, radius);

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillPath(rounded, colors.eval_dark);
    // A clip rectangle over the rounded track is far cheaper than a clip path.
    painter.setClipRect(
        QRectF(track.left(), bar.top() - 1, track.width() * ratio, bar.height() + 2));
    // The same rounded shape is filled again, but the clip lets through only its left part. At a
    // ratio of 0.25 the light colour covers the first quarter of the track, and the left end keeps
    // its rounding.
    painter.fillPath(rounded, colors.eval_light);
    // The clip has to go before the notch and the outline, which belong to the whole track.
    painter.setClipping(false);

    QColor notch = colors.eval_border;
    notch.setAlpha(70);
    painter.setPen(QPen(notch, 1.0));
    const double middle = track.center().x();
    painter.drawLine(QPointF(middle, track.top()), QPointF(middle, track.bottom()));

    painter.setPen(QPen(colors.eval_border, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded);
    painter.restore();
}

void paint_coordinates(QPainter& painter, const BoardGeometry& geometry, const QColor& color) {
    const double square = geometry.square;
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSizeF(std::max(7.0, square * 0.3));
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // Labels may use only the margin around the board, so a narrow margin makes their boxes
    // smaller than half a square.
    const double letter_height = std::min(geometry.top, square * 0.5);
    const double digit_width = std::min(geometry.left, square * 0.5);
    const double bottom = geometry.top + geometry.size;
    for (int i = 0; i < 8; ++i) {
        // At i = 0 this gives file a and rank 8, or file h and rank 1 when flipped.
        const int file = geometry.flipped ? 7 - i : i;
        const QRectF letter(geometry.left + i * square, bottom, square, letter_height);
        painter.drawText(letter, Qt::AlignCenter, QString(QChar('a' + file)));
        const int rank = geometry.flipped ? i : 7 - i;
        const QRectF digit(geometry.left - digit_width, geometry.top + i * square, digit_width,
                           square);
        painter.drawText(digit, Qt::AlignCenter, QString::number(rank + 1));
    }
    painter.restore();
}

QRect snapped_square(const BoardGeometry& geometry, int row, int column) {
    // Both edges are rounded from the same formula, so one square's right edge is the next one's
    // left edge. With left 0 and a square of 45.5, the first two columns span 0 to 46 and 46 to
    // 91, so widths can differ by a pixel.
    const int x0 = int(std::lround(geometry.left + column * geometry.square));
    const int x1 = int(std::lround(geometry.left + (column + 1) * geometry.square));
    const int y0 = int(std::lround(geometry.top + row * geometry.square));
    const int y1 = int(std::lround(geometry.top + (row + 1) * geometry.square));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRect snapped_board(const BoardGeometry& geometry) {
    return snapped_square(geometry, 0, 0).united(snapped_square(geometry, 7, 7));
}

} // namespace tarnwick::gui
