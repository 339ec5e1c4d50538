/*
 * Shows a game's main line as a table of number, White's move and Black's move, with side lines as
 * full-width rows of wrapped text in between. set_game() turns the move tree into rows, a table
 * from ply to cell and move texts, then fills the table. The delegate paints from that state
 * through the widget's accessors, so a new current or hovered move needs only a repaint. Mouse
 * events are mapped back to a ply or a tree node and leave as signals. Painting, row heights and
 * hit testing share one side-line layout, so they agree on where each token lies.
 */
#include "gui/analysis/move_list.h"

#include "app/i18n.h"
#include "chess/pgn_reader.h"
#include "chess/san.h"
#include "gui/look/icons.h"
#include "gui/look/theme.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick::gui {

namespace {

constexpr int WASH_RADIUS = 7;
constexpr int NUMBER_RIGHT_MARGIN = 6;
constexpr int MOVE_RIGHT_MARGIN = 2;

// Paints from the list's own idea of current and hovered moves, not from the view's selection,
// which is switched off. It borrows the list and belongs to the list's table.
class MoveDelegate : public QStyledItemDelegate {
public:
    MoveDelegate(const MoveListWidget* list, QObject* parent)
        : QStyledItemDelegate(parent), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const int column = index.column();
        // The item of a side row carries no text; its tokens come from the list.
        if (list_->is_side_row(row)) {
            paint_side_row(painter, option, row);
            return;
        }
        const bool number_cell = column == 0;
        const QString text = index.data(Qt::DisplayRole).toString();
        // set_labels() stores the label as an integer under this role; an invalid value means no
        // mark.
        const QVariant label = number_cell ? QVariant() : index.data(Qt::UserRole);
        const bool current = list_->is_current_cell(row, column);
        const bool hover = !current && list_->is_hover_cell(row, column);

        QFont font = option.font;
        font.setBold(current);
        const QFontMetrics metrics(font);
        // Measured in the font actually drawn, so the wash and the mark make room for the wider
        // bold text of the current move.
        const int advance = metrics.horizontalAdvance(text);
        const QIcon mark =
            label.isValid() ? list_->label_icon(review::MoveLabel(label.toInt())) : QIcon();
        const QRect cell = option.rect;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (current || hover) {
            // A number cell is never current, so this wash shows only under the pointer.
            const QRect wash = number_cell ? number_cell_wash(cell)
                                           : move_cell_geometry(cell, advance, !mark.isNull()).wash;
            painter->setPen(Qt::NoPen);
            painter->setBrush(list_->row_color(current ? "current" : "hover"));
            painter->drawRoundedRect(wash, WASH_RADIUS, WASH_RADIUS);
        }
        painter->setFont(font);
        if (number_cell) {
            painter->setPen(list_->number_color());
            painter->drawText(
                cell.adjusted(MoveListWidget::NUMBER_MARGIN, 0, -NUMBER_RIGHT_MARGIN, 0),
                Qt::AlignRight | Qt::AlignVCenter, text);
        } else {
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawText(cell.adjusted(MoveListWidget::MOVE_MARGIN, 0, -MOVE_RIGHT_MARGIN, 0),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
            if (!mark.isNull()) {
                // The mark is present because the geometry is asked for with one.
                const QRect target = *move_cell_geometry(cell, advance, true).mark;
                // Asking for the pixmap at the device's pixel ratio keeps the mark sharp on
                // high-density screens.
                painter->drawPixmap(
                    target, mark.pixmap(target.size(), painter->device()->devicePixelRatioF()));
            }
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A width of 0 keeps side rows from widening the number column, which is sized to its
        // contents.
        if (list_->is_side_row(index.row())) {
            return {0, MoveListWidget::ROW_HEIGHT}; // spans the row; the height is set apart
        }
        const QFontMetrics metrics(option.font);
        const int advance = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        // The mark is left out of the width: the move columns stretch, so their hint does not
        // decide how wide they are.
        const int width = index.column() == 0
                              ? advance + MoveListWidget::NUMBER_MARGIN + NUMBER_RIGHT_MARGIN
                              : advance + MoveListWidget::MOVE_MARGIN + MOVE_RIGHT_MARGIN;
        return {width, MoveListWidget::ROW_HEIGHT};
    }

private:
    void paint_side_row(QPainter* painter, const QStyleOptionViewItem& option, int row) const {
        const std::vector<SideLineToken>& tokens = list_->side_tokens(row);
        // Must be the same font as in update_side_heights(), or the text would not fit the height
        // set for the row.
        const QFontMetrics metrics(option.font);
        const std::vector<QRect> rects =
            side_line_layout(option.rect, metrics, tokens, list_->side_depth(row));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setFont(option.font);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const SideLineToken& token = tokens[i];
            // Numbers and parentheses carry no node: they are drawn muted and are never
            // highlighted.
            const bool move = token.node != chess::NO_NODE;
            const bool current = move && token.node == list_->current_node();
            const bool hover = move && !current && token.node == list_->hover_node();
            if (current || hover) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(list_->row_color(current ? "current" : "hover"));
                painter->drawRoundedRect(rects[i].adjusted(-3, 1, 3, -1), WASH_RADIUS, WASH_RADIUS);
            }
            // Not bold like the table's current move: the layout was measured in the plain font.
            painter->setPen(move ? option.palette.color(QPalette::Text) : list_->number_color());
            painter->drawText(rects[i], Qt::AlignLeft | Qt::AlignVCenter, token.text);
        }
        painter->restore();
    }

