#pragma once

#include "core/review/move_label.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QTableWidget;

namespace tarnwick::gui {

// Where the parts of one move cell go: the rounded wash behind the text, and the review mark
// after it. Painting and the tests read the same numbers.
struct MoveCellGeometry {
    QRect wash;
    std::optional<QRect> mark;
};
MoveCellGeometry move_cell_geometry(const QRect& cell, int text_advance, bool has_mark);
QRect number_cell_wash(const QRect& cell);

// The moves of one game as a two-column table (number, White, Black), the shown move washed,
// each move followed by its review mark. Reports clicks as plies; never acts on the game.
class MoveListWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 34;
    static constexpr int MARK_PIXELS = 16;
    static constexpr int MARK_GAP = 14;
    static constexpr int NUMBER_MARGIN = 6;
    static constexpr int MOVE_MARGIN = 12;
    static constexpr int PILL_PAD = 10;

    explicit MoveListWidget(QWidget* parent = nullptr);

    // Shows the main line of the first game of `pgn_text`; false (and nothing changed) when
    // there is no game or it has no moves. Drops the labels and the current ply.
    bool set_moves(const QString& pgn_text);
    void clear();
    // One label per ply in order; a shorter list leaves the later plies without a mark.
    void set_labels(const QList<std::optional<review::MoveLabel>>& labels);
    // Washes the cell of `ply` and scrolls it to the centre; 0 marks nothing.
    void set_current_ply(int ply);
    void set_theme(const QString& theme);
    // Names the table for assistive technology in `language`.
    void retranslate(const QString& language);

    QIcon label_icon(review::MoveLabel label) const;
    QColor row_color(const QString& kind) const;
    QColor number_color() const;
    bool is_current_cell(int row, int column) const;
    bool is_hover_cell(int row, int column) const;

    int plies() const { return plies_; }
    int current_ply() const { return current_ply_; }
    int offset() const { return offset_; }
    int first_number() const { return first_number_; }
    const QStringList& texts() const { return texts_; }
    // Row and column of the cell of `ply` (1-based); absent outside the game.
    std::optional<std::pair<int, int>> cell_of_ply(int ply) const;
    // The ply a cell stands for; absent for a cell that belongs to no move.
    std::optional<int> ply_of_cell(int row, int column) const;
    QTableWidget* table() const { return table_; }

signals:
    void ply_selected(int ply);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set_hover(int row, int column);
    void on_cell_clicked(int row, int column);

    QTableWidget* table_;
    QString theme_ = QStringLiteral("light");
    int plies_ = 0;
    int current_ply_ = 0;
    int offset_ = 0;
    int first_number_ = 1;
    QStringList texts_;
    QList<std::optional<review::MoveLabel>> labels_;
    int hover_row_ = -1;
    int hover_column_ = -1;
};

} // namespace tarnwick::gui
