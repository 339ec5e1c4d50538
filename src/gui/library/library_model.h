#pragma once

#include "core/library/library_list.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace tarnwick::gui {

// The library's games as a table, read from SQL a page at a time as the view scrolls: the
// model holds the row count and the few pages last shown, never a copy of the table.
class LibraryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PAGE_ROWS = 128;
    static constexpr int PAGES_KEPT = 8;
    static constexpr int IdRole = Qt::UserRole + 1;

    explicit LibraryModel(QObject* parent = nullptr);

    // No database: an empty list.
    void set_database(const QSqlDatabase& db);
    void set_query(const library::ListQuery& query);
    const library::ListQuery& query() const { return query_; }
    void set_language(const QString& language);
    // Reads the count again and forgets the pages (the library changed).
    void reload();

    qint64 id_at(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    const library::ListRow* row_at(int row) const;

    QSqlDatabase db_;
    bool has_db_ = false;
    library::ListQuery query_;
    QString language_ = QStringLiteral("zh-CN");
    int count_ = 0;
    mutable QHash<int, QList<library::ListRow>> pages_;
    mutable QList<int> recent_; // pages by last use, latest last
};

} // namespace tarnwick::gui
