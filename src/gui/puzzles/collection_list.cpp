/*
 * Shows collections as a single-choice list, with italic lines of information under the current
 * one. Two item roles tell the rows apart, and because information lines shift the row numbers,
 * collections are looked up by id. The methods that move the current row block the list's signals,
 * so collection_chosen follows the player's moves. Information lines go below the current row, so
 * select first and call set_info_lines() afterwards.
 */
#include "gui/puzzles/collection_list.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>

namespace tarnwick::gui {

namespace {

constexpr int ID_ROLE = Qt::UserRole;
constexpr int INFO_ROLE = Qt::UserRole + 1;

bool is_info(const QListWidgetItem* item) {
    // Collection rows never set this role; missing data reads as false.
    return item && item->data(INFO_ROLE).toBool();
}

} // namespace

CollectionList::CollectionList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // This fires only when the current row changes, so clicking the current collection again
    // reports nothing.
    connect(this, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item, QListWidgetItem*) {
                if (item && !is_info(item)) {
                    emit collection_chosen(item->data(ID_ROLE).toString());
                }
            });
}

void CollectionList::focusInEvent(QFocusEvent* event) {
    // A view that gains focus makes its first row current, which here would open the
    // favourites whenever focus passes by (a button that becomes disabled hands it on).
    const bool had_current = currentItem() != nullptr;
    const QSignalBlocker blocker(this);
    QListWidget::focusInEvent(event);
    if (!had_current && currentItem()) {
        // Drops the current row as well as the selection. Were the row left current, a later click
        // on it would be no change and go unreported.
        selectionModel()->clear();
    }
}

void CollectionList::reset_rows(const QList<CollectionRow>& rows) {
    const QSignalBlocker blocker(this);
    clear();
    for (const CollectionRow& row : rows) {
        auto* item = new QListWidgetItem(row.text, this);
        item->setData(ID_ROLE, row.id);
    }
    setCurrentRow(-1);
    clearSelection();
}

QListWidgetItem* CollectionList::item_of(const QString& id) const {
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* candidate = item(row);
        // Information lines carry no id and are skipped; an unknown id ends in null.
        if (!is_info(candidate) && candidate->data(ID_ROLE).toString() == id) {
            return candidate;
        }
    }
    return nullptr;
}

void CollectionList::set_row_text(const QString& id, const QString& text) {
    if (QListWidgetItem* found = item_of(id)) {
        found->setText(text);
    }
}

void CollectionList::show_selected(const QString& id) {
    const QSignalBlocker blocker(this);
    QListWidgetItem* found = id.isEmpty() ? nullptr : item_of(id);
    if (found) {
        setCurrentItem(found);
    } else {
        setCurrentRow(-1);
        clearSelection();
        remove_info_lines();
    }
}

QString CollectionList::selected_id() const {
    const QListWidgetItem* item = currentItem();
    return item && !is_info(item) ? item->data(ID_ROLE).toString() : QString();
}

void CollectionList::remove_info_lines() {
    // Runs backwards so that a removal does not shift rows still to be visited. takeItem() hands
    // over ownership, hence the delete.
    for (int row = count() - 1; row >= 0; --row) {
        if (is_info(item(row))) {
            delete takeItem(row);
        }
    }
}

QStringList CollectionList::info_lines() const {
    QStringList lines;
    for (int row = 0; row < count(); ++row) {
        if (is_info(item(row))) {
            lines << item(row)->text();
        }
    }
    return lines;
}

void CollectionList::set_info_lines(const QStringList& lines) {
    const QSignalBlocker blocker(this);
    remove_info_lines();
    QListWidgetItem* selected = currentItem();
    if (!selected) {
        return;
    }
    // Counted after the old lines are gone. With row 1 of three current, two lines go in at 2 and
    // 3, and the last collection moves to 4.
    int at = row(selected) + 1;
    for (const QString& line : lines) {
        auto* info = new QListWidgetItem(line);
        info->setData(INFO_ROLE, true);
        // Without flags the line can be neither selected nor made current by the player.
        info->setFlags(Qt::NoItemFlags);
        QFont font = info->font();
        font.setItalic(true);
        info->setFont(font);
        insertItem(at++, info);
    }
}

} // namespace tarnwick::gui
