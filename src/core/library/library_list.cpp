/*
 * Answers the game list's questions with SQL: which games match a query, in what order, and what
 * their rows hold. One function turns the query into a WHERE clause with its bound values and
 * another into an ORDER BY, and the count, the ids and the pages are built from these same pieces,
 * so they agree with each other. A list is normally filled in two steps: the ordered ids first,
 * then the rows for the ids on view.
 */
#include "core/library/library_list.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace tarnwick::library {

namespace {

// The clause and the values for its placeholders, in the order the placeholders appear. `sql` is
// empty when nothing is filtered, so it can be appended to a SELECT either way.
struct Where {
    QString sql;
    QVariantList values;
};

// LIKE with the player's text taken literally: % and _ in it match only themselves.
QString like_pattern(const QString& text) {
    QString escaped = text;
    // The backslash goes first; later, it would double the ones just added before % and _. "50%_a"
    // ends up as "%50\%\_a%", where only the outer two signs are wildcards.
    escaped.replace('\\', QStringLiteral("\\\\"))
        .replace('%', QStringLiteral("\\%"))
        .replace('_', QStringLiteral("\\_"));
    return '%' + escaped + '%';
}

// Each filter that is set adds one clause and its values together; the binding is by position, so
// the two must keep the same order.
Where where_of(const ListQuery& query) {
    Where where;
    QStringList clauses;
    if (!query.player.trimmed().isEmpty()) {
        // The brackets matter: AND binds tighter than OR, so without them the other filters would
        // apply to the black name only.
        clauses << QStringLiteral("(white LIKE ? ESCAPE '\\' OR black LIKE ? ESCAPE '\\')");
        where.values << like_pattern(query.player.trimmed())
                     << like_pattern(query.player.trimmed());
    }
    if (!query.colour.isEmpty()) {
        clauses << QStringLiteral("player_side = ?");
        where.values << query.colour;
    }
    if (!query.result.isEmpty()) {
        clauses << QStringLiteral("result = ?");
        where.values << query.result;
    }
    if (!query.opening.isEmpty()) {
        clauses << QStringLiteral("opening_family = ?");
        where.values << query.opening;
    }
    if (!query.date_from.isEmpty()) {
        clauses << QStringLiteral("date >= ?");
        where.values << query.date_from;
    }
    if (!query.date_to.isEmpty()) {
        // The added character sorts after any digit or dot, so a bound of "2026.03" still takes in
        // "2026.03.31". An empty date sorts below every bound and has to be shut out by name.
        clauses << QStringLiteral("date <= ? AND date <> ''");
        where.values << query.date_to + QStringLiteral("\uffff");
    }
    if (!query.text.trimmed().isEmpty()) {
        const QString pattern = like_pattern(query.text.trimmed());
        clauses << QStringLiteral("id IN (SELECT id FROM game_text WHERE text LIKE ? ESCAPE '\\')");
        where.values << pattern;
    }
    if (!clauses.isEmpty()) {
        where.sql = QStringLiteral(" WHERE ") + clauses.join(QStringLiteral(" AND "));
    }
    return where;
}

// The ORDER BY of a column: fixed texts chosen by the enum, never taken from input.
QString order_of(const ListQuery& query) {
    const char* direction = query.descending ? " DESC" : " ASC";
    QString column;
    switch (query.sort) {
    case ListColumn::date:
        column = QStringLiteral("date");
        break;
    case ListColumn::white:
        column = QStringLiteral("white COLLATE NOCASE");
        break;
    case ListColumn::black:
        column = QStringLiteral("black COLLATE NOCASE");
        break;
    case ListColumn::result:
        column = QStringLiteral("result");
        break;
    // Games without an accuracy are NULL, which SQLite sorts lowest: first when ascending, last
    // when descending.
    case ListColumn::accuracy:
        column = QStringLiteral("accuracy");
        break;
    case ListColumn::opening:
        column = QStringLiteral("opening_family");
        break;
    // Two blunders and three mistakes make 203, ahead of one blunder and forty mistakes at 140.
    // Games with no counts get -1, below a counted game with neither.
    case ListColumn::labels:
        // The costly labels first: blunders, then mistakes.
        column = QStringLiteral("CASE WHEN counts = '' THEN -1 ELSE"
                                " 100 * COALESCE(json_extract(counts, '$.Blunder'), 0)"
                                " + COALESCE(json_extract(counts, '$.Mistake'), 0) END");
        break;
    }
    // The id settles ties, so that pages cut by LIMIT and OFFSET neither repeat nor skip a game
    // among equal values.
    return QStringLiteral(" ORDER BY ") + column + QLatin1String(direction) +
           QStringLiteral(", id") + QLatin1String(direction);
}

// Binds by position and runs. A statement that fails is not reported: next() then returns false,
// and the callers here give an empty list or 0.
QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    query.exec();
    return query;
}

