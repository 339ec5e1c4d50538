/*
 * Checks how a playing strength chosen by the user becomes engine options and a node budget, and
 * how ratings and time controls are looked up. play_engine_settings works in two ranges: below the
 * engine's lowest UCI_Elo it sets a skill level, and from there up it limits the engine by rating.
 * The expected node counts pin the curves in both ranges, so changing either one fails several
 * rows.
 */
#include "app/play_strength.h"

#include <QTest>
#include <optional>

using namespace tarnwick;

// Lets QTest store and fetch an optional int as a data column.
Q_DECLARE_METATYPE(std::optional<int>)

class TestPlayStrength : public QObject {
    Q_OBJECT
private slots:
    void engine_settings_data() {
        QTest::addColumn<double>("rating");
        QTest::addColumn<std::optional<int>>("floor");
        QTest::addColumn<bool>("supports_elo");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<qint64>("nodes");
        const std::optional<int> f1320 = 1320;
        const auto skill = [](int level) { return QVariantMap{{"Skill Level", level}}; };
        const auto elo = [](int rating) {
            return QVariantMap{{"UCI_LimitStrength", true}, {"UCI_Elo", rating}};
        };
        // Below the floor, the position between 100 and the floor sets both values: the level is
        // ten times that share, rounded, and nodes grow by equal factors from 16 to 32768. For 600
        // the share is 500 / 1220 = 0.41, giving level 4 and 16 * 2048^0.41, about 364.
        QTest::newRow("100") << 100.0 << f1320 << true << skill(0) << qint64(16);
        QTest::newRow("600") << 600.0 << f1320 << true << skill(4) << qint64(364);
        QTest::newRow("1000") << 1000.0 << f1320 << true << skill(7) << qint64(4435);
        QTest::newRow("1300") << 1300.0 << f1320 << true << skill(10) << qint64(28918);
        // From the floor up, nodes rise in a straight line from 32768 to 1000000 at rating 3000.
        // For 1500 that is 32768 + 180 / 1680 * 967232 = 136400.
        QTest::newRow("1320") << 1320.0 << f1320 << true << elo(1320) << qint64(32768);
        QTest::newRow("1500") << 1500.0 << f1320 << true << elo(1500) << qint64(136400);
        QTest::newRow("2000") << 2000.0 << f1320 << true << elo(2000) << qint64(424267);
        QTest::newRow("3000") << 3000.0 << f1320 << true << elo(3000) << qint64(1000000);
        QTest::newRow("absent floor means 1320")
            << 1500.0 << std::optional<int>() << true << elo(1500) << qint64(136400);
        // Without UCI_Elo the skill range stretches up to 3000, so 1500 is only 1400 / 2900 of the
        // way: level 5 and 635 nodes.
        QTest::newRow("no UCI_Elo, 1500") << 1500.0 << f1320 << false << skill(5) << qint64(635);
        QTest::newRow("no UCI_Elo, 3000") << 3000.0 << f1320 << false << skill(10) << qint64(32768);
        // Floor and top coincide here, so the upper range has no width. The result is the starting
        // budget of 32768, with no division by zero.
        QTest::newRow("floor 3000, at the top")
            << 3000.0 << std::optional<int>(3000) << true << elo(3000) << qint64(32768);
        QTest::newRow("floor 3000, just below")
            << 2950.0 << std::optional<int>(3000) << true << skill(10) << qint64(28731);
        QTest::newRow("floor 0 is raised to 100")
            << 100.0 << std::optional<int>(0) << true << elo(100) << qint64(32768);
        QTest::newRow("rating above range is clamped")
            << 5000.0 << f1320 << true << elo(3000) << qint64(1000000);
        // The fraction is dropped before the nodes are worked out as well; keeping the 0.9 would
        // add about 518 to them.
        QTest::newRow("fraction cut off") << 1320.9 << f1320 << true << elo(1320) << qint64(32768);
    }
    void engine_settings() {
        QFETCH(double, rating);
        QFETCH(std::optional<int>, floor);
        QFETCH(bool, supports_elo);
        QFETCH(QVariantMap, options);
        QFETCH(qint64, nodes);
        const PlayEngineSettings settings = play_engine_settings(rating, floor, supports_elo);
        QCOMPARE(settings.options, options);
        QCOMPARE(settings.nodes, nodes);
    }

