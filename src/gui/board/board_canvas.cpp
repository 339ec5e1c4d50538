/*
 * Draws the board from the state its owner holds and turns mouse and key input into calls on that
 * owner. Painting, hit testing and the placing of the evaluation controls share the measures of
 * board_geometry(), so a click lands on the square that was drawn. In play a press selects or
 * moves, travel past the threshold starts a drag, and the release tries the move or sends the
 * piece back; in edit mode the same events go to the edit_ methods. The press fields carry a
 * gesture from one event to the next. The evaluation bar slides on a timer of its own.
 */
#include "gui/board/board_canvas.h"

#include "core/engine/evaluation.h"
#include "gui/board/board_constants.h"
#include "gui/board/board_painting.h"
#include "gui/board/board_palette.h"
#include "gui/board/board_widget.h"
#include "gui/board/eval_controls.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace tarnwick::gui {

namespace {

using chess::Square;

// The wash colours are translucent, so the fill blends with what is already there: at alpha 150 of
// 255 about 59% of the result is the wash. Washes on one square therefore add up in the order they
// are drawn.
void wash(QPainter& painter, const QRect& rect, const QColor& color) {
    painter.fillRect(rect, color);
}

} // namespace

BoardCanvas::BoardCanvas(BoardWidget& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without tracking, move events arrive only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    // A click must give the canvas the keyboard focus, or Escape would not reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Computed afresh on each call from the widget's size and the owner's state, so there is no cached
// copy to invalidate. The controls' height stays empty, not zero, when there is no evaluation to
// show.
BoardGeometry BoardCanvas::board_geometry() const {
    std::optional<int> controls_height;
    int controls_width = 0;
    if (owner_.eval_controls_ && owner_.eval_available_) {
        // An event filter sees a layout request before the controls do. Activating the layout here
        // brings the size hints below up to date with a text or value that has just changed.
        if (QLayout* layout = owner_.eval_controls_->layout()) {
            layout->activate();
        }
        controls_height = owner_.eval_controls_->sizeHint().height();
        controls_width = owner_.eval_controls_->sizeHint().width();
    }
    return BoardGeometry::compute(QSizeF(width(), height()), owner_.flipped_, controls_height,
                                  controls_width);
}

void BoardCanvas::place_eval_controls() {
    if (!owner_.eval_controls_ || !owner_.eval_available_) {
        return;
    }
    owner_.eval_controls_->setGeometry(board_geometry().controls);
    // The controls are a separate widget, so they must be on top of their siblings to be seen over
    // the canvas.
    owner_.eval_controls_->raise();
}

bool BoardCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_.eval_controls_ && event->type() == QEvent::LayoutRequest) {
        // Let the controls lay themselves out first, then fit the board to their new size.
        const bool handled = QWidget::eventFilter(watched, event);
        place_eval_controls();
        update();
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}

// The slide starts from the ratio on screen, not from the old target, so an evaluation that
// arrives in mid-slide bends the movement without a jump. A running timer is kept and only its
// clock starts again.
void BoardCanvas::animate_eval(std::optional<int> margin, std::optional<int> mate) {
    target_ratio_ = engine::eval_ratio(margin, mate);
    start_ratio_ = shown_ratio_;
    eval_start_ = monotonic_seconds();
    if (!eval_timer_.isActive()) {
        eval_timer_.start(FRAME_MS, Qt::PreciseTimer, this);
    }
    update();
}

// Cubic ease-out, fast at first and slow at the end. At 0.14 of 0.28 seconds progress is 0.5, so 1
// - 0.125 = 0.875 of the way is done: from 0.5 towards 0.7 the bar shows 0.675.
void BoardCanvas::timerEvent(QTimerEvent* event) {
    if (event->timerId() != eval_timer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    const double progress = (monotonic_seconds() - eval_start_) / EVAL_ANIMATION_SECONDS;
    if (progress >= 1.0) {
        // The target is assigned as it is, so a late last tick cannot overshoot and no rounding
        // error stays behind.
        shown_ratio_ = target_ratio_;
        eval_timer_.stop();
    } else {
        const double rest = 1.0 - progress;
        shown_ratio_ = start_ratio_ + (target_ratio_ - start_ratio_) * (1.0 - rest * rest * rest);
    }
    // Only the bar's strip is repainted. The rectangle is rounded outwards and widened by two
    // pixels to take in antialiased edges.
    update(board_geometry().eval_bar.toAlignedRect().adjusted(-2, -2, 2, 2));
}

void BoardCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_eval_controls();
}

