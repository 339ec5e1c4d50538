#pragma once

#include "chess/types.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace tarnwick::gui {

// Where everything of the canvas lies, computed from its size alone. Painting and hit-testing
// both read it, so a click and a pixel always agree.
struct BoardGeometry {
    double left = 0.0;
    double top = 0.0;
    double size = 80.0;
    double square = 10.0;
    bool flipped = false;
    bool has_eval_row = false;
    QRectF eval_bar; // the bar across the board's width, above the board
    QRect controls;  // the evaluation controls, one gap below the bar

    // `controls_height` is absent when the canvas shows no evaluation row, else the
    // controls' preferred height (0 for a bar alone). The controls span the board, or
    // `controls_width` where the board is narrower than that, centred on it.
    static BoardGeometry compute(QSizeF canvas, bool flipped,
                                 std::optional<int> controls_height = std::nullopt,
                                 int controls_width = 0);

    QRectF board_rect() const { return {left, top, size, size}; }
    // Display row 0 is the top row, column 0 the left column.
    int row_of(chess::Square sq) const;
    int column_of(chess::Square sq) const;
    chess::Square square_at_cell(int row, int column) const;
    QRectF square_rect(chess::Square sq) const;
    QPointF square_center(chess::Square sq) const;
    // The square under a canvas point, absent off the board.
    std::optional<chess::Square> square_at(QPointF point) const;
};

} // namespace tarnwick::gui
