/*
 * Shows the promotion choices as a column of cells and records which one is picked. Mouse,
 * keyboard and accessibility presses all end in PromotionPopup::choose, which stores the piece
 * type and hides the window. Hiding, with or without a choice, emits closed, so a listener reads
 * choice() at that point and finds it empty if nothing was picked. The highlighted cell is one
 * number held by the popup, shared by pointer and arrow keys.
 */
#include "gui/board/promotion_popup.h"

#include "gui/board/board_constants.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnwick::gui {

// One choice of the pop-up: a button, so that screen readers and UI automation can press it.
class PromotionCell : public QAbstractButton {
public:
    PromotionCell(PromotionPopup* popup, int index)
        : QAbstractButton(popup), popup_(popup), index_(index) {
        setFixedSize(popup->setup_.cell, popup->setup_.cell);
        // The cells take no focus, so key presses go to the popup, which handles them for the
        // whole column.
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(popup->setup_.names[std::size_t(index)]);
        setCursor(Qt::PointingHandCursor);
        // Serves presses that do not come from the mouse, such as those of a screen reader; the
        // mouse handlers below do not pass their events on to QAbstractButton.
        connect(this, &QAbstractButton::clicked, popup, [popup, index] { popup->choose(index); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const PromotionPopup::Setup& setup = popup_->setup_;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Continues the board's pattern down the column. On a8, file 0 plus rank 7 is odd, so the
        // first cell is light, the next dark, and so on.
        const bool light = (setup.parity + index_) % 2 == 1;
        painter.fillRect(rect(), light ? setup.squares.light : setup.squares.dark);
        if (popup_->hovered() == index_) {
            painter.fillRect(rect(), PROMOTION_HOVER_RGBA);
        }
        const QPixmap& image = setup.images[std::size_t(index_)];
        if (!image.isNull()) {
            // The size in logical pixels is what centres the picture: 96 device pixels at ratio 2
            // count as 48, which leaves 6 on each side of a 60-pixel cell.
            const QSizeF drawn = image.deviceIndependentSize();
            painter.drawPixmap(
                QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), image);
        }
    }
    void enterEvent(QEnterEvent*) override { popup_->set_hovered(index_); }
    void leaveEvent(QEvent*) override {
        // Leaving clears the highlight only if it is still on this cell, so one that has moved
        // elsewhere is kept.
        if (popup_->hovered() == index_) {
            popup_->set_hovered(-1);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton) {
            popup_->choose(index_);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    PromotionPopup* popup_;
    int index_;
};

PromotionPopup::PromotionPopup(const Setup& setup, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), setup_(setup) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(setup.title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int index = 0; index < int(PROMOTION_CHOICES.size()); ++index) {
        column->addWidget(new PromotionCell(this, index));
    }
    setFixedSize(setup.cell, setup.cell * int(PROMOTION_CHOICES.size()));
}

QWidget* PromotionPopup::cell(int index) const {
    // Works because the layout holds nothing but the cells, added in the order of the choices.
    return layout()->itemAt(index)->widget();
}

void PromotionPopup::set_hovered(int cell_index) {
    if (hovered_ == cell_index) {
        return;
    }
    hovered_ = cell_index;
    for (int index = 0; index < int(PROMOTION_CHOICES.size()); ++index) {
        cell(index)->update();
    }
}

void PromotionPopup::choose(int cell_index) {
    if (cell_index < 0 || cell_index >= int(PROMOTION_CHOICES.size())) {
        return;
    }
    // Stored before hide(), since hiding emits closed and the listener may ask for the choice
    // right then.
    choice_ = PROMOTION_CHOICES[std::size_t(cell_index)];
    hide();
}

void PromotionPopup::keyPressEvent(QKeyEvent* event) {
    const int count = int(PROMOTION_CHOICES.size());
    switch (event->key()) {
    case Qt::Key_Escape:
        hide();
        return;
    case Qt::Key_Up:
        // Wraps round: from the top cell, or from no highlight at -1, Up goes to the last cell,
        // and Down below mirrors this by going to the first.
        set_hovered(hovered_ <= 0 ? count - 1 : hovered_ - 1);
        return;
    case Qt::Key_Down:
        set_hovered(hovered_ < 0 || hovered_ == count - 1 ? 0 : hovered_ + 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With nothing highlighted this passes -1, which choose ignores, so the popup stays open.
        choose(hovered_);
        return;
    default:
        break;
    }
    const QString text = event->text().toLower();
    for (int index = 0; index < count; ++index) {
        if (text == QChar(chess::piece_type_symbol(PROMOTION_CHOICES[std::size_t(index)]))) {
            choose(index);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void PromotionPopup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

} // namespace tarnwick::gui
