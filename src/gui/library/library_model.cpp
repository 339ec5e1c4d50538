/*
 * Presents the library's games as a table while holding only their ids in full and loading the
 * rows by page as cells are asked for. `show_list` receives the ordered ids, `row_at` fetches and
 * caches the page behind a row, and `data` turns that row into text. Sorting is not done here:
 * `sort` records the wish and signals it, and the new order arrives through a later `show_list`.
 * `set_database` has to come before `show_list`, which otherwise shows no rows.
 */
#include "gui/library/library_model.h"

#include "app/i18n.h"
#include "core/play/openings.h"
#include "core/review/move_label.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarnwick::gui {

namespace {

// Indexed by section number, so the order must match the `ListColumn` values that `data` switches
// on.
const char* const HEADER_KEYS[library::LIST_COLUMNS] = {
    "library_col_date",     "library_col_white",   "library_col_black", "library_col_result",
    "library_col_accuracy", "library_col_opening", "library_col_labels"};

// "?? 1 · ? 2 · ?! 3": the costly labels of the player's moves, worst first.
QString labels_text(const QString& counts) {
    // No counts at all gives a blank cell, while counts without a costly label give a dash.
    if (counts.isEmpty()) {
        return {};
    }
    const QJsonObject object = QJsonDocument::fromJson(counts.toUtf8()).object();
    QStringList parts;
    for (const auto& [label, mark] : {std::pair{"Blunder", "??"}, std::pair{"Miss", "×"},
                                      std::pair{"Mistake", "?"}, std::pair{"Inaccuracy", "?!"}}) {
        const int n = object.value(QLatin1String(label)).toInt();
        if (n > 0) {
            parts.append(QString("%1 %2").arg(QString::fromUtf8(mark)).arg(n));
        }
    }
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" · "));
}

// The Chinese name of a catalogue opening, else the English one.
QString opening_text(const QString& name, const QString& language) {
    if (language != QLatin1String(LANGUAGE_ZH) || name.isEmpty()) {
        return name;
    }
    const play::Opening opening = play::make_opening(name, {});
    // A name without a Chinese entry is shown as it stands instead of leaving the cell blank.
    return opening.name_zh.isEmpty() ? name : opening.name_zh;
}

} // namespace

LibraryModel::LibraryModel(QObject* parent) : QAbstractTableModel(parent) {}

void LibraryModel::set_database(const QSqlDatabase& db) {
    // Ids and cached rows belong to the old database, so they go together inside one reset; the
    // table stays empty until the next `show_list`.
    beginResetModel();
    db_ = db;
    has_db_ = db.isValid();
    ids_.clear();
    pages_.clear();
    recent_.clear();
    endResetModel();
}

void LibraryModel::show_list(const library::ListQuery& query, const QList<qint64>& ids) {
    // The same games in the same order may still have new contents, such as a fresh accuracy.
    // Dropping the pages and reporting changed data refreshes them, while a full reset would lose
    // the view's selection.
    if (query == query_ && ids == ids_) {
        pages_.clear();
        recent_.clear();
        // With no rows the last index would be row -1, which is not a valid range to report.
        if (!ids_.isEmpty()) {
            emit dataChanged(index(0, 0), index(int(ids_.size()) - 1, library::LIST_COLUMNS - 1));
        }
        return;
    }
    beginResetModel();
    query_ = query;
    // Without a database the ids are dropped, so `row_at` never queries an invalid connection.
    ids_ = has_db_ ? ids : QList<qint64>();
    pages_.clear();
    recent_.clear();
    endResetModel();
}

// The cached pages can stay, because translated text is made in `data` and not stored in the rows.
void LibraryModel::set_language(const QString& language) {
    language_ = language;
    emit headerDataChanged(Qt::Horizontal, 0, library::LIST_COLUMNS - 1);
    if (!ids_.isEmpty()) {
        emit dataChanged(index(0, 0), index(int(ids_.size()) - 1, library::LIST_COLUMNS - 1));
    }
}

