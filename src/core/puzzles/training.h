#pragma once

#include "data/puzzles_mine.h"
#include "data/puzzles_record.h"
#include "data/puzzles_schedule.h"

#include <QDate>
#include <QList>
#include <QString>

namespace tarnwick::puzzles {

// A position to train now: where it lives and the key its schedule is kept under.
struct DueItem {
    QString collection_id;
    qint64 index = 0;
    QString key;
    QDate due; // invalid: never trained
    bool operator==(const DueItem&) const = default;
};

// The positions due on `today`, the longest overdue first and never-trained ones after them
// in collection order: the player's own positions, then the favourites when given.
QList<DueItem> due_items(const QList<GamePosition>& mine, const QList<PuzzleRecord>& favorites,
                         const ScheduleBook& schedule, const QDate& today);

// How the player's own positions are sticking.
struct Retention {
    int positions = 0;
    int learned = 0; // solved at the first try on each of the last two reviews
    int due = 0;
    bool operator==(const Retention&) const = default;
};
Retention retention(const QList<GamePosition>& mine, const ScheduleBook& schedule,
                    const QDate& today);

// The played move with the glyph of its label: "Nxf7??" for a Blunder or a Miss, "Nxf7?"
// for a Mistake.
QString played_with_glyph(const PositionSource& source);

} // namespace tarnwick::puzzles
