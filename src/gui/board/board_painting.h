#pragma once

#include "gui/board/board_geometry.h"

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QString>
#include <vector>

class QPainter;

namespace tarnwick::gui {

struct CanvasPalette;

// The closed outline of an arrow for the UCI move `uci` at width factor `width`; empty for
// text that is not a move or a move that goes nowhere.
QPolygonF arrow_outline(const BoardGeometry& geometry, const QString& uci, double width);

// The engine's arrow: a soft shadow under a gradient body with a white rim.
void paint_arrow(QPainter& painter, const BoardGeometry& geometry, const QString& uci, double width,
                 double opacity);

struct ArrowSpec {
    QString uci;
    double width = 1.0;
    double opacity = 1.0;
    friend bool operator==(const ArrowSpec&, const ArrowSpec&) = default;
};

// The engine's arrows drawn in the given order, kept as one picture that is drawn again
// until the arrows or the board's geometry change: a large antialiased arrow with its
// gradient, rim and shadow costs far more to rasterise than to copy, and the board repaints
// on every pointer move of a drag.
class ArrowLayer {
public:
    void paint(QPainter& painter, const BoardGeometry& geometry,
               const std::vector<ArrowSpec>& arrows, double device_ratio);

private:
    struct Key {
        std::vector<ArrowSpec> arrows;
        double left = 0, top = 0, square = 0;
        bool flipped = false;
        double device_ratio = 1.0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    Key key_;
    QImage image_;
    QPointF origin_;
};

// White's share (`ratio`, 0 to 1) grows from the left whichever way the board is turned.
void paint_eval_bar(QPainter& painter, const QRectF& bar, double ratio,
                    const CanvasPalette& colors);

// File letters under the board and rank digits left of it.
void paint_coordinates(QPainter& painter, const BoardGeometry& geometry, const QColor& color);

// A square's pixel-aligned rectangle, so that neighbouring squares meet without a seam.
QRect snapped_square(const BoardGeometry& geometry, int row, int column);
// The pixels the 64 snapped squares cover together.
QRect snapped_board(const BoardGeometry& geometry);

} // namespace tarnwick::gui