    // Debian's Stockfish declares UCI_Elo from 1350 to 2850; a value above the top is refused,
    // and the engine would then play at its 1350 default.
    void engine_settings_stay_under_the_ceiling_data() {
        QTest::addColumn<double>("rating");
        QTest::addColumn<std::optional<int>>("ceiling");
        QTest::addColumn<int>("elo");
        QTest::addColumn<qint64>("nodes");
        const std::optional<int> c2850 = 2850;
        QTest::newRow("3000") << 3000.0 << c2850 << 2850 << qint64(1000000);
        // The ceiling caps UCI_Elo only. Nodes still follow the requested rating, 32768 + 1550 /
        // 1650 * 967232 = 941380, so 2900 and 2850 differ in budget though both send 2850.
        QTest::newRow("2900") << 2900.0 << c2850 << 2850 << qint64(941380);
        QTest::newRow("at the ceiling") << 2850.0 << c2850 << 2850 << qint64(912070);
        QTest::newRow("below it") << 2000.0 << c2850 << 2000 << qint64(413799);
        QTest::newRow("no ceiling declared")
            << 3000.0 << std::optional<int>() << 3000 << qint64(1000000);
        // When the two bounds contradict each other the floor wins, giving 1350 rather than 1000.
        QTest::newRow("ceiling under the floor")
            << 3000.0 << std::optional<int>(1000) << 1350 << qint64(1000000);
    }
    void engine_settings_stay_under_the_ceiling() {
        QFETCH(double, rating);
        QFETCH(std::optional<int>, ceiling);
        QFETCH(int, elo);
        QFETCH(qint64, nodes);
        const PlayEngineSettings settings = play_engine_settings(rating, 1350, true, ceiling);
        QCOMPARE(settings.options.value("UCI_Elo").toInt(), elo);
        QCOMPARE(settings.options.value("UCI_LimitStrength").toBool(), true);
        QCOMPARE(settings.nodes, nodes);
    }

    void rating_tier_data() {
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("tier");
        // A rating midway between two tiers goes to the lower one, and a single point more moves
        // it up, as the next row shows.
        QTest::newRow("800 ties, earlier wins") << 800.0 << "beginner";
        QTest::newRow("801") << 801.0 << "easy";
        QTest::newRow("1250 ties") << 1250.0 << "easy";
        QTest::newRow("1800 ties") << 1800.0 << "medium";
        QTest::newRow("2450 ties") << 2450.0 << "hard";
        // Ratings outside the playable range are accepted and land in the first or last tier.
        QTest::newRow("below range") << -40.0 << "beginner";
        QTest::newRow("above range") << 9000.0 << "master";
    }
    void rating_tier() {
        QFETCH(double, rating);
        QFETCH(QString, tier);
        QCOMPARE(play_rating_tier(rating), tier);
    }

    void clamp_data() {
        QTest::addColumn<double>("rating");
        QTest::addColumn<int>("clamped");
        QTest::newRow("below") << 50.0 << 100;
        QTest::newRow("above") << 3500.0 << 3000;
        // The fraction is cut, not rounded: 1499.99 stays below 1500.
        QTest::newRow("fraction cut") << 1499.99 << 1499;
        QTest::newRow("inside") << 1234.0 << 1234;
    }
    void clamp() {
        QFETCH(double, rating);
        QFETCH(int, clamped);
        QCOMPARE(clamp_play_rating(rating), clamped);
    }

    void time_controls() {
        QCOMPARE(QString(PLAY_TIME_CONTROLS.front().id), QString(DEFAULT_PLAY_TIME));
        // The default control has no base time, so callers must test base before reading it.
        QVERIFY(!PLAY_TIME_CONTROLS.front().base.has_value());
        const PlayTimeControl& blitz = play_time_control("blitz_3_2");
        QCOMPARE(*blitz.base, 180);
        QCOMPARE(blitz.increment, 2);
        // An unknown id gives the unlimited control instead of failing, so a caller gets a usable
        // reference either way.
        QCOMPARE(QString(play_time_control("no_such").id), QStringLiteral("unlimited"));
    }
};

QTEST_GUILESS_MAIN(TestPlayStrength)
#include "test_play_strength.moc"
