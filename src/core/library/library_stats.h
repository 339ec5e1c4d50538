#pragma once

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace tarnwick::library {

// What the dashboard and `library stats` look at. Empty texts mean "any".
struct StatsFilter {
    QString date_from; // "2026.01.01", inclusive
    QString date_to;
    QString colour;       // "white" or "black": games where the player had that side
    QString time_control; // the PGN's TimeControl tag, exactly
};

struct TrendPoint {
    qint64 game_id = 0;
    QString date;
    double accuracy = 0.0;
    double average = 0.0; // the moving average over the last TREND_WINDOW games
};

struct GroupFigures {
    QString key; // a phase ("opening"), a family, a colour, a result ("win", "draw", "loss")
    int games = 0;
    int plies = 0;
    std::optional<double> accuracy;
    int inaccuracies = 0;
    int mistakes = 0;
    int misses = 0;
    int blunders = 0;
};

struct CostlyMove {
    qint64 game_id = 0;
    int ply = 0;
    QString san;
    QString label;
    double loss = 0.0; // win points
    QString white;
    QString black;
    QString date;
};

struct Dashboard {
    int games = 0;            // reviewed games the figures cover
    bool player_known = true; // false: no game names the player, so both sides count
    std::optional<double> accuracy;
    QList<TrendPoint> trend;            // oldest first
    QList<GroupFigures> phases;         // opening, middlegame, endgame
    QList<GroupFigures> best_openings;  // up to five, best first
    QList<GroupFigures> worst_openings; // up to five, worst first
    QList<GroupFigures> colours;        // white, black
    QList<GroupFigures> results;        // win, draw, loss
    QList<CostlyMove> costly;           // the biggest drops, biggest first
    QStringList time_controls;          // every TimeControl in the library, for the filter
};

inline constexpr int TREND_WINDOW = 10;
inline constexpr int COSTLY_MOVES = 10;
inline constexpr int OPENING_ROWS = 5;

// The dashboard's figures over the reviewed games of the library, by SQL aggregates (never
// by reading every ply).
Dashboard dashboard(const QSqlDatabase& db, const StatsFilter& filter = {});

} // namespace tarnwick::library

Q_DECLARE_METATYPE(tarnwick::library::Dashboard)