    const MoveListWidget* list_;
};

// An opening parenthesis takes no space after it, a closing one none before it.
bool glued_after(const QString& text) {
    return text == QLatin1String("(");
}
bool glued_before(const QString& text) {
    return text == QLatin1String(")");
}

} // namespace

// Places tokens from left to right and wraps when the right edge is passed, giving one rectangle
// per token in the same order. Only the cell's top, left and right count, so the result may reach
// below the cell; this lets callers measure the height a row needs.
std::vector<QRect> side_line_layout(const QRect& cell, const QFontMetrics& metrics,
                                    const std::vector<SideLineToken>& tokens, int depth) {
    using W = MoveListWidget;
    std::vector<QRect> rects;
    rects.reserve(tokens.size());
    const int left = cell.left() + W::MOVE_MARGIN + depth * W::SIDE_INDENT;
    // Keeps the right edge beyond the left one even when the cell is narrower than its margins and
    // indent.
    const int right = std::max(left + 1, cell.right() - W::MOVE_MARGIN);
    const int space = metrics.horizontalAdvance(QLatin1Char(' ')) + 2;
    int x = left;
    int y = cell.top() + W::SIDE_PAD;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const int width = metrics.horizontalAdvance(tokens[i].text);
        const bool glued =
            i > 0 && (glued_after(tokens[i - 1].text) || glued_before(tokens[i].text));
        // Only the first token starts at the left edge without a gap here; later ones add the
        // space unless a parenthesis binds them.
        int at = x == left ? x : x + (glued ? 0 : space);
        // A number stays with its move: wrap before the number when the pair does not fit.
        const bool number = tokens[i].node == chess::NO_NODE && !glued_after(tokens[i].text) &&
                            !glued_before(tokens[i].text) && i + 1 < tokens.size();
        // With right at 100 and a space of 6, a number 15 wide at 70 would fit alone, ending at
        // 85. With a move of 20 after it the pair ends at 111, so both go to the next line.
        const int needed =
            width + (number ? space + metrics.horizontalAdvance(tokens[i + 1].text) : 0);
        // A token already at the left edge is not wrapped, however wide: another line would not
        // give it more room.
        if (at > left && at + needed > right) {
            y += W::SIDE_LINE_HEIGHT;
            at = left;
        }
        rects.emplace_back(at, y, width, W::SIDE_LINE_HEIGHT);
        x = at + width;
    }
    return rects;
}

