/*
 * Keeps the spaced-repetition record of each trained position and stores them together in one JSON
 * file. A review runs through record_review: it takes the store lock, loads the book, lets
 * next_schedule work out the new record and writes the whole file again. Loading also compares the
 * saved clock with the present time and corrects the dates when time has gone backwards, so a load
 * can itself cause a write. Since saving replaces the whole file, a read followed by a write must
 * stay under one lock, or changes made in between are lost.
 */
#include "data/puzzles_schedule.h"

#include "data/puzzles.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace tarnwick {

namespace {

using Json = nlohmann::ordered_json;

// Used for both writing and reading, so changing it makes stored times unreadable. It holds whole
// seconds and no time zone; milliseconds are lost on saving.
const QString TIME_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString DATE_FORMAT = QStringLiteral("yyyy-MM-dd");

QString text_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string()
               ? QString::fromStdString(it->get_ref<const std::string&>())
               : QString();
}

int int_of(const Json& object, const char* key, int fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

std::optional<ReviewSchedule> schedule_from_json(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    ReviewSchedule out;
    if (const auto it = value.find("ease"); it != value.end() && it->is_number()) {
        // Clamping keeps a hand-edited or damaged ease inside the range next_schedule maintains;
        // without a number the starting ease stays.
        out.ease = std::clamp(it->get<double>(), SCHEDULE_EASE_MIN, SCHEDULE_EASE_MAX);
    }
    out.interval_days = std::max(0, int_of(value, "interval", 0));
    out.streak = std::max(0, int_of(value, "streak", 0));
    out.lapses = std::max(0, int_of(value, "lapses", 0));
    out.reviews = std::max(0, int_of(value, "reviews", 0));
    // A missing or malformed date becomes an invalid QDate, which is_due treats as due, so a
    // damaged entry comes up for training.
    out.due = QDate::fromString(text_of(value, "due"), DATE_FORMAT);
    out.last_review = QDateTime::fromString(text_of(value, "last"), TIME_FORMAT);
    if (const auto it = value.find("recent"); it != value.end() && it->is_array()) {
        for (const Json& item : *it) {
            if (item.is_boolean()) {
                out.recent.append(item.get<bool>());
            }
        }
    }
    return out;
}

Json schedule_to_json(const ReviewSchedule& schedule) {
    Json recent = Json::array();
    for (bool result : schedule.recent) {
        recent.push_back(result);
    }
    // Two decimals are enough for steps of 0.1 and 0.2, and rounding keeps floating-point residue
    // from building up in the file.
    return Json{{"ease", std::round(schedule.ease * 100.0) / 100.0},
                {"interval", schedule.interval_days},
                {"streak", schedule.streak},
                {"lapses", schedule.lapses},
                {"reviews", schedule.reviews},
                {"due", schedule.due.toString(DATE_FORMAT).toStdString()},
                {"last", schedule.last_review.toString(TIME_FORMAT).toStdString()},
                {"recent", recent}};
}

} // namespace

// Works on a copy and touches no file. From a fresh record, four first-try solves give intervals
// of 1, 3, 8 and 22 days while the ease climbs from 2.5 to 2.9; a miss then gives 1 day, streak 0
// and ease 2.7.
ReviewSchedule next_schedule(const ReviewSchedule& current, bool first_try, const QDate& today,
                             const QDateTime& now) {
    ReviewSchedule next = current;
    ++next.reviews;
    next.last_review = now;
    next.recent.append(first_try);
    while (next.recent.size() > SCHEDULE_RECENT_KEPT) {
        next.recent.removeFirst();
    }
    if (first_try) {
        ++next.streak;
        if (next.streak == 1) {
            next.interval_days = 1;
        } else if (next.streak == 2) {
            next.interval_days = 3;
        } else {
            // Uses the ease from before this review's increase: 3 days at 2.7 is 8.1, rounded to
            // 8. The +1 makes the interval grow even where the product would not, as with a loaded
            // entry of streak 2 and interval 0.
            next.interval_days =
                std::max(next.interval_days + 1, int(std::lround(next.interval_days * next.ease)));
        }
        next.ease = std::min(SCHEDULE_EASE_MAX, next.ease + 0.1);
    } else {
        // With the streak at 0, the next solve starts again at the 1 day step, though the lowered
        // ease carries over.
        next.streak = 0;
        ++next.lapses;
        next.interval_days = 1;
        next.ease = std::max(SCHEDULE_EASE_MIN, next.ease - 0.2);
    }
    next.due = today.addDays(next.interval_days);
    return next;
}

