/*
 * Works out the dashboard from reviewed games. It first finds out whether any reviewed game names
 * the player's side, since that decides which games count, and then builds one scope that the
 * trend, the grouped figures and the costly moves all share. Accuracy is averaged in two ways: the
 * headline and the trend give each game equal weight, while the groups weigh by plies. The list of
 * time controls stands apart from the scope.
 */
#include "core/library/library_stats.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace tarnwick::library {

namespace {

// The games a dashboard covers, as a WHERE clause over `g` with its values. Only the
// clause's shape depends on the filter; every value is bound.
struct Scope {
    QString where;
    QVariantList values;
};

// Clauses and values are added in step because binding is by position. With the player known,
// games without a side are dropped; otherwise they stay, and both sides count.
Scope scope_of(const StatsFilter& filter, bool player_known) {
    Scope scope;
    QStringList clauses{QStringLiteral("g.review_id IS NOT NULL")};
    if (player_known) {
        clauses << QStringLiteral("g.player_side <> ''");
    }
    if (!filter.date_from.isEmpty()) {
        clauses << QStringLiteral("g.date >= ?");
        scope.values << filter.date_from;
    }
    if (!filter.date_to.isEmpty()) {
        // A date "2026.03.??" is still within a range ending on 2026.03.31.
        clauses << QStringLiteral("g.date <= ? AND g.date <> ''");
        // The suffix lets a shorter bound such as "2026.03" include the days of that month.
        scope.values << filter.date_to + QStringLiteral("\uffff");
    }
    if (!filter.colour.isEmpty()) {
        clauses << QStringLiteral("g.player_side = ?");
        scope.values << filter.colour;
    }
    if (!filter.time_control.isEmpty()) {
        clauses << QStringLiteral("g.time_control = ?");
        scope.values << filter.time_control;
    }
    scope.where = clauses.join(QStringLiteral(" AND "));
    return scope;
}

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

// Rounds for display and keeps NULL as "no figure". 83.26 gives 83.3; an exact half goes to the
// even digit in the default rounding mode, so 82.25 gives 82.2.
std::optional<double> one_decimal(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return std::nearbyint(value.toDouble() * 10.0) / 10.0;
}

// Phase figures grouped by `key_sql` (an expression over g), summed over review_phases.
QList<GroupFigures> grouped(const QSqlDatabase& db, const Scope& scope, const QString& key_sql,
                            const QString& order, const QVariantList& extra = {}) {
    QList<GroupFigures> rows;
    // The join gives a game one row per phase, hence the DISTINCT count. Accuracy is total score
    // over total plies: 18 of 20 and 6 of 10 give 80, not the 75 of averaging 90 and 60. With no
    // plies, NULLIF makes it NULL instead of dividing by zero.
    const QString sql =
        QStringLiteral("SELECT %1 AS k, COUNT(DISTINCT g.id), SUM(p.plies),"
                       " 100.0 * SUM(p.score) / NULLIF(SUM(p.plies), 0), SUM(p.inaccuracies),"
                       " SUM(p.mistakes), SUM(p.misses), SUM(p.blunders)"
                       " FROM games g JOIN review_phases p ON p.review_id = g.review_id"
                       " WHERE %2 GROUP BY k %3")
            .arg(key_sql, scope.where, order);
    // `extra` is bound first because placeholders in the key come before those of the WHERE
    // clause.
    QSqlQuery query = run(db, sql, extra + scope.values);
    while (query.next()) {
        GroupFigures row;
        row.key = query.value(0).toString();
        row.games = query.value(1).toInt();
        row.plies = query.value(2).toInt();
        row.accuracy = one_decimal(query.value(3));
        row.inaccuracies = query.value(4).toInt();
        row.mistakes = query.value(5).toInt();
        row.misses = query.value(6).toInt();
        row.blunders = query.value(7).toInt();
        rows.append(row);
    }
    return rows;
}

// The player's result in a game, as SQL over g.
const char* const PLAYER_RESULT =
    "CASE WHEN g.result = '1/2-1/2' THEN 'draw'"
    " WHEN (g.result = '1-0' AND g.player_side = 'white')"
    "   OR (g.result = '0-1' AND g.player_side = 'black') THEN 'win'"
    " WHEN g.result IN ('1-0', '0-1') AND g.player_side <> '' THEN 'loss'"
    " ELSE 'other' END";

} // namespace

