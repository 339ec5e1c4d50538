/*
 * Turns a canvas size into the pixel layout of the board and, on request, of an evaluation row
 * above it. compute settles the board's side first, centres it, and then fits the bar and controls
 * into the space left over. The methods after it read only the finished fields. row_of and
 * column_of map a square to its display cell and square_at_cell undoes that, so all three must
 * treat flipped alike.
 */
#include "gui/board/board_geometry.h"

#include "gui/board/board_constants.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::gui {

namespace {

double bar_height(double square) {
    // Between 8 and 16 pixels: a square of 60 gives 10.8, one of 100 gives 16.
    return std::min(16.0, std::max(8.0, square * 0.18));
}

double bar_gap(double square) {
    return std::max(4.0, square * 0.045);
}

double row_height(double square, int controls_height) {
    const double bar = bar_height(square);
    return controls_height > 0 ? bar + bar_gap(square) + controls_height : bar;
}

} // namespace

BoardGeometry BoardGeometry::compute(QSizeF canvas, bool flipped,
                                     std::optional<int> controls_height, int controls_width) {
    const double width = canvas.width();
    const double height = canvas.height();
    const double side = std::min(width, height);
    const double margin = std::max(16.0, std::floor(side * 0.05));
    double board = std::max(80.0, side - 2 * margin);
    if (controls_height) {
        const double row = row_height(board / 8, *controls_height);
        // The board is centred vertically, so the row's height must be free below it as well as
        // above, hence the factor 2. The row is measured with the board before shrinking, which
        // can only overstate what the smaller board needs.
        board = std::max(80.0, std::min(board, height - 2 * (row + EVAL_ROW_PADDING)));
    }

    BoardGeometry g;
    g.flipped = flipped;
    g.size = board;
    g.left = (width - board) / 2;
    g.top = (height - board) / 2;
    g.square = std::max(1.0, board / 8);
    if (controls_height) {
        g.has_eval_row = true;
        const double bar = bar_height(g.square);
        const double row = row_height(g.square, *controls_height);
        // Centres the row in the space above the board. When the 80 pixel minimum leaves too
        // little space there, the row starts at the canvas top.
        const double row_top = std::max(0.0, (g.top - row) / 2);
        g.eval_bar = QRectF(g.left, row_top, board, bar);
        const int span =
            std::min(int(std::floor(width)), std::max(int(std::floor(board)), controls_width));
        const double controls_left =
            std::clamp(g.left + board / 2 - span / 2.0, 0.0, std::max(0.0, width - span));
        g.controls =
            QRect(int(std::floor(controls_left)),
                  int(std::floor(row_top + bar + bar_gap(g.square))), span, *controls_height);
    }
    return g;
}

int BoardGeometry::row_of(chess::Square sq) const {
    return flipped ? chess::square_rank(sq) : 7 - chess::square_rank(sq);
}

int BoardGeometry::column_of(chess::Square sq) const {
    return flipped ? 7 - chess::square_file(sq) : chess::square_file(sq);
}

chess::Square BoardGeometry::square_at_cell(int row, int column) const {
    return flipped ? chess::make_square(7 - column, row) : chess::make_square(column, 7 - row);
}

QRectF BoardGeometry::square_rect(chess::Square sq) const {
    return {left + column_of(sq) * square, top + row_of(sq) * square, square, square};
}

QPointF BoardGeometry::square_center(chess::Square sq) const {
    return square_rect(sq).center();
}

std::optional<chess::Square> BoardGeometry::square_at(QPointF point) const {
    if (point.x() < left || point.x() >= left + size || point.y() < top ||
        point.y() >= top + size) {
        return std::nullopt;
    }
    // A point just inside the far edge could round to 8 here, so the clamp keeps it in the last
    // cell.
    const int column = std::clamp(int(std::floor((point.x() - left) / square)), 0, 7);
    const int row = std::clamp(int(std::floor((point.y() - top) / square)), 0, 7);
    return square_at_cell(row, column);
}

} // namespace tarnwick::gui