// The wash covers the text, and the mark if there is one, with PILL_PAD to spare on each side, and
// leaves 2 pixels free above and below: a cell 30 high gets a wash 26 high. Without a mark, that
// part of the result stays absent.
MoveCellGeometry move_cell_geometry(const QRect& cell, int text_advance, bool has_mark) {
    using W = MoveListWidget;
    const int content = text_advance + (has_mark ? W::MARK_GAP + W::MARK_PIXELS : 0);
    MoveCellGeometry geometry;
    geometry.wash = QRect(cell.left() + W::MOVE_MARGIN - W::PILL_PAD, cell.top() + 2,
                          content + 2 * W::PILL_PAD, cell.height() - 4);
    if (has_mark) {
        const int centre = cell.top() + cell.height() / 2;
        geometry.mark = QRect(cell.left() + W::MOVE_MARGIN + text_advance + W::MARK_GAP,
                              centre - W::MARK_PIXELS / 2, W::MARK_PIXELS, W::MARK_PIXELS);
    }
    return geometry;
}

QRect number_cell_wash(const QRect& cell) {
    return cell.adjusted(3, 2, -3, -2);
}

namespace {

// The moves of a side line from `first` on, as PGN reads: numbers, moves, and the side lines
// branching inside it in parentheses.
void side_line_from(const chess::Game& game, chess::Position pos, chess::NodeId first,
                    std::vector<SideLineToken>& out) {
    // White's moves are always numbered. Black's gets "12..." only where the reader has lost the
    // count: at the start of a line and after a closing parenthesis.
    bool number = true;
    const auto put = [&](const chess::Position& before, chess::NodeId id) {
        if (before.turn() == chess::WHITE) {
            out.push_back({QString::number(before.fullmove_number()) + ".", chess::NO_NODE});
        } else if (number) {
            out.push_back({QString::number(before.fullmove_number()) + "...", chess::NO_NODE});
        }
        // The notation depends on the position before the move, so each move is put out before it
        // is pushed.
        out.push_back({QString::fromStdString(chess::to_san(before, game.node(id).move)), id});
        number = false;
    };
    put(pos, first);
    pos.push(game.node(first).move);
    for (chess::NodeId at = first; !game.node(at).children.empty();) {
        const std::vector<chess::NodeId>& children = game.node(at).children;
        put(pos, children.front());
        for (std::size_t i = 1; i < children.size(); ++i) {
            out.push_back({QStringLiteral("("), chess::NO_NODE});
            // The position is passed by value, so the moves of the inner line do not disturb this
            // one.
            side_line_from(game, pos, children[i], out);
            out.push_back({QStringLiteral(")"), chess::NO_NODE});
            number = true;
        }
        pos.push(game.node(children.front()).move);
        at = children.front();
    }
}

} // namespace

MoveListWidget::MoveListWidget(QWidget* parent) : QWidget(parent), table_(new QTableWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    table_->setObjectName("moveTable");
    table_->setColumnCount(3);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    // Heights are set row by row in code: fixed for move rows, measured for side rows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    table_->verticalHeader()->setMinimumSectionSize(ROW_HEIGHT);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setShowGrid(false);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves would arrive only while a button is held, and hovering would not
    // show.
    table_->setMouseTracking(true);
    table_->viewport()->setCursor(Qt::PointingHandCursor);
    // Mouse events of a table go to its viewport, so the filter has to sit there.
    table_->viewport()->installEventFilter(this);
    table_->setItemDelegate(new MoveDelegate(this, table_));

    connect(table_, &QTableWidget::cellClicked, this, &MoveListWidget::on_cell_clicked);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &MoveListWidget::on_context_menu);
    retranslate(DEFAULT_LANGUAGE);
}

bool MoveListWidget::set_moves(const QString& pgn_text) {
    const std::optional<chess::Game> game = chess::read_game(pgn_text.toStdString());
    // Text that cannot be read, or that has no moves, answers false and leaves the list as it was.
    return game && set_game(*game);
}

