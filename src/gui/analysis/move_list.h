#pragma once

#include "chess/game.h"
#include "core/review/move_label.h"

#include <QColor>
#include <QFontMetrics>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QMenu;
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

// One piece of a side-line row: a move (its node) or a number or parenthesis (no node).
struct SideLineToken {
    QString text;
    chess::NodeId node = chess::NO_NODE;
};
// Where each token of a side-line row goes in `cell` at `depth` (indent), wrapped in lines
// of `line_height`; the row is as tall as the last rectangle's bottom plus the padding.
// Painting, hit-testing and the row heights read the same rectangles.
std::vector<QRect> side_line_layout(const QRect& cell, const QFontMetrics& metrics,
                                    const std::vector<SideLineToken>& tokens, int depth);

// The moves of one game as a two-column table (number, White, Black), the shown move washed,
// each move followed by its review mark. Side lines are rows under the move they replace,
// indented, read like PGN (nested side lines in parentheses). Reports clicks (as plies on
// the main line and as nodes anywhere) and the side-line menu's choices; never acts on the
// game.
class MoveListWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 34;
    static constexpr int MARK_PIXELS = 16;
    static constexpr int MARK_GAP = 14;
    static constexpr int NUMBER_MARGIN = 6;
    static constexpr int MOVE_MARGIN = 12;
    static constexpr int PILL_PAD = 10;
    static constexpr int SIDE_INDENT = 22;      // per level of a side-line row
    static constexpr int SIDE_LINE_HEIGHT = 24; // one wrapped line of a side-line row
    static constexpr int SIDE_PAD = 5;          // above and below a side-line row
    explicit MoveListWidget(QWidget* parent = nullptr);

    // Shows the main line of the first game of `pgn_text`; false (and nothing changed) when
    // there is no game or it has no moves. Drops the labels and the current ply.
    bool set_moves(const QString& pgn_text);
    // Shows `game`: its main line in the table, each side line as a row under its move.
    // False (and nothing changed) for a game without moves.
    bool set_game(const chess::Game& game);
    void clear();
    // One label per ply in order; a shorter list leaves the later plies without a mark.
    void set_labels(const QList<std::optional<review::MoveLabel>>& labels);
    // Washes the cell of `ply` and scrolls it to the centre; 0 marks nothing.
    void set_current_ply(int ply);
    // Washes the move of `node`, on the main line or in a side line.
    void set_current_node(chess::NodeId node);
    // Scrolls the shown move into sight if it is out of it.
    void keep_current_visible();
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

    // Side-line rows: their tokens, and the token under a point of the table's viewport.
    bool is_side_row(int row) const;
    int side_depth(int row) const;
    const std::vector<SideLineToken>& side_tokens(int row) const;
    std::vector<QRect> side_token_rects(int row) const;
    chess::NodeId side_node_at(const QPoint& viewport_point) const;
    chess::NodeId current_node() const { return current_node_; }
    chess::NodeId hover_node() const { return hover_node_; }
    // The menu a right click on a side-line move opens (for `node`), already filled.
    QMenu* side_line_menu(chess::NodeId node);

signals:
    void ply_selected(int ply);
    // A move was clicked: on the main line or in a side line.
    void node_selected(int node);
    void promote_requested(int node);
    void delete_side_line_requested(int node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        int white_ply = 0; // 0: none
        int black_ply = 0;
        int number = 0; // shown in the number cell; 0: none
        int depth = 0;  // above 0: a side-line row
        std::vector<SideLineToken> tokens;
    };

    void set_hover(int row, int column);
    void set_hover_node(chess::NodeId node);
    void on_cell_clicked(int row, int column);
    void on_context_menu(const QPoint& point);
    void build_rows(const chess::Game& game);
    void update_side_heights();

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
    QString language_;
    std::vector<Row> rows_;
    std::vector<std::pair<int, int>> ply_cells_; // by ply - 1
    std::vector<chess::NodeId> main_nodes_;      // by ply - 1
    chess::NodeId current_node_ = chess::NO_NODE;
    chess::NodeId hover_node_ = chess::NO_NODE;
};

} // namespace tarnwick::gui
