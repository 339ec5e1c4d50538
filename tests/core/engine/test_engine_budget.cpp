/*
 * Checks the arithmetic that decides how many engines an analysis starts and how much hash memory
 * each gets. The engine count comes from the setting and the cores, while the hash size and the
 * number of engines that fit come from free memory, of which a quarter may be used. One test joins
 * the last two functions, feeding the fitting count back into the hash calculation.
 */
#include "core/engine/engine_budget.h"

#include <QTest>

using namespace tarnwick::engine;

class TestEngineBudget : public QObject {
    Q_OBJECT
private slots:
    void engine_count_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("engines");
        QTest::newRow("automatic on 2 cores") << 0 << 2 << 2;
        QTest::newRow("automatic on 8 cores") << 0 << 8 << 8;
        QTest::newRow("set to 3") << 3 << 8 << 3;
        // A setting above zero is taken as it is, even beyond the core count; zero means one
        // engine per core.
        QTest::newRow("set above the cores") << 4 << 2 << 4;
        // An unknown core count still has to give one engine, never zero or a negative number.
        QTest::newRow("cores unknown") << 0 << -1 << 1;
    }
    void engine_count() {
        QFETCH(int, setting);
        QFETCH(int, cores);
        QTEST(analysis_engine_count(setting, cores), "engines");
    }

    void hash_size_data() {
        QTest::addColumn<int>("engines");
        QTest::addColumn<qint64>("free_mb"); // -1: unknown
        QTest::addColumn<int>("hash_mb");
        QTest::newRow("plenty") << 8 << qint64(16000) << 64;
        // A quarter of 512 is 128, and split among 4 engines that is 32 each. In the row above,
        // 16000 would allow 500 each but is capped at 64.
        QTest::newRow("a quarter shared") << 4 << qint64(512) << 32;
        QTest::newRow("little memory") << 2 << qint64(40) << 5;
        // A quarter of 3 rounds down to 0, so the result is raised to 1.
        QTest::newRow("almost none") << 2 << qint64(3) << 1;
        QTest::newRow("unknown") << 2 << qint64(-1) << 64;
    }
    void hash_size() {
        QFETCH(int, engines);
        QFETCH(qint64, free_mb);
        const std::optional<qint64> free = free_mb < 0 ? std::nullopt : std::optional(free_mb);
        QTEST(analysis_hash_mb(engines, free), "hash_mb");
    }

    void engines_in_memory_data() {
        QTest::addColumn<int>("engines");
        QTest::addColumn<qint64>("free_mb"); // -1: unknown
        QTest::addColumn<int>("fitting");
        QTest::newRow("plenty") << 14 << qint64(16000) << 14;
        // A quarter of 1024 is 256, which holds four hashes of 64, so 14 engines are cut to 4.
        QTest::newRow("a quarter holds four hashes") << 14 << qint64(1024) << 4;
        QTest::newRow("not even one full hash") << 8 << qint64(100) << 1;
        QTest::newRow("unknown") << 6 << qint64(-1) << 6;
    }
    // Whatever the memory, the engines that run keep the full hash, so the records do not
    // change with it (down to a machine that cannot hold one full hash at all).
    void engines_in_memory() {
        QFETCH(int, engines);
        QFETCH(qint64, free_mb);
        const std::optional<qint64> free = free_mb < 0 ? std::nullopt : std::optional(free_mb);
        const int fitting = analysis_engines_in_memory(engines, free);
        QTEST(fitting, "fitting");
        // With 100 MB free the quarter is 25, too small for one full hash. One engine still runs
        // there, but with a smaller hash, so the equality would not hold.
        if (!free || *free / 4 >= ANALYSIS_HASH_MB) {
            QCOMPARE(analysis_hash_mb(fitting, free), ANALYSIS_HASH_MB);
        }
    }

    void free_memory_is_known_here() {
        const std::optional<qint64> free = free_memory_mb();
        QVERIFY(free.has_value());
        QVERIFY(*free > 0);
    }
};

QTEST_GUILESS_MAIN(TestEngineBudget)
#include "test_engine_budget.moc"