bool MoveListWidget::set_game(const chess::Game& game) {
    if (!game.has_moves()) {
        return false;
    }
    offset_ = game.start().turn() == chess::BLACK ? 1 : 0;
    first_number_ = game.start().fullmove_number();
    // Labels and the current and hovered moves belong to the old game; their plies and nodes would
    // point at other moves in the new one.
    labels_.clear();
    current_ply_ = 0;
    current_node_ = chess::NO_NODE;
    hover_node_ = chess::NO_NODE;
    set_hover(-1, -1);
    // Comes before the table is filled, because the row count, the texts and the cell of each ply
    // all come from it.
    build_rows(game);

    table_->clearContents();
    // Clearing the contents keeps the spans; one left over from an old side row would cover move
    // cells of the new game.
    table_->clearSpans();
    table_->setRowCount(int(rows_.size()));
    for (int row = 0; row < int(rows_.size()); ++row) {
        const Row& r = rows_[size_t(row)];
        table_->setRowHeight(row, ROW_HEIGHT);
        if (r.depth > 0) {
            // One empty item spans the three columns; the delegate draws the tokens into it.
            table_->setSpan(row, 0, 1, 3);
            auto* item = new QTableWidgetItem();
            item->setFlags(Qt::ItemIsEnabled);
            table_->setItem(row, 0, item);
            continue;
        }
        if (r.number > 0) {
            auto* number = new QTableWidgetItem(QString::number(r.number) + ".");
            number->setFlags(Qt::ItemIsEnabled);
            table_->setItem(row, 0, number);
        }
        // The first row is excepted: in a game that begins with Black's move, White's cell stays
        // blank instead of showing an ellipsis.
        if (r.white_ply == 0 && r.black_ply > 0 && row > 0) {
            // Black's move after the side lines of White's: White's cell holds the ellipsis.
            auto* gap = new QTableWidgetItem(QStringLiteral("\u2026"));
            gap->setFlags(Qt::ItemIsEnabled);
            table_->setItem(row, 1, gap);
        }
    }
    for (int ply = 1; ply <= plies_; ++ply) {
        // Each ply up to plies_ has a cell, as build_rows() adds one for every main-line move.
        const auto [row, column] = *cell_of_ply(ply);
        auto* item = new QTableWidgetItem(texts_[ply - 1]);
        item->setFlags(Qt::ItemIsEnabled);
        table_->setItem(row, column, item);
    }
    table_->resizeColumnToContents(0);
    update_side_heights();
    // Another game starts at its top, not where the last one was scrolled to.
    table_->scrollToTop();
    return true;
}

// Collects the main line into rows, keeping one row open until Black has moved or side lines
// interrupt it. For 1. e4 (1. d4) e5 it makes three: number 1 with ply 1, the side line, then
// number 1 again with ply 2. The cells recorded are row 0, column 1 and row 2, column 2.
void MoveListWidget::build_rows(const chess::Game& game) {
    rows_.clear();
    ply_cells_.clear();
    texts_.clear();
    main_nodes_ = game.main_line_nodes();
    chess::Position pos = game.start();
    Row open;
    bool is_open = false;
    const auto close = [&] {
        if (is_open) {
            // The row is reset after the move, so that White's ply does not leak into the next
            // one.
            rows_.push_back(std::move(open));
            open = Row{};
            is_open = false;
        }
    };
    for (std::size_t i = 0; i < main_nodes_.size(); ++i) {
        const chess::NodeId id = main_nodes_[i];
        const int ply = int(i + 1);
        const bool white = pos.turn() == chess::WHITE;
        if (white || !is_open) {
            close();
            open.number = pos.fullmove_number();
            is_open = true;
        }
        texts_ << QString::fromStdString(chess::to_san(pos, game.node(id).move));
        if (white) {
            open.white_ply = ply;
            // The open row is not in the list yet, so the list's size is the index it will get
            // when closed.
            ply_cells_.emplace_back(int(rows_.size()), 1);
        } else {
            open.black_ply = ply;
            ply_cells_.emplace_back(int(rows_.size()), 2);
            close();
        }
        // The alternatives to a move are the other children of its parent. The position still
        // stands before the move here, as side_line_from() needs; that is why the push comes last.
        const std::vector<chess::NodeId>& siblings = game.node(game.node(id).parent).children;
        if (siblings.size() > 1) {
            close();
            for (std::size_t s = 1; s < siblings.size(); ++s) {
                Row side;
                // Each alternative gets a row of its own at depth 1; lines branching inside it
                // stay in that row, in parentheses.
                side.depth = 1;
                side_line_from(game, pos, siblings[s], side.tokens);
                rows_.push_back(std::move(side));
            }
        }
        pos.push(game.node(id).move);
    }
    // Stores a last row in which Black has not replied.
    close();
    plies_ = int(main_nodes_.size());
}

