/*
 * Checks that one data folder has one running instance, and that a later start passes its request
 * to the first and gives way. The first two tests hold both instances in this process and watch
 * the first one's signals. The last test starts the real program as separate processes under a
 * temporary home folder, then kills the first and takes its place.
 */
#include "core/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void a_second_start_asks_the_first_to_show_itself() {
        QTemporaryDir folder;
        SingleInstance first(folder.path());
        QVERIFY(first.claim());
        QSignalSpy asked(&first, &SingleInstance::activation_requested);

        SingleInstance second(folder.path());
        QVERIFY(!second.claim(3000));
        // QSignalSpy::wait() counts only signals sent after it starts, so the request must arrive
        // through the event loop here and not already inside claim().
        QVERIFY(asked.wait(3000));
        QCOMPARE(asked.size(), 1);

        // Another data folder is another window.
        QTemporaryDir other;
        SingleInstance elsewhere(other.path());
        QVERIFY(elsewhere.claim());
    }

    // `tarnwick FILE` while the window runs: the running one is asked to open the file.
    void a_second_start_hands_its_file_to_the_first() {
        QTemporaryDir folder;
        SingleInstance first(folder.path());
        QVERIFY(first.claim());
        QSignalSpy shown(&first, &SingleInstance::activation_requested);
        QSignalSpy opened(&first, &SingleInstance::open_requested);

        SingleInstance second(folder.path());
        const QString file = QStringLiteral("/tmp/партия 1.pgn");
        QVERIFY(!second.claim(3000, file));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 3000);
        QCOMPARE(opened.first().first().toString(), file);
        // Opening a file also brings the window forward, so one start gives both signals.
        QCOMPARE(shown.size(), 1);
    }

    // The real program: the second start ends at once, leaving the first running.
    void the_second_window_does_not_open() {
        QTemporaryDir home;
        // The program is expected beside the test binary.
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("tarnwick");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program);
        QVERIFY(first.waitForStarted());
        // The name is worked out from the data folder, so the probe below reaches the server of
        // the process started above.
        const QString name = SingleInstance::server_name(QDir(home.path()).filePath(".tarnwick"));
        // Without this wait the second start could run before the first has claimed the folder,
        // and would become the first itself.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&name] {
                QLocalSocket probe;
                probe.connectToServer(name);
                return probe.waitForConnected(100);
            }(),
            30000);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        // A window that died leaves its lock and socket behind; the next start takes over.
        first.kill();
        // Waits until the killed process is really gone, since a live one would still hold the
        // folder.
        first.waitForFinished();
        SingleInstance next(QDir(home.path()).filePath(".tarnwick"));
        QVERIFY(next.claim(500));
        QSignalSpy asked(&next, &SingleInstance::activation_requested);
        QProcess third;
        third.setProcessEnvironment(env);
        third.start(program);
        // waitForFinished() does not run this thread's event loop, so the third start has to end
        // before `next` reports the request in wait() below.
        QVERIFY(third.waitForFinished(15000));
        QCOMPARE(third.exitCode(), 0);
        QVERIFY(asked.wait(3000));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
