// The commands that need only Qt Core start without the libraries of pictures, networks or
// the secret store: the real program is held at the opening of its input file (a FIFO) and
// what it has mapped is read from /proc.

#include "support/environment.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString binary(const QString& name) {
    const QByteArray bin_dir = qgetenv("TW_BINARY_DIR");
    return (bin_dir.isEmpty() ? tarnwick::test::source_dir() + "/build" : QString(bin_dir)) + "/" +
           name;
}

// Libraries that only pictures, networks and the secret store bring in.
const QStringList UNWANTED{"libQt6Gui", "libQt6Network", "libqt6keychain", "libQt6DBus", "libGL",
                           "libEGL",    "libX11",        "libxcb",         "libgssapi",  "libkrb5"};

QStringList mapped_libraries(qint64 pid) {
    QFile maps(QString("/proc/%1/maps").arg(pid));
    QStringList found;
    if (!maps.open(QIODevice::ReadOnly)) {
        return found;
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash >= 0 && line.contains(".so")) {
            const QString name = QString::fromUtf8(line.mid(slash + 1));
            if (!found.contains(name)) {
                found.append(name);
            }
        }
    }
    return found;
}

} // namespace

class TestCliLibraries : public QObject {
    Q_OBJECT

private slots:
    void core_commands_map_no_gui_network_or_keychain_data() {
        QTest::addColumn<QStringList>("args"); // "FIFO" stands for the input file
        QTest::newRow("fen") << QStringList{"fen", "FIFO"};
        QTest::newRow("book") << QStringList{
            "book", "FIFO", "--fen", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"};
        QTest::newRow("review") << QStringList{"review", "FIFO", "--depth", "4"};
        QTest::newRow("puzzles") << QStringList{"puzzles", "import", "FIFO"};
        QTest::newRow("library") << QStringList{"library", "import", "FIFO"};
        // A screenshot's PNG is read without the helper (any other picture goes to it).
        QTest::newRow("recognize") << QStringList{"recognize", "FIFO"};
    }
    void core_commands_map_no_gui_network_or_keychain() {
        QFETCH(QStringList, args);
        QTemporaryDir home;
        const QString fifo = home.filePath("input.pgn");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        args.replaceInStrings(QRegularExpression("^FIFO$"), fifo);

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        process.setProcessEnvironment(environment);
        process.start(binary("tarnwick-cli"), args);
        QVERIFY(process.waitForStarted());
        // A writer's open succeeds once the program opens its input: it is in main by then,
        // with every library it starts with mapped.
        int writer = -1;
        for (int i = 0; i < 1000 && writer < 0; ++i) {
            writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer < 0) {
                QCOMPARE(errno, ENXIO);
                QTest::qWait(10);
            }
        }
        QVERIFY2(writer >= 0, "the program never opened its input");
        const QStringList libraries = mapped_libraries(process.processId());
        ::close(writer);
        process.waitForFinished(30000);

        QVERIFY2(libraries.filter("libQt6Core").size() == 1, qPrintable(libraries.join(' ')));
        for (const QString& unwanted : UNWANTED) {
            QVERIFY2(libraries.filter(unwanted).isEmpty(),
                     qPrintable(unwanted + " in " + libraries.join(' ')));
        }
    }

    // The other commands still answer through the same command, and --help lists them.
    void helper_commands_answer_through_tarnwick_cli() {
        QProcess help;
        help.start(binary("tarnwick-cli"), {"--help"});
        QVERIFY(help.waitForFinished(30000));
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        for (const char* name :
             {"recognize IMAGE", "check-update", "download-update", "fen FILE"}) {
            QVERIFY2(text.contains(name), name);
        }

        QTemporaryDir home;
        QFile junk(home.filePath("not-a-picture.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("plain text");
        junk.close();
        QProcess recognize;
        recognize.start(binary("tarnwick-cli"), {"recognize", junk.fileName()});
        QVERIFY(recognize.waitForFinished(30000));
        QCOMPARE(recognize.exitCode(), 1);
        const QString error = QString::fromUtf8(recognize.readAllStandardError());
        QVERIFY2(error.startsWith("tarnwick-cli: image_"), qPrintable(error));

        QProcess download;
        download.start(binary("tarnwick-cli"), {"download-update"});
        QVERIFY(download.waitForFinished(30000));
        QCOMPARE(download.exitCode(), 2);
        QVERIFY(!QString::fromUtf8(download.readAllStandardError()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliLibraries)
#include "test_cli_libraries.moc"
