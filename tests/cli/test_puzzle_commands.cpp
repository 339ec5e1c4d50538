#include "support/environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

// Runs the real tarnwick-cli from the build folder with HOME pointing at `home`.
Run cli(const QString& home, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    process.setProcessEnvironment(env);
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath("tarnwick-cli"),
                  QStringList{"puzzles"} + args);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TestPuzzleCommands : public QObject {
    Q_OBJECT
private slots:
    void import_list_show() {
        QTemporaryDir home;
        QTemporaryDir sources;
        const QString csv = sources.filePath("week.csv");
        QFile file(csv);
        file.open(QIODevice::WriteOnly);
        file.write("PuzzleId,FEN,Moves,Rating,Themes\n");
        for (int i = 0; i < 201; ++i) {
            file.write("p" + QByteArray::number(i) +
                       ",6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1,g8h8 a1a8,900,mate\n");
        }
        file.close();

        const Run imported = cli(home.path(), {"import", csv, "--name", "Week 1"});
        QCOMPARE(imported.code, 0);
        const QStringList out = imported.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 1);
        const QString id = out.first().section(' ', 0, 0);
        QCOMPARE(out.first(), id + " 201");
        QVERIFY(imported.err.contains("200"));

        const Run listed = cli(home.path(), {"list"});
        QCOMPARE(listed.code, 0);
        QVERIFY(listed.out.startsWith("favorites 0 favorites.jsonl\n"));
        QVERIFY(listed.out.endsWith(id + " 201 Week 1\n"));

        const Run shown = cli(home.path(), {"show", id, "200"});
        QCOMPARE(shown.code, 0);
        QVERIFY(shown.out.endsWith('\n'));
        QCOMPARE(shown.out.count('\n'), 1);
        const QJsonObject record = QJsonDocument::fromJson(shown.out.toUtf8()).object();
        QCOMPARE(record.value("id").toString(), QString("p200"));
        QCOMPARE(record.value("rating").toInt(), 900);
        QCOMPARE(record.value("opponent_first").toBool(), true);
    }

    void failures_have_messages_and_exit_codes() {
        QTemporaryDir home;
        const Run unsupported = cli(home.path(), {"import", "/nonexistent/x.json"});
        QCOMPARE(unsupported.code, 1);
        QVERIFY(unsupported.err.contains("unsupported_format"));
        QVERIFY(unsupported.out.isEmpty());

        QCOMPARE(cli(home.path(), {"show", "nope", "0"}).code, 1);
        QCOMPARE(cli(home.path(), {"show", "favorites", "0"}).code, 1);
        QCOMPARE(cli(home.path(), {"show", "favorites"}).code, 2);
        QCOMPARE(cli(home.path(), {"import"}).code, 2);
        QCOMPARE(cli(home.path(), {"frobnicate"}).code, 2);
    }
};

QTEST_GUILESS_MAIN(TestPuzzleCommands)
#include "test_puzzle_commands.moc"
