#pragma once

#include "core/library/library_list.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace tarnwick::gui {

// The library's games as a table over SQL: the ids of the games a query matches, in list
// order, come from a worker (`show_list`); the rows themselves are read by id a page at a
// time as the view scrolls, and only the few pages last shown are kept.
class LibraryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PAGE_ROWS = 128;
    static constexpr int PAGES_KEPT = 8;
    static constexpr int IdRole = Qt::UserRole + 1;

    explicit LibraryModel(QObject* parent = nullptr);

    // No database: an empty list.
    void set_database(const QSqlDatabase& db);
    // The games `query` matched. The same list again only reads its rows anew (a review
    // changed them), so the selection and the scroll stay.
    void show_list(const library::ListQuery& query, const QList<qint64>& ids);
    // What the list shows now.
    const library::ListQuery& query() const { return query_; }
    const QList<qint64>& ids() const { return ids_; }
    // The order the player asked for with a header click, shown once its list arrives.
    library::ListColumn wanted_sort() const { return wanted_sort_; }
    bool wanted_descending() const { return wanted_descending_; }
    void set_language(const QString& language);

    qint64 id_at(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    void sort_requested();

private:
    const library::ListRow* row_at(int row) const;

    QSqlDatabase db_;
    bool has_db_ = false;
    library::ListQuery query_;
    QList<qint64> ids_;
    library::ListColumn wanted_sort_ = library::ListColumn::date;
    bool wanted_descending_ = true;
    QString language_ = QStringLiteral("zh-CN");
    // Rows by page; a game deleted since the ids came is an empty row until the next list.
    mutable QHash<int, QList<library::ListRow>> pages_;
    mutable QList<int> recent_; // pages by last use, latest last
};

} // namespace tarnwick::gui