// Draws a piece centred on a point. A square of 80 gives a side of 80 * 0.88 = 70.4, or about 76
// with the drag's lift of 1.08. A piece without a picture is left out.
void BoardCanvas::paint_piece(QPainter& painter, chess::Piece piece, QPointF center, double square,
                              double scale) {
    const double side = square * PIECE_SCALE * scale;
    const QPixmap image = owner_.piece_picture(piece, side, devicePixelRatioF());
    if (image.isNull()) {
        return;
    }
    // On whole device pixels the picture is copied rather than resampled.
    const double ratio = image.devicePixelRatio();
    // Centring uses the size of the picture received, which need not equal the side asked for. The
    // corner is then rounded in device pixels: at a ratio of 1.5, 10.3 becomes 15.45, then 15, and
    // is drawn at 10.0.
    const QSizeF drawn = image.deviceIndependentSize();
    const QPointF corner(std::round((center.x() - drawn.width() / 2) * ratio) / ratio,
                         std::round((center.y() - drawn.height() / 2) * ratio) / ratio);
    painter.drawPixmap(corner, image);
}

// Paints from back to front: margin, squares with their resting pieces, coordinates, evaluation
// bar, moving pieces, arrows. The time is read once, so a king and its castling rook are drawn at
// the same moment of their slide.
void BoardCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const CanvasPalette& colors = owner_.palette_colors();
    const BoardGeometry g = board_geometry();
    // The squares are opaque, so the wash is needed only around them.
    for (const QRect& part : QRegion(rect()).subtracted(QRegion(snapped_board(g)))) {
        painter.fillRect(part, colors.margin);
    }

    const chess::Position& board = owner_.board_;
    const bool editing = owner_.editable_;
    const double now = monotonic_seconds();

    chess::Bitboard last_move = 0;
    if (!editing && owner_.last_move_) {
        last_move = chess::bb(owner_.last_move_->from) | chess::bb(owner_.last_move_->to);
    }
    // The king's square comes as an optional; without a king the mask stays empty and no square is
    // marked.
    chess::Bitboard check = 0;
    if (board.is_check()) {
        if (const auto king = board.king(board.turn())) {
            check = chess::bb(*king);
        }
    }
    // Squares whose piece is drawn later, in motion. The board already stands after the animated
    // move, so without this mask the piece would show on its destination while still sliding
    // there. The captured square is separate from the destination because en passant differs: when
    // e5 takes on d6, the pawn vanishes from d5.
    chess::Bitboard hidden = 0;
    if (const auto& a = owner_.animation_) {
        hidden |= chess::bb(a->to);
        if (a->captured_piece) {
            hidden |= chess::bb(a->captured_square);
        }
        if (a->rook) {
            hidden |= chess::bb(a->rook->second);
        }
    }
    if (dragging_ && owner_.selected_) {
        hidden |= chess::bb(*owner_.selected_);
    }
    // The same condition guards the drawing of the returning piece further down. The two must
    // agree, or the piece would be drawn twice or not at all.
    if (owner_.drag_return_ && !dragging_) {
        hidden |= chess::bb(owner_.drag_return_->origin);
    }

    const SquareColors squares = owner_.square_colors();
    const auto selected = owner_.selected_;
    const double square = g.square;
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            const Square sq = g.square_at_cell(row, column);
            const QRect cell = snapped_square(g, row, column);
            // An odd sum is a light square: a1 gives 0 and is dark, h1 gives 7 and is light.
            const bool light = (chess::square_file(sq) + chess::square_rank(sq)) % 2 == 1;
            painter.fillRect(cell, light ? squares.light : squares.dark);
            const chess::Bitboard bit = chess::bb(sq);
            if (last_move & bit) {
                wash(painter, cell, LAST_MOVE_RGBA);
            }
            if (check & bit) {
                wash(painter, cell, CHECK_RGBA);
            }
            if (selected == sq) {
                wash(painter, cell, SELECTED_RGBA);
            }
            const bool target = owner_.targets_.contains(sq);
            if (hover_ == sq && owner_.can_pick(sq)) {
                wash(painter, cell, HOVER_RGBA);
            }
            // While a piece is dragged, the target under the pointer is darkened to show where it
            // would land.
            if (hover_ == sq && dragging_ && !editing && target) {
                wash(painter, cell, TARGET_HOVER_RGBA);
            }
            const auto piece = board.piece_at(sq);
            if (piece && !(hidden & bit)) {
                paint_piece(painter, *piece, g.square_rect(sq).center(), square);
            }
            if (editing && (owner_.doubtful_ & bit)) {
                // The outline grows with the board but keeps a minimum: 2.8 for a square of 80,
                // 1.5 instead of 1.4 for one of 40. Insetting by half the pen keeps the stroke
                // inside its own cell, where the next square's fill cannot cover it.
                const double pen = std::max(1.5, square * 0.035);
                painter.save();
                painter.setPen(
                    QPen(DOUBTFUL_RGBA, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRectF(cell).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
                painter.restore();
            }
            if (target) {
                const QRectF area = g.square_rect(sq);
                painter.save();
                // A ring leaves an occupied square's piece visible, and an empty square gets a
                // dot. The stroke is centred on its path, so on a square of 80 the ring's outer
                // edge lies 6.4 - 2.8 = 3.6 from the border.
                if (piece) {
                    painter.setPen(QPen(TARGET_RGBA, square * 0.07));
                    painter.setBrush(Qt::NoBrush);
                    const double inset = square * 0.08;
                    painter.drawEllipse(area.adjusted(inset, inset, -inset, -inset));
                } else {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(TARGET_RGBA);
                    painter.drawEllipse(area.center(), square * 0.17, square * 0.17);
                }
                painter.restore();
            }
        }
    }

    paint_coordinates(painter, g, colors.coord);

    if (!editing && owner_.eval_available_ && g.has_eval_row) {
        paint_eval_bar(painter, g.eval_bar, shown_ratio_, colors);
    }

    if (const auto& a = owner_.animation_) {
        const double eased = eased_progress(a->start, a->duration, now);
        if (a->captured_piece) {
            // A captured piece fades out as the move runs, or fades in when the animation asks for
            // it.
            const double opacity = a->fade_in ? eased : 1.0 - eased;
            if (opacity > 0.0) {
                painter.setOpacity(opacity);
                paint_piece(painter, *a->captured_piece, g.square_center(a->captured_square),
                            square);
                // Opacity stays with the painter, so it must be restored before the next piece is
                // drawn.
                painter.setOpacity(1.0);
            }
        }
        const QPointF from = g.square_center(a->from);
        paint_piece(painter, a->piece, from + (g.square_center(a->to) - from) * eased, square);
        if (a->rook) {
            // The rook is looked up on its destination, where the board already has it, and drawn
            // on its way there from its first square.
            if (const auto rook = board.piece_at(a->rook->second)) {
                const QPointF rook_from = g.square_center(a->rook->first);
                paint_piece(painter, *rook,
                            rook_from + (g.square_center(a->rook->second) - rook_from) * eased,
                            square);
            }
        }
    }

    if (dragging_ && selected) {
        if (const auto piece = board.piece_at(*selected)) {
            painter.setOpacity(0.92);
            paint_piece(painter, *piece, drag_pos_, square, DRAG_LIFT);
            painter.setOpacity(1.0);
        }
    }

    if (const auto& r = owner_.drag_return_; r && !dragging_) {
        const double eased = eased_progress(r->start, r->duration, now);
        paint_piece(painter, r->piece,
                    r->from_pos + (g.square_center(r->origin) - r->from_pos) * eased, square);
    }

    if (!editing) {
        std::vector<ArrowSpec> arrows;
        // One source of arrows is used: a previewed line, else live lines for the position on
        // show, else the stored best move of the current index. The position is compared because a
        // late result may belong to another one. Live lines that match but are empty give no
        // arrows and do not fall back to the stored move.
        const auto& live = owner_.live_eval_;
        // A previewed line shows its first moves, the first on top and widest.
        if (const QStringList preview = owner_.line_preview(); !preview.isEmpty()) {
            const int count = std::min<int>(preview.size(), int(ARROW_SCALES.size()));
            // Added from last to first so that the best is painted on top. Five lines are cut to
            // three and added with widths 0.6, 0.78 and 1.0.
            for (int k = count - 1; k >= 0; --k) {
                arrows.push_back({preview[k], ARROW_SCALES[k].width, ARROW_SCALES[k].opacity});
            }
        } else if (live && owner_.hint_enabled_ && live->fen == owner_.current_fen()) {
            const int count = std::min<int>(live->lines.size(), int(ARROW_SCALES.size()));
            for (int k = count - 1; k >= 0; --k) {
                arrows.push_back(
                    {live->lines[k].uci, ARROW_SCALES[k].width, ARROW_SCALES[k].opacity});
            }
        } else if (const auto best = owner_.best_moves_.constFind(owner_.index_);
                   best != owner_.best_moves_.constEnd()) {
            arrows.push_back({*best, 1.0, 1.0});
        }
        owner_.arrow_layer_.paint(painter, g, arrows, devicePixelRatioF());
    }
}