const library::ListRow* LibraryModel::row_at(int row) const {
    if (row < 0 || row >= ids_.size()) {
        return nullptr;
    }
    // If a page held 100 rows, row 250 would fall on page 2 at offset 50, and ids 200 to 299 would
    // be loaded together.
    const int page = row / PAGE_ROWS;
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        const QList<qint64> wanted = ids_.mid(qsizetype(page) * PAGE_ROWS, PAGE_ROWS);
        QList<library::ListRow> rows = library::list_rows(db_, wanted);
        // Keep the rows on their ids' places when some are gone.
        if (rows.size() != wanted.size()) {
            // This relies on the rows coming back in the order asked for. For ids 5, 6, 7 with 6
            // gone, the rows 5 and 7 go to places 0 and 2, and place 1 holds an otherwise empty
            // row with id 6. Without this, row 7 would appear under the wrong id.
            QList<library::ListRow> placed(wanted.size());
            qsizetype next = 0;
            for (qsizetype i = 0; i < wanted.size(); ++i) {
                if (next < rows.size() && rows[next].id == wanted[i]) {
                    placed[i] = rows[next++];
                } else {
                    placed[i].id = wanted[i];
                }
            }
            rows = placed;
        }
        it = pages_.insert(page, rows);
        if (pages_.size() > PAGES_KEPT && !recent_.isEmpty()) {
            pages_.remove(recent_.takeFirst());
        }
    }
    // Moving the page to the end keeps `recent_` ordered from longest unused to just used.
    recent_.removeAll(page);
    recent_.append(page);
    const int offset = row - page * PAGE_ROWS;
    // The pointer leads into the cached page, so it must not be kept past the next change to the
    // cache.
    return offset < it->size() ? &(*it)[offset] : nullptr;
}

// Answers from the id list without loading a page; 0 stands for no such row.
qint64 LibraryModel::id_at(int row) const {
    return row >= 0 && row < ids_.size() ? ids_[row] : 0;
}

int LibraryModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : int(ids_.size());
}

int LibraryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : library::LIST_COLUMNS;
}

QVariant LibraryModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, gets null here and so yields an empty value.
    const library::ListRow* row = row_at(index.row());
    if (!row) {
        return {};
    }
    if (role == IdRole) {
        return row->id;
    }
    if (role == Qt::TextAlignmentRole) {
        const auto column = library::ListColumn(index.column());
        return column == library::ListColumn::accuracy || column == library::ListColumn::result
                   ? QVariant(Qt::AlignCenter)
                   : QVariant(Qt::AlignVCenter | Qt::AlignLeft);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    switch (library::ListColumn(index.column())) {
    case library::ListColumn::date:
        return row->date;
    case library::ListColumn::white:
        // The dot marks the side the player had; with neither side matching, both names stay
        // plain.
        return row->player_side == QLatin1String("white") ? QStringLiteral("● ") + row->white
                                                          : row->white;
    case library::ListColumn::black:
        return row->player_side == QLatin1String("black") ? QStringLiteral("● ") + row->black
                                                          : row->black;
    case library::ListColumn::result:
        return row->result == QLatin1String("1/2-1/2") ? QStringLiteral("½-½") : row->result;
    case library::ListColumn::accuracy:
        // One decimal is kept, so 87.46 shows as 87.5; a game without an accuracy shows a dash.
        return row->accuracy ? QString::number(*row->accuracy, 'f', 1) : QStringLiteral("—");
    case library::ListColumn::opening:
        return opening_text(row->opening, language_);
    case library::ListColumn::labels:
        return labels_text(row->counts);
    }
    return {};
}

QVariant LibraryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= library::LIST_COLUMNS) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return t(QLatin1String(HEADER_KEYS[section]), language_);
}

void LibraryModel::sort(int column, Qt::SortOrder order) {
    // Views may pass -1 for no sort column; it is ignored and the earlier choice stays.
    if (column < 0 || column >= library::LIST_COLUMNS) {
        return;
    }
    wanted_sort_ = library::ListColumn(column);
    wanted_descending_ = order == Qt::DescendingOrder;
    emit sort_requested();
}

} // namespace tarnwick::gui
