#include "gui/analysis/move_list.h"

#include "app/i18n.h"
#include "chess/pgn_reader.h"
#include "chess/san.h"
#include "gui/look/icons.h"
#include "gui/look/theme.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

constexpr int WASH_RADIUS = 7;
constexpr int NUMBER_RIGHT_MARGIN = 6;
constexpr int MOVE_RIGHT_MARGIN = 2;

class MoveDelegate : public QStyledItemDelegate {
public:
    MoveDelegate(const MoveListWidget* list, QObject* parent)
        : QStyledItemDelegate(parent), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const int column = index.column();
        const bool number_cell = column == 0;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QVariant label = number_cell ? QVariant() : index.data(Qt::UserRole);
        const bool current = list_->is_current_cell(row, column);
        const bool hover = !current && list_->is_hover_cell(row, column);

        QFont font = option.font;
        font.setBold(current);
        const QFontMetrics metrics(font);
        const int advance = metrics.horizontalAdvance(text);
        const QIcon mark =
            label.isValid() ? list_->label_icon(review::MoveLabel(label.toInt())) : QIcon();
        const QRect cell = option.rect;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (current || hover) {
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
                const QRect target = *move_cell_geometry(cell, advance, true).mark;
                painter->drawPixmap(
                    target, mark.pixmap(target.size(), painter->device()->devicePixelRatioF()));
            }
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics metrics(option.font);
        const int advance = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        const int width = index.column() == 0
                              ? advance + MoveListWidget::NUMBER_MARGIN + NUMBER_RIGHT_MARGIN
                              : advance + MoveListWidget::MOVE_MARGIN + MOVE_RIGHT_MARGIN;
        return {width, MoveListWidget::ROW_HEIGHT};
    }

private:
    const MoveListWidget* list_;
};

} // namespace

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

MoveListWidget::MoveListWidget(QWidget* parent) : QWidget(parent), table_(new QTableWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    table_->setObjectName("moveTable");
    table_->setColumnCount(3);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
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
    table_->setMouseTracking(true);
    table_->viewport()->setCursor(Qt::PointingHandCursor);
    table_->viewport()->installEventFilter(this);
    table_->setItemDelegate(new MoveDelegate(this, table_));

    connect(table_, &QTableWidget::cellClicked, this, &MoveListWidget::on_cell_clicked);
    retranslate(DEFAULT_LANGUAGE);
}

bool MoveListWidget::set_moves(const QString& pgn_text) {
    const std::optional<chess::Game> game = chess::read_game(pgn_text.toStdString());
    if (!game || game->main_line().empty()) {
        return false;
    }
    QStringList texts;
    chess::Position position = game->start();
    for (const chess::Move move : game->main_line()) {
        texts << QString::fromStdString(chess::to_san(position, move));
        position.push(move);
    }

    texts_ = texts;
    plies_ = int(texts.size());
    offset_ = game->start().turn() == chess::BLACK ? 1 : 0;
    first_number_ = game->start().fullmove_number();
    labels_.clear();
    current_ply_ = 0;
    set_hover(-1, -1);

    table_->clearContents();
    const int rows = (plies_ + 1 + offset_) / 2;
    table_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        if (row == 0 || ply_of_cell(row, 1)) {
            auto* number = new QTableWidgetItem(QString::number(first_number_ + row) + ".");
            number->setFlags(Qt::ItemIsEnabled);
            table_->setItem(row, 0, number);
        }
    }
    for (int ply = 1; ply <= plies_; ++ply) {
        const auto [row, column] = *cell_of_ply(ply);
        auto* item = new QTableWidgetItem(texts_[ply - 1]);
        item->setFlags(Qt::ItemIsEnabled);
        table_->setItem(row, column, item);
    }
    table_->resizeColumnToContents(0);
    return true;
}

void MoveListWidget::clear() {
    table_->clearContents();
    table_->setRowCount(0);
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
        const std::optional<review::MoveLabel> label =
            ply - 1 < labels.size() ? labels[ply - 1] : std::nullopt;
        item->setData(Qt::UserRole, label ? QVariant(int(*label)) : QVariant());
        item->setToolTip(label ? review::to_text(*label) : QString());
    }
    table_->viewport()->update();
}

void MoveListWidget::set_current_ply(int ply) {
    current_ply_ = ply;
    table_->viewport()->update();
    if (const auto cell = cell_of_ply(ply)) {
        table_->scrollTo(table_->model()->index(cell->first, cell->second),
                         QAbstractItemView::PositionAtCenter);
    }
}

void MoveListWidget::set_theme(const QString& theme) {
    theme_ = theme;
    table_->viewport()->update();
}

void MoveListWidget::retranslate(const QString& language) {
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

std::optional<std::pair<int, int>> MoveListWidget::cell_of_ply(int ply) const {
    if (ply < 1 || ply > plies_) {
        return std::nullopt;
    }
    const int i = ply - 1 + offset_;
    return std::pair{i / 2, i % 2 == 0 ? 1 : 2};
}

std::optional<int> MoveListWidget::ply_of_cell(int row, int column) const {
    const int i = 2 * row + (column == 2 ? 1 : 0);
    const int ply = i + 1 - offset_;
    if (row < 0 || column < 0 || column > 2 || ply < 1 || ply > plies_) {
        return std::nullopt;
    }
    return ply;
}

bool MoveListWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QModelIndex index =
                table_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Only cells that stand for a move answer to the pointer.
            if (index.isValid() && ply_of_cell(index.row(), index.column())) {
                set_hover(index.row(), index.column());
            } else {
                set_hover(-1, -1);
            }
        } else if (event->type() == QEvent::Leave) {
            set_hover(-1, -1);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MoveListWidget::set_hover(int row, int column) {
    if (row == hover_row_ && column == hover_column_) {
        return;
    }
    hover_row_ = row;
    hover_column_ = column;
    table_->viewport()->update();
}

void MoveListWidget::on_cell_clicked(int row, int column) {
    if (const auto ply = ply_of_cell(row, column)) {
        emit ply_selected(*ply);
    }
}

} // namespace tarnwick::gui