Dashboard dashboard(const QSqlDatabase& db, const StatsFilter& filter) {
    Dashboard board;
    {
        // Asked of the whole library, not of the filter, so narrowing the dates cannot switch the
        // figures between one side and both.
        QSqlQuery known = run(db,
                              QStringLiteral("SELECT EXISTS(SELECT 1 FROM games WHERE review_id"
                                             " IS NOT NULL AND player_side <> '')"),
                              {});
        board.player_known = known.next() && known.value(0).toBool();
    }
    const Scope scope = scope_of(filter, board.player_known);

    QSqlQuery trend = run(db,
                          QStringLiteral("SELECT g.id, g.date, g.accuracy FROM games g WHERE %1"
                                         " AND g.accuracy IS NOT NULL ORDER BY g.date, g.id")
                              .arg(scope.where),
                          scope.values);
    double window_sum = 0.0;
    QList<double> window;
    double total = 0.0;
    while (trend.next()) {
        TrendPoint point;
        point.game_id = trend.value(0).toLongLong();
        point.date = trend.value(1).toString();
        point.accuracy = trend.value(2).toDouble();
        window.append(point.accuracy);
        window_sum += point.accuracy;
        // The sum is kept running: the eleventh game pushes out the first. Until ten games are in,
        // the average covers those so far, so 80 then 90 gives 80 and 85.
        if (window.size() > TREND_WINDOW) {
            window_sum -= window.takeFirst();
        }
        point.average = window_sum / double(window.size());
        total += point.accuracy;
        board.trend.append(point);
    }
    // Counts only games with an accuracy of their own; the grouped figures do not ask for one, so
    // their game counts can add up to more.
    board.games = int(board.trend.size());
    if (board.games > 0) {
        board.accuracy = std::nearbyint(total / board.games * 10.0) / 10.0;
    }

    // Sorted by phase number to follow the course of a game; by name, the endgame would come
    // first.
    board.phases = grouped(db, scope,
                           QStringLiteral("CASE p.phase WHEN 0 THEN 'opening' WHEN 1 THEN"
                                          " 'middlegame' ELSE 'endgame' END"),
                           QStringLiteral("ORDER BY MIN(p.phase)"));

    // Columns 4 and 2 are the accuracy, before rounding, and the number of games, so the
    // better-known opening wins a tie.
    QList<GroupFigures> openings =
        grouped(db, scope, QStringLiteral("g.opening_family"),
                QStringLiteral("HAVING k <> '' ORDER BY 4 DESC, 2 DESC, k"));
    // With seven families the best are the first five and the worst list holds the seventh, then
    // the sixth. With five or fewer the worst list stays empty.
    board.best_openings = openings.mid(0, OPENING_ROWS);
    // The worst, worst first, are those not already among the best.
    for (qsizetype i = openings.size() - 1;
         i >= board.best_openings.size() && board.worst_openings.size() < OPENING_ROWS; --i) {
        board.worst_openings.append(openings[i]);
    }

    // Descending order puts "white" before "black".
    board.colours = grouped(db, scope, QStringLiteral("g.player_side"),
                            QStringLiteral("HAVING k <> '' ORDER BY k DESC"));
    // "other" takes in unfinished games and decisive ones where the player's side is unknown; it
    // is dropped here.
    board.results =
        grouped(db, scope, QLatin1String(PLAYER_RESULT),
                QStringLiteral("HAVING k <> 'other' ORDER BY"
                               " CASE k WHEN 'win' THEN 0 WHEN 'draw' THEN 1 ELSE 2 END"));

    // A side of 0 is White. Where the game names the player only their own moves count, otherwise
    // both sides' do. The second arg() searches the text already filled in, so the scope's clause
    // must hold no %-number marker.
    QSqlQuery costly =
        run(db,
            QStringLiteral("SELECT g.id, p.ply, p.san, p.label, p.loss, g.white, g.black, g.date"
                           " FROM plies p JOIN games g ON g.review_id = p.review_id"
                           " WHERE %1 AND p.loss > 0 AND (g.player_side = '' OR p.side ="
                           " CASE g.player_side WHEN 'white' THEN 0 ELSE 1 END)"
                           " ORDER BY p.loss DESC, g.id LIMIT %2")
                .arg(scope.where)
                .arg(COSTLY_MOVES),
            scope.values);
    while (costly.next()) {
        board.costly.append({costly.value(0).toLongLong(), costly.value(1).toInt(),
                             costly.value(2).toString(), costly.value(3).toString(),
                             costly.value(4).toDouble(), costly.value(5).toString(),
                             costly.value(6).toString(), costly.value(7).toString()});
    }

    // Taken from all games, reviewed or not, so choosing one control leaves the others on offer.
    // The values left out are those that name no control.
    QSqlQuery controls = run(db,
                             QStringLiteral("SELECT DISTINCT time_control FROM games WHERE"
                                            " time_control NOT IN ('', '-', '?') ORDER BY 1"),
                             {});
    while (controls.next()) {
        board.time_controls.append(controls.value(0).toString());
    }
    return board;
}

} // namespace tarnwick::library