bool BoardCanvas::beyond_threshold(QPointF point) const {
    if (!press_pos_) {
        return false;
    }
    const QPointF delta = point - *press_pos_;
    // The distance must exceed the threshold: a travel of (3, 4) is exactly 5 and still a click,
    // (4, 4) is about 5.7 and a drag.
    return std::hypot(delta.x(), delta.y()) > DRAG_THRESHOLD;
}

// Leaves dragging_ alone; the code that ends a drag resets that flag itself.
void BoardCanvas::forget_press() {
    press_pos_.reset();
    press_square_.reset();
    press_was_selected_ = false;
    drag_square_.reset();
}

// The hand promises that a press here does something: in play on a target or a piece that can be
// picked, in edit mode on any square.
void BoardCanvas::update_cursor(QPointF point) {
    if (dragging_) {
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    const auto sq = board_geometry().square_at(point);
    bool hand = false;
    if (sq) {
        hand = owner_.editable_ || owner_.targets_.contains(*sq) || owner_.can_pick(*sq);
    }
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BoardCanvas::mousePressEvent(QMouseEvent* event) {
    if (owner_.editable_) {
        edit_press(event);
        return;
    }
    if (!owner_.interactive_) {
        return;
    }
    if (event->button() == Qt::RightButton) {
        owner_.clear_selection();
        forget_press();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF point = event->position();
    const auto sq = board_geometry().square_at(point);
    if (!sq) {
        return;
    }
    press_pos_ = point;
    press_square_ = sq;
    // Must be read before select_square() changes the selection. The release uses it to tell a
    // second click, which deselects, from the first.
    press_was_selected_ = owner_.selected_ == sq;
    drag_square_.reset();
    dragging_ = false;
    if (owner_.selected_ && owner_.targets_.contains(*sq)) {
        // The owner may open the promotion pop-up, whose event loop can replace anything.
        const QPointer<BoardCanvas> alive(this);
        const bool moved = owner_.try_move(*owner_.selected_, *sq);
        // If the canvas was deleted during the call, none of its members may be touched any more.
        if (!alive) {
            return;
        }
        if (moved) {
            forget_press();
            update_cursor(point);
            return;
        }
    }
    // Reached also when a move to a target was refused, so the press then counts as an ordinary
    // selection. A square that can be selected becomes the one a drag may start from.
    if (owner_.select_square(*sq)) {
        drag_square_ = sq;
    } else {
        owner_.clear_selection();
        forget_press();
    }
}

void BoardCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (owner_.editable_) {
        edit_move(event);
        return;
    }
    if (!owner_.interactive_) {
        return;
    }
    const QPointF point = event->position();
    const BoardGeometry g = board_geometry();
    if (press_pos_ && (event->buttons() & Qt::LeftButton) && !dragging_ &&
        beyond_threshold(point)) {
        // The selection may have changed since the press. A drag starts only if the pressed square
        // is still the selected one; otherwise the press is dropped.
        if (drag_square_ && owner_.selected_ == drag_square_) {
            dragging_ = true;
            drag_pos_ = point;
            setCursor(Qt::ClosedHandCursor);
        } else {
            forget_press();
        }
    }
    if (dragging_) {
        drag_pos_ = point;
        hover_ = g.square_at(point);
        update();
        return;
    }
    const auto hover = g.square_at(point);
    // Repainting waits until the pointer enters another square, not for every pixel it travels.
    if (hover != hover_) {
        hover_ = hover;
        update();
    }
    update_cursor(point);
}

void BoardCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (owner_.editable_) {
        edit_release(event);
        return;
    }
    if (event->button() != Qt::LeftButton || !owner_.interactive_) {
        return;
    }
    const QPointF point = event->position();
    const auto sq = board_geometry().square_at(point);
    if (dragging_) {
        // Cleared before the move is tried, since events handled inside a promotion pop-up's loop
        // would otherwise still see a drag.
        dragging_ = false;
        setCursor(Qt::ArrowCursor);
        bool moved = false;
        if (sq && owner_.selected_ && owner_.targets_.contains(*sq)) {
            const QPointer<BoardCanvas> alive(this);
            moved = owner_.try_move(*owner_.selected_, *sq);
            if (!alive) {
                return;
            }
        }
        if (!moved && owner_.selected_) {
            const Square origin = *owner_.selected_;
            // A drop that made no move may select another square instead. Failing that, or back on
            // its origin or off the board, the piece flies home from where it was released.
            if (!(sq && *sq != origin && owner_.select_square(*sq))) {
                owner_.start_drag_return(point, origin);
            }
        }
        update();
    } else if (press_was_selected_ && press_square_ && sq == press_square_) {
        owner_.clear_selection();
    }
    forget_press();
    update_cursor(point);
}

void BoardCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (hover_) {
        hover_.reset();
        update();
    }
}

