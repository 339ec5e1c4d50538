#pragma once

#include "chess/types.h"
#include "gui/board/board_geometry.h"

#include <QBasicTimer>
#include <QPointF>
#include <QWidget>
#include <optional>

namespace tarnwick::gui {

class BoardWidget;

// The drawing surface of a board widget: squares, pieces, washes, coordinates, the
// evaluation bar, the engine's arrows and every animation frame, and the mouse gestures that
// select, move and drag. It holds only the pointer's state and the bar's animation; the rest
// it reads from its owner.
class BoardCanvas : public QWidget {
    Q_OBJECT
public:
    explicit BoardCanvas(BoardWidget& owner, QWidget* parent = nullptr);

    // Puts the owner's evaluation controls above the board and raises them. Also done by
    // itself whenever the controls' layout changes (a value shown, a text translated).
    void place_eval_controls();
    // Starts the bar's slide towards an evaluation from White's point of view.
    void animate_eval(std::optional<int> margin, std::optional<int> mate);
    BoardGeometry board_geometry() const;

    double shown_ratio() const { return shown_ratio_; }
    double target_ratio() const { return target_ratio_; }
    std::optional<chess::Square> hover_square() const { return hover_; }
    bool is_dragging() const { return dragging_; }
    bool is_animating_eval() const { return eval_timer_.isActive(); }
    // Drops a press or a drag in progress; a dragged piece flies back.
    bool cancel_gesture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edit_press(QMouseEvent* event);
    void edit_move(QMouseEvent* event);
    void edit_release(QMouseEvent* event);
    void forget_press();
    void update_cursor(QPointF point);
    bool beyond_threshold(QPointF point) const;
    void paint_piece(QPainter& painter, chess::Piece piece, QPointF center, double square,
                     double scale = 1.0);

    BoardWidget& owner_;
    std::optional<QPointF> press_pos_;
    std::optional<chess::Square> press_square_;
    bool press_was_selected_ = false;
    std::optional<chess::Square> drag_square_;
    bool dragging_ = false;
    QPointF drag_pos_;
    std::optional<chess::Square> hover_;

    double shown_ratio_ = 0.5;
    double start_ratio_ = 0.5;
    double target_ratio_ = 0.5;
    double eval_start_ = 0.0;
    QBasicTimer eval_timer_;
};

} // namespace tarnwick::gui
