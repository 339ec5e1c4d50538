// The shipped artwork is the output of our generators under tools/: running them again
// must give the committed files byte for byte, so nobody edits one by hand and loses it
// the next time the generator runs.
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString tool(const QString& name) {
    return QDir(qEnvironmentVariable("TW_BINARY_DIR")).filePath(name);
}

QString asset(const QString& relative) {
    return QDir(tarnwick::test::source_dir()).filePath("assets/" + relative);
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a generator; an empty string on success, else what went wrong.
QString run(const QString& name, const QStringList& arguments) {
    if (!QFile::exists(tool(name))) {
        return name + " is not built (build all targets before the tests)";
    }
    QProcess process;
    process.start(tool(name), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return name + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
    }
    return {};
}

} // namespace

class TestArtwork : public QObject {
    Q_OBJECT
private slots:
    void drawn_icons_match_their_generator() {
        QTemporaryDir out;
        const QString error = run("draw_icons", {out.path()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList made = QDir(out.path()).entryList(QDir::Files);
        QCOMPARE(made.size(), 15);
        for (const QString& name : made) {
            QVERIFY2(read(QDir(out.path()).filePath(name)) == read(asset("icons/" + name)),
                     qPrintable(name));
        }
    }

    void application_icons_match_the_mark() {
        QTemporaryDir out;
        QVERIFY(QDir(out.path()).mkpath("icons"));
        QVERIFY(QFile::copy(asset("icons/app_icon.svg"), out.filePath("icons/app_icon.svg")));
        const QString error = run("make_app_icon", {out.path()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList files{"app.ico", "app.icns"};
        for (const QString& png : QDir(out.filePath("app_icons")).entryList(QDir::Files)) {
            files << "app_icons/" + png;
        }
        QCOMPARE(files.size(), 11);
        for (const QString& name : files) {
            QVERIFY2(read(out.filePath(name)) == read(asset(name)), qPrintable(name));
        }
    }

    void move_sounds_match_their_synthesiser() {
        QTemporaryDir out;
        const QString error = run("make_sounds", {out.path()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList made = QDir(out.path()).entryList(QDir::Files);
        QCOMPARE(made.size(), 7);
        for (const QString& name : made) {
            QVERIFY2(read(QDir(out.path()).filePath(name)) == read(asset("sounds/digital/" + name)),
                     qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(TestArtwork)
#include "test_artwork.moc"