// Returns whether there was a drag or a selection to cancel, which decides if Escape is used up
// here. A press alone is forgotten but does not count.
bool BoardCanvas::cancel_gesture() {
    if (dragging_) {
        dragging_ = false;
        if (owner_.selected_ && !owner_.editable_) {
            // Copied first, because clearing the selection takes away the square the piece must
            // fly back to.
            const Square origin = *owner_.selected_;
            owner_.clear_selection();
            owner_.start_drag_return(drag_pos_, origin);
        } else if (owner_.editable_) {
            // An edit changes the board at the release, so dropping the selection is enough for
            // the piece to show on its square again.
            owner_.selected_.reset();
        }
        forget_press();
        setCursor(Qt::ArrowCursor);
        update();
        return true;
    }
    forget_press();
    if (owner_.selected_) {
        owner_.clear_selection();
        return true;
    }
    return false;
}

void BoardCanvas::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && cancel_gesture()) {
        event->accept();
        return;
    }
    // Passes the key on to the parent widget, Escape included when there was nothing to cancel.
    event->ignore();
}

void BoardCanvas::edit_press(QMouseEvent* event) {
    const QPointF point = event->position();
    const auto sq = board_geometry().square_at(point);
    if (!sq) {
        return;
    }
    if (event->button() == Qt::RightButton) {
        owner_.edit_remove(*sq);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    press_pos_ = point;
    press_square_ = sq;
    dragging_ = false;
    hover_ = sq;
    // Edit mode sets the selection directly, past select_square() and its targets: a piece may go
    // to any square. The selected piece is the one drawn under the pointer in a drag.
    owner_.selected_.reset();
    owner_.targets_.clear();
    if (owner_.board_.piece_at(*sq)) {
        owner_.selected_ = sq;
    }
    update();
}

void BoardCanvas::edit_move(QMouseEvent* event) {
    const QPointF point = event->position();
    const auto sq = board_geometry().square_at(point);
    // With no press in progress the pointer only hovers.
    if (!press_pos_) {
        if (sq != hover_) {
            hover_ = sq;
            update();
        }
        update_cursor(point);
        return;
    }
    if (!dragging_ && (event->buttons() & Qt::LeftButton) && beyond_threshold(point)) {
        dragging_ = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (dragging_) {
        drag_pos_ = point;
        hover_ = sq;
        update();
    }
}

// A drag takes precedence over the chosen tool: dropped off the board the piece is removed, on
// another square it moves, on its own it stays. Without a drag the click puts the tool to use on
// the square under the pointer.
void BoardCanvas::edit_release(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF point = event->position();
    const auto sq = board_geometry().square_at(point);
    if (dragging_) {
        dragging_ = false;
        setCursor(Qt::ArrowCursor);
        if (press_square_) {
            if (!sq) {
                owner_.edit_remove(*press_square_);
            } else if (*sq != *press_square_) {
                owner_.edit_move_piece(*press_square_, *sq);
            }
        }
        update();
    } else if (press_pos_ && sq && owner_.edit_tool_) {
        owner_.edit_place(*sq);
    }
    forget_press();
    update_cursor(point);
}

} // namespace tarnwick::gui
