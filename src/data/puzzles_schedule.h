#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

namespace tarnwick {

inline constexpr const char* PUZZLE_SCHEDULE_FILE_NAME = "schedule.json";
inline constexpr double SCHEDULE_EASE_START = 2.5;
inline constexpr double SCHEDULE_EASE_MIN = 1.3;
inline constexpr double SCHEDULE_EASE_MAX = 3.5;
inline constexpr int SCHEDULE_RECENT_KEPT = 8;

// When one training position comes back: an SM-2 style record of ease, interval and lapses.
// A position without a record has never been trained and is due at once.
struct ReviewSchedule {
    double ease = SCHEDULE_EASE_START;
    int interval_days = 0;
    int streak = 0; // first-try solves in a row
    int lapses = 0;
    int reviews = 0;
    QDate due;
    QDateTime last_review;
    QList<bool> recent; // first-try results, oldest first

    bool operator==(const ReviewSchedule&) const = default;
};

// The next record after one review on `today`: a first-try solve pushes the position
// further out (1 day, 3 days, then the interval times the ease); a miss brings it back
// tomorrow and lowers the ease.
ReviewSchedule next_schedule(const ReviewSchedule& current, bool first_try, const QDate& today,
                             const QDateTime& now);

bool is_due(const ReviewSchedule& schedule, const QDate& today);
// Solved at the first try on each of the last two reviews.
bool is_learned(const ReviewSchedule& schedule);

// The schedules of every trained position by puzzle key, as of `now`. The file remembers
// the latest time it was written at; when the clock now reads earlier than that by a day or
// more, every date is moved back by the same number of days, so that intervals keep their
// length instead of the whole schedule stalling until the clock catches up; that move is
// written back at once so that later readings agree.
struct ScheduleBook {
    QMap<QString, ReviewSchedule> entries;
    QDateTime clock; // the latest time the book has seen
    QDate today() const { return clock.date(); }
};

ScheduleBook load_schedule(const QDateTime& now, const QString& base = {});
// Throws PuzzleStoreError when the file cannot be written.
void save_schedule(const ScheduleBook& book, const QString& base = {});
// Reads, applies one review and writes, under the store's lock; returns the new record.
ReviewSchedule record_review(const QString& key, bool first_try, const QDateTime& now,
                             const QString& base = {});
// Drops the records of these keys (positions that no longer exist).
void forget_schedules(const QList<QString>& keys, const QString& base = {});

} // namespace tarnwick