// The due day itself counts as due.
bool is_due(const ReviewSchedule& schedule, const QDate& today) {
    return !schedule.due.isValid() || schedule.due <= today;
}

bool is_learned(const ReviewSchedule& schedule) {
    const auto size = schedule.recent.size();
    return size >= 2 && schedule.recent[size - 1] && schedule.recent[size - 2];
}

ScheduleBook load_schedule(const QDateTime& now, const QString& base) {
    ScheduleBook book;
    book.clock = now;
    QFile file(puzzle_file(base, PUZZLE_SCHEDULE_FILE_NAME));
    if (!file.open(QIODevice::ReadOnly)) {
        return book;
    }
    const QByteArray bytes = file.readAll();
    // With exceptions turned off, broken JSON gives a discarded value that is not an object, so it
    // ends as an empty book, just like a file that cannot be opened.
    const Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!value.is_object()) {
        return book;
    }
    if (const auto positions = value.find("positions");
        positions != value.end() && positions->is_object()) {
        for (auto it = positions->begin(); it != positions->end(); ++it) {
            if (auto schedule = schedule_from_json(it.value())) {
                book.entries.insert(QString::fromStdString(it.key()), *schedule);
            }
        }
    }
    const QDateTime seen = QDateTime::fromString(text_of(value, "clock"), TIME_FORMAT);
    if (!seen.isValid() || seen <= now) {
        return book;
    }
    // The clock went back. Within the same day nothing moves; otherwise every date moves
    // back with it, so what was due in three days is still due in three days.
    const qint64 shift = seen.date().daysTo(now.date());
    // If the file saw day 10 and today is day 8, the shift is -2 and a due day of 12 becomes 10.
    // The book's clock stays at now, so once saved the same shift is not applied twice.
    if (shift < 0) {
        for (ReviewSchedule& schedule : book.entries) {
            if (schedule.due.isValid()) {
                schedule.due = schedule.due.addDays(shift);
            }
            if (schedule.last_review.isValid()) {
                schedule.last_review = schedule.last_review.addDays(shift);
            }
        }
        // Written at once, so that every later reading starts from the same moved dates.
        try {
            save_schedule(book, base);
        } catch (const PuzzleStoreError&) {
            // Reading never fails; the next write records the move instead.
        }
    } else {
        // Same day but an earlier hour: the later time is kept, so the stored clock does not run
        // backwards.
        book.clock = seen;
    }
    return book;
}

void save_schedule(const ScheduleBook& book, const QString& base) {
    Json positions = Json::object();
    for (auto it = book.entries.begin(); it != book.entries.end(); ++it) {
        positions[it.key().toStdString()] = schedule_to_json(it.value());
    }
    const Json value{{"clock", book.clock.toString(TIME_FORMAT).toStdString()},
                     {"positions", positions}};
    PuzzleStoreLock lock(base);
    write_puzzle_file(base, PUZZLE_SCHEDULE_FILE_NAME, dump_indented(value));
}

ReviewSchedule record_review(const QString& key, bool first_try, const QDateTime& now,
                             const QString& base) {
    // Held from load to save so that no other holder of the lock writes in between. save_schedule
    // takes the lock again inside, so this relies on PuzzleStoreLock allowing nested use.
    PuzzleStoreLock lock(base);
    ScheduleBook book = load_schedule(now, base);
    // An unknown key yields a default record, so a first review needs no special case. Day and
    // time come from the book's clock, which can be later than now.
    const ReviewSchedule next =
        next_schedule(book.entries.value(key), first_try, book.today(), book.clock);
    book.entries.insert(key, next);
    save_schedule(book, base);
    return next;
}

void forget_schedules(const QList<QString>& keys, const QString& base) {
    PuzzleStoreLock lock(base);
    ScheduleBook book = load_schedule(QDateTime::currentDateTime(), base);
    qsizetype removed = 0;
    for (const QString& key : keys) {
        // remove returns how many entries went, so unknown or repeated keys add 0 and a call that
        // drops nothing skips the save below.
        removed += book.entries.remove(key);
    }
    if (removed > 0) {
        save_schedule(book, base);
    }
}

} // namespace tarnwick