void MoveListWidget::update_side_heights() {
    const QFontMetrics metrics(table_->font());
    // The height given here has no effect on the layout; the width decides where lines wrap, so
    // this must run again whenever the viewport is resized.
    const QRect cell(0, 0, table_->viewport()->width(), ROW_HEIGHT);
    for (int row = 0; row < int(rows_.size()); ++row) {
        const Row& r = rows_[size_t(row)];
        if (r.depth == 0) {
            continue;
        }
        const std::vector<QRect> rects = side_line_layout(cell, metrics, r.tokens, r.depth);
        // The bottom of a QRect is its last pixel row, hence the 1: a line at 24 with height 20
        // has bottom 43 and ends at 44.
        const int bottom = rects.empty() ? SIDE_LINE_HEIGHT : rects.back().bottom() + 1;
        table_->setRowHeight(row, std::max(ROW_HEIGHT - 4, bottom + SIDE_PAD));
    }
}

void MoveListWidget::clear() {
    table_->clearContents();
    table_->clearSpans();
    table_->setRowCount(0);
    rows_.clear();
    ply_cells_.clear();
    // Emptied along with the rows, so that no ply or node of the old game can still be looked up.
    main_nodes_.clear();
    current_node_ = chess::NO_NODE;
    hover_node_ = chess::NO_NODE;
    plies_ = 0;
    current_ply_ = 0;
    offset_ = 0;
    first_number_ = 1;
    texts_.clear();
    labels_.clear();
    set_hover(-1, -1);
}

void MoveListWidget::set_labels(const QList<std::optional<review::MoveLabel>>& labels) {
    labels_ = labels;
    for (int ply = 1; ply <= plies_; ++ply) {
        const auto [row, column] = *cell_of_ply(ply);
        QTableWidgetItem* item = table_->item(row, column);
        // The list may be shorter than the game: with three labels, ply 4 and later ones lose any
        // mark and tooltip they had.
        const std::optional<review::MoveLabel> label =
            ply - 1 < labels.size() ? labels[ply - 1] : std::nullopt;
        item->setData(Qt::UserRole, label ? QVariant(int(*label)) : QVariant());
        item->setToolTip(label ? review::to_text(*label) : QString());
    }
    table_->viewport()->update();
}

void MoveListWidget::set_current_ply(int ply) {
    current_ply_ = ply;
    // Ply 1 is the first entry. A ply outside the main line, such as 0, leaves no current move and
    // does not scroll.
    current_node_ =
        ply >= 1 && ply <= int(main_nodes_.size()) ? main_nodes_[size_t(ply - 1)] : chess::NO_NODE;
    table_->viewport()->update();
    if (const auto cell = cell_of_ply(ply)) {
        table_->scrollTo(table_->model()->index(cell->first, cell->second),
                         QAbstractItemView::PositionAtCenter);
    }
}

// Scrolls no further than needed, unlike set_current_ply(), which centres. A main-line move is
// found by its ply; a move in a side line has ply 0 and is searched for among the tokens.
void MoveListWidget::keep_current_visible() {
    if (const auto cell = cell_of_ply(current_ply_)) {
        table_->scrollTo(table_->model()->index(cell->first, cell->second),
                         QAbstractItemView::EnsureVisible);
        return;
    }
    if (current_node_ == chess::NO_NODE) {
        return;
    }
    for (int row = 0; row < int(rows_.size()); ++row) {
        for (const SideLineToken& token : rows_[size_t(row)].tokens) {
            if (token.node == current_node_) {
                table_->scrollTo(table_->model()->index(row, 0), QAbstractItemView::EnsureVisible);
                return;
            }
        }
    }
}

