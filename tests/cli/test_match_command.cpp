/*
 * Checks engine matches at two levels: the Elo arithmetic of play::MatchScore is called directly,
 * and the match subcommand runs as a child process. The refusal tests end at argument checking,
 * while the last test plays two short games and so needs the engine at the path that match() sets.
 * Its result varies from run to run, so it checks the shape and the totals of the report, not who
 * won.
 */
#include "core/play/engine_match.h"
#include "support/environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace tarnwick;

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run match(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("STOCKFISH_PATH", "/usr/games/stockfish");
    process.setProcessEnvironment(env);
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath("tarnwick-cli"),
                  QStringList{"match"} + args);
    // Waits at most 180000 ms, three minutes, and returns as soon as the child ends.
    process.waitForFinished(180000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TestMatchCommand : public QObject {
    Q_OBJECT
    test::TempHome home_;

private slots:
    // Qt Test calls the slot with the _data suffix first, then runs the slot of the same name once
    // per row; the column names have to match the QFETCH names there.
    void elo_follows_the_score_data() {
        QTest::addColumn<int>("wins");
        QTest::addColumn<int>("draws");
        QTest::addColumn<int>("losses");
        QTest::addColumn<double>("elo");
        QTest::newRow("even") << 10 << 0 << 10 << 0.0;
        // 15 of 20 points is a score of 0.75, and 400 * log10(0.75 / 0.25) is about 190.85, within
        // the 0.1 allowed below.
        QTest::newRow("three quarters") << 15 << 0 << 5 << 190.8;
        QTest::newRow("draws count half") << 5 << 10 << 5 << 0.0;
        // 2 wins and 6 draws make 2 + 3 = 5 points of 20, a score of 0.25, which mirrors the row
        // of three quarters.
        QTest::newRow("a quarter") << 2 << 6 << 12 << -190.8;
    }

    void elo_follows_the_score() {
        QFETCH(int, wins);
        QFETCH(int, draws);
        QFETCH(int, losses);
        QFETCH(double, elo);
        const play::MatchScore score{wins, draws, losses};
        // Dereferencing needs a finite difference, so a row in which one side takes every point
        // does not belong in this table.
        QVERIFY(qAbs(*score.elo() - elo) < 0.1);
        QVERIFY(*score.elo_low() < *score.elo() && *score.elo() < *score.elo_high());
        // More games of the same score narrow the interval.
        const play::MatchScore more{wins * 4, draws * 4, losses * 4};
        // Multiplying all three counts by 4 keeps the score, as 15-0-5 becomes 60-0-20 and stays
        // at 0.75, so the sample size is what differs.
        QVERIFY(*more.elo_high() - *more.elo_low() < *score.elo_high() - *score.elo_low());
    }

    void a_clean_sweep_has_no_finite_difference() {
        const play::MatchScore sweep{6, 0, 0};
        QVERIFY(!sweep.elo());
        QVERIFY(sweep.elo_low().has_value()); // the interval's low end is still a number
        QVERIFY(!sweep.elo_high());
    }

    void bad_usage_is_refused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("one side") << QStringList{"--rating", "800", "--games", "2"}
                                  << "give --rating A and then --rating B or --engine-elo E";
        QTest::newRow("no games") << QStringList{"--rating", "800", "--rating", "1200"}
                                  << "--games N is required";
        // 50 lies below the lower bound of 100, while the second rating and the game count are
        // valid, so the message can be traced to the first value.
        QTest::newRow("rating out of range")
            << QStringList{"--rating", "50", "--rating", "1200", "--games", "2"}
            << "--rating takes a whole number from 100 to 3000";
        QTest::newRow("bad clock")
            << QStringList{"--rating", "800", "--rating", "1200", "--games", "2", "--tc", "5+x"}
            << "--tc takes SECONDS+INCREMENT";
    }

    void bad_usage_is_refused() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run run = match(args);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // A refused command keeps standard output empty, so a script reading the result never
        // mistakes a message for a report.
        QVERIFY(run.out.isEmpty());
    }

    // Two real games from a shipped line, colours swapped, on real clocks.
    void a_two_game_match_runs_end_to_end() {
        const Run run = match({"--rating", "400", "--engine-elo", "1350", "--games", "2", "--tc",
                               "4+0.05", "--openings", "--jobs", "2"});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains("level 400 vs UCI_Elo 1350, 2 games at 4+0.05, shipped "
                                  "openings"),
                 qPrintable(run.out));
        // The raw string keeps the backslashes; the three groups capture wins, draws and losses in
        // that order.
        const QRegularExpression score(R"(score (\d+)-(\d+)-(\d+) \(wins-draws-losses)");
        const auto found = score.match(run.out);
        QVERIFY2(found.hasMatch(), qPrintable(run.out));
        // Either side may win, but the three counts have to add up to the 2 games asked for.
        QCOMPARE(found.captured(1).toInt() + found.captured(2).toInt() + found.captured(3).toInt(),
                 2);
        QVERIFY(run.out.contains("Elo difference"));
        QVERIFY(run.out.contains("95 % interval"));
        // One game with each colour.
        QVERIFY(run.err.contains("level 400 - UCI_Elo 1350"));
        QVERIFY(run.err.contains("UCI_Elo 1350 - level 400"));
    }
};

QTEST_GUILESS_MAIN(TestMatchCommand)
#include "test_match_command.moc"
