#pragma once

#include "gui/board/board_geometry.h"

#include <QColor>
#include <QPolygonF>
#include <QString>

class QPainter;

namespace tarnwick::gui {

struct CanvasPalette;

// The closed outline of an arrow for the UCI move `uci` at width factor `width`; empty for
// text that is not a move or a move that goes nowhere.
QPolygonF arrow_outline(const BoardGeometry& geometry, const QString& uci, double width);

// The engine's arrow: a soft shadow under a gradient body with a white rim.
void paint_arrow(QPainter& painter, const BoardGeometry& geometry, const QString& uci, double width,
                 double opacity);

// White's share (`ratio`, 0 to 1) grows from the left whichever way the board is turned.
void paint_eval_bar(QPainter& painter, const QRectF& bar, double ratio,
                    const CanvasPalette& colors);

// File letters under the board and rank digits left of it.
void paint_coordinates(QPainter& painter, const BoardGeometry& geometry, const QColor& color);

// A square's pixel-aligned rectangle, so that neighbouring squares meet without a seam.
QRect snapped_square(const BoardGeometry& geometry, int row, int column);

} // namespace tarnwick::gui
