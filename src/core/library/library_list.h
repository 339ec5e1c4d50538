#pragma once

#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace tarnwick::library {

// The list's columns, in order; also what it sorts by.
enum class ListColumn { date, white, black, result, accuracy, opening, labels };
inline constexpr int LIST_COLUMNS = 7;

// Which games the list shows and in what order. Empty texts mean "any".
struct ListQuery {
    QString player;  // a name in either player tag, any case, part of it
    QString colour;  // "white" or "black": the player's side
    QString result;  // "1-0", "0-1", "1/2-1/2", "*"
    QString opening; // an opening family
    QString date_from;
    QString date_to;
    QString text; // anywhere in the players, the event or the opening
    ListColumn sort = ListColumn::date;
    bool descending = true;
    friend bool operator==(const ListQuery&, const ListQuery&) = default;
};

struct ListRow {
    qint64 id = 0;
    QString date;
    QString white;
    QString black;
    QString result;
    std::optional<double> accuracy;
    QString opening;
    QString opening_family;
    QString player_side;
    QString counts; // JSON {"Blunder": 1, ...}
};

// What the list shows for a query: the matching games' ids in list order (their rows are read
// a page at a time), how many games the library holds and the opening families for the filter.
struct ListResult {
    ListQuery query;
    QList<qint64> ids;
    int total = 0;
    QStringList openings;
};

// Worked out in one read, off the GUI thread: over a large library a text filter scans.
ListResult list_result(const QSqlDatabase& db, const ListQuery& query);
// The rows of `ids` in that order; a game no longer stored is left out.
QList<ListRow> list_rows(const QSqlDatabase& db, const QList<qint64>& ids);

// One page of the list, straight from SQL (an index serves every sort), and the number of
// games the query matches.
QList<ListRow> list_page(const QSqlDatabase& db, const ListQuery& query, int offset, int limit);
int list_count(const QSqlDatabase& db, const ListQuery& query);
// Every matching id in list order (for export and delete of a whole selection).
QList<qint64> list_ids(const QSqlDatabase& db, const ListQuery& query);
// The opening families that occur, for the filter.
QStringList list_openings(const QSqlDatabase& db);

} // namespace tarnwick::library

Q_DECLARE_METATYPE(tarnwick::library::ListQuery)
Q_DECLARE_METATYPE(tarnwick::library::ListResult)