// row_of() reads these columns by number, so a change in their order must be made in both places.
const char* const ROW_COLUMNS = "SELECT id, date, white, black, result, accuracy, opening,"
                                " opening_family, player_side, counts FROM games";

ListRow row_of(const QSqlQuery& rows) {
    ListRow row;
    row.id = rows.value(0).toLongLong();
    row.date = rows.value(1).toString();
    row.white = rows.value(2).toString();
    row.black = rows.value(3).toString();
    row.result = rows.value(4).toString();
    // NULL stays an empty optional, so an unrated game is not shown as 0.
    if (!rows.value(5).isNull()) {
        row.accuracy = rows.value(5).toDouble();
    }
    row.opening = rows.value(6).toString();
    row.opening_family = rows.value(7).toString();
    row.player_side = rows.value(8).toString();
    row.counts = rows.value(9).toString();
    return row;
}

} // namespace

QList<ListRow> list_page(const QSqlDatabase& db, const ListQuery& query, int offset, int limit) {
    const Where where = where_of(query);
    QSqlQuery rows = run(db,
                         QLatin1String(ROW_COLUMNS) + where.sql + order_of(query) +
                             QStringLiteral(" LIMIT ? OFFSET ?"),
                         where.values + QVariantList{limit, offset});
    QList<ListRow> page;
    while (rows.next()) {
        page.append(row_of(rows));
    }
    return page;
}

QList<ListRow> list_rows(const QSqlDatabase& db, const QList<qint64>& ids) {
    if (ids.isEmpty()) {
        return {};
    }
    QStringList marks;
    QVariantList values;
    // One placeholder for each id, so SQLite's limit on bound values also limits how many ids one
    // call can take.
    for (const qint64 id : ids) {
        marks.append(QStringLiteral("?"));
        values.append(id);
    }
    QSqlQuery rows = run(
        db, QLatin1String(ROW_COLUMNS) + QStringLiteral(" WHERE id IN (") + marks.join(',') + ')',
        values);
    // IN promises no order, so the rows are gathered by id and then laid out in the order asked
    // for.
    QHash<qint64, ListRow> found;
    while (rows.next()) {
        ListRow row = row_of(rows);
        found.insert(row.id, std::move(row));
    }
    QList<ListRow> ordered;
    ordered.reserve(found.size());
    for (const qint64 id : ids) {
        if (auto it = found.find(id); it != found.end()) {
            ordered.append(*it);
        }
    }
    return ordered;
}

ListResult list_result(const QSqlDatabase& db, const ListQuery& query) {
    ListResult result;
    result.query = query;
    // One snapshot, so that the count and the ids agree while the queue writes.
    QSqlDatabase reader = db;
    // The copy refers to the same connection, so the transaction also covers the reads made
    // through `db`. If none could be started, the reads still run and the commit is skipped.
    const bool snapshot = reader.transaction();
    result.ids = list_ids(db, query);
    {
        // Counts the whole library, whatever the filter. The block ends this query before the
        // commit, since an open SELECT would hold on to the snapshot.
        QSqlQuery total = run(db, QStringLiteral("SELECT COUNT(*) FROM games"), {});
        result.total = total.next() ? total.value(0).toInt() : 0;
    }
    result.openings = list_openings(db);
    if (snapshot) {
        reader.commit();
    }
    return result;
}

int list_count(const QSqlDatabase& db, const ListQuery& query) {
    const Where where = where_of(query);
    QSqlQuery count =
        run(db, QStringLiteral("SELECT COUNT(*) FROM games") + where.sql, where.values);
    return count.next() ? count.value(0).toInt() : 0;
}

QList<qint64> list_ids(const QSqlDatabase& db, const ListQuery& query) {
    const Where where = where_of(query);
    QSqlQuery rows =
        run(db, QStringLiteral("SELECT id FROM games") + where.sql + order_of(query), where.values);
    QList<qint64> ids;
    while (rows.next()) {
        ids.append(rows.value(0).toLongLong());
    }
    return ids;
}

// Ignores the current query, so choosing one family does not empty the filter of the others.
QStringList list_openings(const QSqlDatabase& db) {
    QSqlQuery rows = run(db,
                         QStringLiteral("SELECT DISTINCT opening_family FROM games WHERE"
                                        " opening_family <> '' ORDER BY 1"),
                         {});
    QStringList families;
    while (rows.next()) {
        families.append(rows.value(0).toString());
    }
    return families;
}

} // namespace tarnwick::library
