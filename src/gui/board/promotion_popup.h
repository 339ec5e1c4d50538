#pragma once

#include "chess/types.h"
#include "gui/board/board_palette.h"

#include <QPixmap>
#include <QWidget>
#include <array>
#include <optional>

namespace tarnwick::gui {

// The column of four promotion choices that opens over the promotion square. A left press
// on a cell (or Enter on the highlighted one, or the piece's letter) chooses; Escape or a
// click outside closes it without a choice.
class PromotionPopup : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        chess::Color color = chess::WHITE;
        int parity = 0; // file + rank of the promotion square
        SquareColors squares;
        int cell = 32;
        std::array<QPixmap, 4> images; // one per choice, in PROMOTION_CHOICES order
        std::array<QString, 4> names;  // accessible names, in the same order
        QString title;
    };

    PromotionPopup(const Setup& setup, QWidget* parent);

    std::optional<chess::PieceType> choice() const { return choice_; }
    // The cell under the pointer (or picked with the arrow keys), -1 for none.
    int hovered() const { return hovered_; }
    void set_hovered(int cell);
    void choose(int cell);
    int cell_size() const { return setup_.cell; }
    QWidget* cell(int index) const;

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class PromotionCell;

    Setup setup_;
    int hovered_ = -1;
    std::optional<chess::PieceType> choice_;
};

} // namespace tarnwick::gui