void MoveListWidget::set_current_node(chess::NodeId node) {
    // A main-line node goes through set_current_ply(), so that ply and node agree whichever way
    // the move was chosen; the node at index 4 becomes ply 5.
    const auto main = std::find(main_nodes_.begin(), main_nodes_.end(), node);
    if (main != main_nodes_.end()) {
        set_current_ply(int(main - main_nodes_.begin()) + 1);
        return;
    }
    // Ply 0 takes the highlight off the main line while a side move is current.
    current_ply_ = 0;
    current_node_ = node;
    table_->viewport()->update();
    for (int row = 0; row < int(rows_.size()); ++row) {
        for (const SideLineToken& token : rows_[size_t(row)].tokens) {
            // Number and parenthesis tokens hold NO_NODE too, so without the first test an absent
            // node would match one of them and scroll there.
            if (node != chess::NO_NODE && token.node == node) {
                table_->scrollTo(table_->model()->index(row, 0), QAbstractItemView::EnsureVisible);
                return;
            }
        }
    }
}

void MoveListWidget::set_theme(const QString& theme) {
    theme_ = theme;
    // Colours and icons are looked up while painting, so a repaint is enough.
    table_->viewport()->update();
}

void MoveListWidget::retranslate(const QString& language) {
    language_ = language;
    // The context menu needs no update, since it is built in the current language each time.
    table_->setAccessibleName(t("a11y_move_list", language));
}

QIcon MoveListWidget::label_icon(review::MoveLabel label) const {
    return action_icon(theme_, move_label_icon(label),
                       {.size = MARK_PIXELS, .color = move_label_color(label)});
}

QColor MoveListWidget::row_color(const QString& kind) const {
    const MoveRowColors& colors = move_row_colors(theme_);
    return kind == "current" ? colors.current : colors.hover;
}

QColor MoveListWidget::number_color() const {
    return QColor(muted_color(theme_));
}

bool MoveListWidget::is_current_cell(int row, int column) const {
    const auto cell = cell_of_ply(current_ply_);
    return column != 0 && cell && cell->first == row && cell->second == column;
}

bool MoveListWidget::is_hover_cell(int row, int column) const {
    return row == hover_row_ && column == hover_column_;
}

// Plies count from 1; 0 or a number past the end has no cell, which callers use as "nothing
// current".
std::optional<std::pair<int, int>> MoveListWidget::cell_of_ply(int ply) const {
    if (ply < 1 || ply > int(ply_cells_.size())) {
        return std::nullopt;
    }
    return ply_cells_[size_t(ply - 1)];
}

std::optional<int> MoveListWidget::ply_of_cell(int row, int column) const {
    if (row < 0 || row >= int(rows_.size()) || column < 0 || column > 2) {
        return std::nullopt;
    }
    const Row& r = rows_[size_t(row)];
    // A number cell stands for White's move of its row.
    const int ply = r.depth > 0 ? 0 : column == 2 ? r.black_ply : r.white_ply;
    // A ply of 0 marks an empty half of a row. The number cell beside a lone Black move therefore
    // answers nothing, and so does every cell of a side row.
    if (ply < 1) {
        return std::nullopt;
    }
    return ply;
}

bool MoveListWidget::is_side_row(int row) const {
    return row >= 0 && row < int(rows_.size()) && rows_[size_t(row)].depth > 0;
}

int MoveListWidget::side_depth(int row) const {
    return is_side_row(row) ? rows_[size_t(row)].depth : 0;
}

const std::vector<SideLineToken>& MoveListWidget::side_tokens(int row) const {
    // Lets the function return a reference for rows without tokens as well.
    static const std::vector<SideLineToken> none;
    return is_side_row(row) ? rows_[size_t(row)].tokens : none;
}

