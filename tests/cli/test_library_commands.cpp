/*
 * Drives the built tarnwick-cli through its library subcommands, each call a process of its own
 * with HOME set to one temporary folder, so a later call sees what an earlier one stored there.
 * The single test is a chain: the first import fills and reviews the library, and the list, show,
 * stats and export calls after it check counts that follow from that import. Reordering the steps
 * or changing the fixture therefore breaks the numbers further down.
 */
#include "support/environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run cli(const QString& home, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME is replaced in a copy of the system environment, so the child keeps variables such as
    // PATH while the test process itself is untouched.
    env.insert("HOME", home);
    process.setProcessEnvironment(env);
    // The binary is looked up beside the test executable, so both have to be built into the same
    // folder.
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath("tarnwick-cli"),
                  QStringList{"library"} + args);
    process.waitForFinished(240000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QJsonDocument json_of(const Run& run) {
    // Text that is not valid JSON gives a null document, whose array() and object() are empty, so
    // the size checks of the caller fail rather than crash.
    return QJsonDocument::fromJson(run.out.toUtf8());
}

} // namespace

class TestLibraryCommands : public QObject {
    Q_OBJECT
private slots:
    void import_review_list_show_stats_export() {
        QTemporaryDir home;
        const QString season = tarnwick::test::fixture("library/season.pgn");
        const Run imported = cli(home.path(), {"import", season, "--review", "--depth", "6",
                                               "--engines", "2", "--player", "Alice"});
        QCOMPARE(imported.code, 0);
        // Of the 4 games read, 3 are new and 1 is left out; the counts of 3 further down rest on
        // this split.
        QVERIFY2(imported.out.startsWith("read 4 games: 3 new, 0 already stored, 1 left out"),
                 qPrintable(imported.out));
        QVERIFY(imported.err.contains("game 4: "));
        QVERIFY(imported.err.contains("reviewed 3 games"));

        // The same file a second time must add nothing, since the 3 games are recognised as
        // stored.
        const Run again = cli(home.path(), {"import", season});
        QVERIFY(again.out.startsWith("read 4 games: 0 new, 3 already stored"));

        const Run listed = cli(home.path(), {"list", "--json"});
        QCOMPARE(listed.code, 0);
        const QJsonArray rows = json_of(listed).array();
        QCOMPARE(rows.size(), 3);
        for (const QJsonValue& row : rows) {
            // A JSON number here, rather than null or an absent key, shows that the review reached
            // the stored game.
            QVERIFY(row.toObject().value("accuracy").isDouble());
            QVERIFY(!row.toObject().value("player_side").toString().isEmpty());
        }
        const QString id = QString::number(rows.first().toObject().value("id").toInteger());

        const Run shown = cli(home.path(), {"show", id, "--json"});
        QCOMPARE(shown.code, 0);
        const QJsonObject game = json_of(shown).object();
        QCOMPARE(game.value("reviews").toArray().size(), 1);
        QCOMPARE(game.value("reviews").toArray().first().toObject().value("depth").toInt(), 6);
        // The moves are one string with single spaces, so "e4 e5 Nf3" splits into three parts and
        // calls for three plies.
        QCOMPARE(game.value("plies").toArray().size(),
                 game.value("moves").toString().split(' ').size());
        QCOMPARE(cli(home.path(), {"show", "999", "--json"}).code, 1);

        const Run stats = cli(home.path(), {"stats", "--json"});
        QCOMPARE(stats.code, 0);
        const QJsonObject figures = json_of(stats).object();
        QCOMPARE(figures.value("games").toInt(), 3);
        // No game of the fixture reaches an endgame.
        const QJsonArray phases = figures.value("phases").toArray();
        // A failed QCOMPARE leaves the test, so the two index accesses below are not reached with
        // a shorter array.
        QCOMPARE(phases.size(), 2);
        QCOMPARE(phases[0].toObject().value("key").toString(), QString("opening"));
        QCOMPARE(phases[1].toObject().value("key").toString(), QString("middlegame"));
        QCOMPARE(figures.value("trend").toArray().size(), 3);

        const QString out = QDir(home.path()).filePath("out.pgn");
        QCOMPARE(cli(home.path(), {"export", "--annotated", out}).code, 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Each exported game has one Event tag, so counting the tag's opening text counts the
        // games.
        QCOMPARE(text.count("[Event "), 3);
        QCOMPARE(text.count("[WhiteAccuracy "), 3);

        // Usage errors, here an unknown subcommand and an option that list does not take, exit
        // with 2, where the unknown game id above gave 1.
        QCOMPARE(cli(home.path(), {"frobnicate"}).code, 2);
        QCOMPARE(cli(home.path(), {"list", "--depth", "3"}).code, 2);
    }
};

QTEST_GUILESS_MAIN(TestLibraryCommands)
#include "test_library_commands.moc"
