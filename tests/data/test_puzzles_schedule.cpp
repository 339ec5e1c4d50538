#include "data/puzzles.h"
#include "data/puzzles_schedule.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tarnwick;

namespace {

QDateTime at(const QString& text) {
    return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
}

QDate day(const QString& text) {
    return QDate::fromString(text, "yyyy-MM-dd");
}

} // namespace

class TestPuzzlesSchedule : public QObject {
    Q_OBJECT
private slots:
    // First-try solves push the position out 1, 3, then interval x ease days; a miss brings
    // it back the next day and costs ease; learned needs the last two first-try solves.
    void next_schedule_steps_data() {
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<QList<int>>("intervals");
        QTest::addColumn<bool>("learned");
        QTest::newRow("three solves")
            << QList<bool>{true, true, true} << QList<int>{1, 3, 8} << true;
        QTest::newRow("miss then solves")
            << QList<bool>{false, true, true} << QList<int>{1, 1, 3} << true;
        QTest::newRow("solves then a miss")
            << QList<bool>{true, true, false} << QList<int>{1, 3, 1} << false;
        QTest::newRow("one solve is not learned") << QList<bool>{true} << QList<int>{1} << false;
    }
    void next_schedule_steps() {
        QFETCH(QList<bool>, results);
        QFETCH(QList<int>, intervals);
        QFETCH(bool, learned);
        ReviewSchedule schedule;
        QDate today = day("2026-12-01");
        for (qsizetype i = 0; i < results.size(); ++i) {
            schedule = next_schedule(schedule, results[i], today, QDateTime(today, QTime(9, 0)));
            QCOMPARE(schedule.interval_days, intervals[i]);
            QCOMPARE(schedule.due, today.addDays(intervals[i]));
            today = schedule.due;
        }
        QCOMPARE(is_learned(schedule), learned);
        QCOMPARE(schedule.reviews, int(results.size()));
        QCOMPARE(schedule.lapses, int(results.count(false)));
    }

    void ease_stays_in_bounds() {
        ReviewSchedule schedule;
        const QDate today = day("2026-12-01");
        for (int i = 0; i < 20; ++i) {
            schedule = next_schedule(schedule, false, today, QDateTime(today, QTime(9, 0)));
        }
        QCOMPARE(schedule.ease, SCHEDULE_EASE_MIN);
        for (int i = 0; i < 30; ++i) {
            schedule = next_schedule(schedule, true, today, QDateTime(today, QTime(9, 0)));
        }
        QCOMPARE(schedule.ease, SCHEDULE_EASE_MAX);
        QCOMPARE(schedule.recent.size(), SCHEDULE_RECENT_KEPT);
    }

    // The injected clock walks through the days: the position is due exactly on the days the
    // schedule names, and the record is read back from the file each time (a restart).
    void due_on_the_right_days_across_restarts() {
        test::TempHome home;
        const QString key = "mine-abc";
        QVERIFY(load_schedule(at("2026-12-01 20:00:00")).entries.isEmpty());

        record_review(key, true, at("2026-12-01 20:00:00"));
        const auto due_on = [&](const QString& when) {
            const ScheduleBook book = load_schedule(at(when));
            return is_due(book.entries.value(key), book.today());
        };
        QVERIFY(!due_on("2026-12-01 23:59:00"));
        QVERIFY(due_on("2026-12-02 00:01:00"));

        record_review(key, true, at("2026-12-02 08:00:00")); // -> 3 days
        QVERIFY(!due_on("2026-12-04 22:00:00"));
        QVERIFY(due_on("2026-12-05 07:00:00"));

        record_review(key, false, at("2026-12-05 07:00:00")); // a miss: tomorrow
        QVERIFY(!due_on("2026-12-05 23:00:00"));
        QVERIFY(due_on("2026-12-06 06:00:00"));
        const ReviewSchedule stored = load_schedule(at("2026-12-06 06:00:00")).entries.value(key);
        QCOMPARE(stored.lapses, 1);
        QCOMPARE(stored.reviews, 3);
        QCOMPARE(stored.recent, (QList<bool>{true, true, false}));
    }

    // Set back by ten days, the clock finds the position still three days away instead of
    // thirteen; set back within the day, nothing moves and the later time is kept.
    void clock_set_backwards() {
        test::TempHome home;
        const QString key = "mine-abc";
        record_review(key, true, at("2026-12-10 12:00:00"));
        record_review(key, true, at("2026-12-11 12:00:00")); // due 2026-12-14

        ScheduleBook back = load_schedule(at("2026-12-01 12:00:00"));
        QCOMPARE(back.entries.value(key).due, day("2026-12-04"));
        QVERIFY(!is_due(back.entries.value(key), back.today()));
        QVERIFY(
            is_due(load_schedule(at("2026-12-04 09:00:00")).entries.value(key), day("2026-12-04")));

        // A review made on the set-back clock keeps going from the new dates.
        const ReviewSchedule after = record_review(key, true, at("2026-12-04 09:00:00"));
        QCOMPARE(after.due, day("2026-12-12"));
        QCOMPARE(load_schedule(at("2026-12-04 10:00:00")).entries.value(key).due,
                 day("2026-12-12"));

        const ScheduleBook same_day = load_schedule(at("2026-12-04 08:00:00"));
        QCOMPARE(same_day.clock, at("2026-12-04 09:00:00"));
        QCOMPARE(same_day.entries.value(key).due, day("2026-12-12"));
    }

    void damaged_file_reads_as_empty_and_is_replaced() {
        test::TempHome home;
        QDir().mkpath(puzzle_dir());
        QFile file(QDir(puzzle_dir()).filePath(PUZZLE_SCHEDULE_FILE_NAME));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"positions\": {\"a\": {\"ease\": \"x\", \"due\": 5}, \"b\": 3");
        file.close();
        QVERIFY(load_schedule(at("2026-12-01 12:00:00")).entries.isEmpty());
        record_review("c", true, at("2026-12-01 12:00:00"));
        const ScheduleBook book = load_schedule(at("2026-12-01 12:00:00"));
        QCOMPARE(book.entries.keys(), QList<QString>{"c"});

        // Wrong types inside an entry take their defaults instead of dropping it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "{\"positions\": {\"a\": {\"ease\": \"x\", \"due\": 5, \"recent\": [1, true]}}}");
        file.close();
        const ReviewSchedule a = load_schedule(at("2026-12-01 12:00:00")).entries.value("a");
        QCOMPARE(a.ease, SCHEDULE_EASE_START);
        QVERIFY(!a.due.isValid());
        QCOMPARE(a.recent, QList<bool>{true});
    }

    void forget_drops_only_the_named_keys() {
        test::TempHome home;
        record_review("a", true, at("2026-12-01 12:00:00"));
        record_review("b", false, at("2026-12-01 12:00:00"));
        forget_schedules({"a", "zzz"});
        QCOMPARE(load_schedule(at("2026-12-01 12:00:00")).entries.keys(), QList<QString>{"b"});
    }
};

QTEST_GUILESS_MAIN(TestPuzzlesSchedule)
#include "test_puzzles_schedule.moc"