std::vector<QRect> MoveListWidget::side_token_rects(int row) const {
    if (!is_side_row(row)) {
        return {};
    }
    // The rectangle is in viewport coordinates and follows scrolling, so it can be compared with
    // mouse positions directly.
    const QRect cell = table_->visualRect(table_->model()->index(row, 0));
    return side_line_layout(cell, QFontMetrics(table_->font()), side_tokens(row), side_depth(row));
}

chess::NodeId MoveListWidget::side_node_at(const QPoint& viewport_point) const {
    // Below the last row this is -1, for which both calls that follow give empty lists.
    const int row = table_->rowAt(viewport_point.y());
    const std::vector<QRect> rects = side_token_rects(row);
    const std::vector<SideLineToken>& tokens = side_tokens(row);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // Four extra pixels on each side make short moves easier to hit; where two such areas
        // overlap, the earlier token wins.
        if (tokens[i].node != chess::NO_NODE &&
            rects[i].adjusted(-4, 0, 4, 0).contains(viewport_point)) {
            return tokens[i].node;
        }
    }
    return chess::NO_NODE;
}

QMenu* MoveListWidget::side_line_menu(chess::NodeId node) {
    auto* menu = new QMenu(this);
    // The menu deletes itself when closed, so callers must not keep the pointer. The node is
    // copied into both actions.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* promote = menu->addAction(t("move_list_promote", language_));
    QAction* remove = menu->addAction(t("move_list_delete_side_line", language_));
    connect(promote, &QAction::triggered, this, [this, node] { emit promote_requested(node); });
    connect(remove, &QAction::triggered, this,
            [this, node] { emit delete_side_line_requested(node); });
    return menu;
}

void MoveListWidget::on_context_menu(const QPoint& point) {
    // Only moves in side lines have a menu; elsewhere a right click does nothing.
    const chess::NodeId node = side_node_at(point);
    if (node == chess::NO_NODE) {
        return;
    }
    side_line_menu(node)->popup(table_->viewport()->mapToGlobal(point));
}

// Watches the viewport without consuming events, so the table still handles its own clicks and
// scrolling.
bool MoveListWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = table_->indexAt(point);
            // Only cells that stand for a move answer to the pointer.
            if (index.isValid() && ply_of_cell(index.row(), index.column())) {
                set_hover(index.row(), index.column());
            } else {
                set_hover(-1, -1);
            }
            // Cell and node hover are kept apart: over a side row the cell hover is cleared, and
            // only the move under the pointer lights up.
            set_hover_node(side_node_at(point));
        } else if (event->type() == QEvent::Leave) {
            set_hover(-1, -1);
            set_hover_node(chess::NO_NODE);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Side-line clicks are reported here and main-line clicks by on_cell_clicked(). That
            // one finds no ply in a side row, so a click is not reported twice.
            const chess::NodeId node = side_node_at(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && node != chess::NO_NODE) {
                emit node_selected(node);
            }
        } else if (event->type() == QEvent::Resize) {
            // A new width wraps the side lines differently, so their rows need new heights.
            update_side_heights();
            // The list shrinks when the review card appears under it: the shown move stays
            // in sight, once the table has its new scroll range.
            QMetaObject::invokeMethod(this, &MoveListWidget::keep_current_visible,
                                      Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MoveListWidget::set_hover(int row, int column) {
    // Mouse moves come often; a repaint is asked for only when the hovered cell changes.
    if (row == hover_row_ && column == hover_column_) {
        return;
    }
    hover_row_ = row;
    hover_column_ = column;
    table_->viewport()->update();
}

void MoveListWidget::set_hover_node(chess::NodeId node) {
    // Repaints only on a change, for the same reason as set_hover().
    if (node != hover_node_) {
        hover_node_ = node;
        table_->viewport()->update();
    }
}

void MoveListWidget::on_cell_clicked(int row, int column) {
    // A click on a number cell selects White's move of that row. The ply goes out first, then the
    // node at index ply - 1.
    if (const auto ply = ply_of_cell(row, column)) {
        emit ply_selected(*ply);
        emit node_selected(main_nodes_[size_t(*ply - 1)]);
    }
}

} // namespace tarnwick::gui
