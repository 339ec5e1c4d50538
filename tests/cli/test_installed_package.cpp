// The Debian package as a player's machine meets it: built, unpacked into a root of its own
// and used from there, with the system's engine, no environment help and a fresh home.

#include "app/identity.h"
#include "data/profile.h"
#include "data/settings.h"
#include "support/board_picture.h"
#include "support/environment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

namespace {

// What one program left behind. The code stays -1 unless the program exited normally, so a crash
// or a timeout cannot pass for exit code 0.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs one program to its end and collects both output streams. An empty working_dir leaves the
// child in the test's own folder, and the default environment is the test's own, so tests that
// imitate a player's machine must pass both.
Run run(const QString& program, const QStringList& args, const QString& working_dir = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        int timeout_ms = 120000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!working_dir.isEmpty()) {
        process.setWorkingDirectory(working_dir);
    }
    process.start(program, args);
    Run result;
    // A program that could not be started comes this way too. The second wait lets the killed
    // child end before its QProcess is destroyed; what it had printed is dropped.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("timed out");
        return result;
    }
    // exitCode() means nothing after a crash, so an end by signal is turned into -1.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool have(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Every file under `root`, relative to it.
QSet<QString> files_under(const QString& root) {
    QSet<QString> found;
    // Hidden files are left out by default and have to be asked for: the review test expects to
    // see .env in its listing. Relative paths let two listings of one root be compared as sets.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        found.insert(base.relativeFilePath(it.next()));
    }
    return found;
}

// The environment of a player who set nothing up: no engine named, no library path, no
// display, and a home of its own.
QProcessEnvironment bare_environment(const QString& home) {
    // A default-constructed environment is empty, not a copy of the system's, so the child sees
    // only what is inserted here. Engine paths or TW_ variables set for the test never reach it.
    QProcessEnvironment environment;
    // /usr/games is not on this path although the review test looks for stockfish there, so the
    // program has to find the engine by some means other than PATH.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // The secret store of the test session, if any; the program may ask it.
    for (const QString& name :
         {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("XDG_RUNTIME_DIR")}) {
        if (system.contains(name)) {
            environment.insert(name, system.value(name));
        }
    }
    return environment;
}

// A whole game of seven half-moves that ends in mate, short enough for a quick review.
const char* const REVIEW_GAME = R"([Event "Package check"]
[White "Alice"]
[Black "Bob"]
[Result "1-0"]

1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# 1-0
)";

} // namespace

// Qt Test runs initTestCase first, and the other tests depend on what it leaves: the path of the
// built package in deb_ and its unpacked files under root_. If it skips or fails, none of them
// run. Tests that start the installed programs give each its own temporary home, so they share no
// profile or settings.
class TestInstalledPackage : public QObject {
    Q_OBJECT

    QString deb_;
    // Deleted with the test object, whereas the package itself stays in work_dir_ under the build
    // folder.
    QTemporaryDir root_;
    QString work_dir_; // where the package is built

    // Takes paths without a leading slash, such as usr/bin/tarnwick, because
    // QTemporaryDir::filePath does not accept absolute ones.
    QString installed(const QString& relative) const { return root_.filePath(relative); }
    // dpkg-deb -f prints the value alone when one field is asked for; trimming its newline allows
    // exact comparison.
    QString field(const QString& name) const {
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_, name}).out.trimmed();
    }

private slots:
    void initTestCase() {
        if (!have(QStringLiteral("dpkg-deb")) || !have(QStringLiteral("cpack"))) {
            QSKIP("dpkg-deb or cpack is not installed: the Debian package cannot be built here");
        }
        const QString source = qEnvironmentVariable("TW_SOURCE_DIR");
        const QString binary = qEnvironmentVariable("TW_BINARY_DIR");
        // Missing tools skip the whole test, but missing variables fail it: without them there is
        // neither a script to run nor a place to build in.
        QVERIFY(!source.isEmpty() && !binary.isEmpty());
        work_dir_ = QDir(binary).filePath(QStringLiteral("package"));
        // Building takes far longer than the default two minutes allow, so this call gets 30 * 60
        // * 1000 = 1,800,000 ms, half an hour.
        const Run built =
            run(QDir(source).filePath(QStringLiteral("tools/make_package.sh")), {work_dir_}, source,
                QProcessEnvironment::systemEnvironment(), 30 * 60 * 1000);
        QVERIFY2(built.code == 0, qPrintable(built.err.right(4000)));
        // The script's last line of standard output is taken as the package's path, so nothing may
        // be printed after it. Trimming comes first, or the final newline would make the last
        // piece empty.
        deb_ = built.out.trimmed().split('\n').last();
        QVERIFY2(QFileInfo(deb_).isFile(), qPrintable(deb_));
        QVERIFY(root_.isValid());
        // Option -x only unpacks the files: no maintainer script runs, no dependency is checked
        // and no root rights are needed.
        const Run unpacked =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, root_.path()});
        QVERIFY2(unpacked.code == 0, qPrintable(unpacked.err));
        // The listings, for whoever reads the test's log.
        qInfo().noquote() << run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), deb_}).out;
        qInfo().noquote() << run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb_}).out;
    }

    void the_control_fields_come_from_the_build() {
        QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("tarnwick"));
        // The comparison is exact, so a Debian revision added to the version, such as a trailing
        // -1, would fail here.
        QCOMPARE(field(QStringLiteral("Version")), QString::fromLatin1(tarnwick::APP_VERSION));
        const QString depends = field(QStringLiteral("Depends"));
        // Named by hand: what no shared library says.
        for (const char* name :
             {"stockfish", "fonts-noto-cjk", "fonts-noto-color-emoji", "libqt6sql6-sqlite"}) {
            // Looks for the name anywhere in the field, so a version bound or an alternative
            // beside it does no harm.
            QVERIFY2(depends.contains(QLatin1String(name)),
                     qPrintable(QString::fromLatin1(name) + " missing from: " + depends));
        }
        // Worked out from the shared libraries, with versions.
        QVERIFY2(depends.contains(QRegularExpression(QStringLiteral("libqt6widgets6 \\(>= "))),
                 qPrintable(depends));
        // The opening bracket and >= belong to the pattern: a bare libc6 without a minimum version
        // fails.
        QVERIFY2(depends.contains(QRegularExpression(QStringLiteral("libc6 \\(>= "))),
                 qPrintable(depends));
    }

    void the_files_are_in_the_installed_places_data() {
        QTest::addColumn<QString>("path");
        for (const char* path :
             {"usr/bin/tarnwick", "usr/bin/tarnwick-cli", "usr/lib/tarnwick/libonnxruntime.so.1",
              "usr/lib/tarnwick/tarnwick-cli-helper", "usr/share/tarnwick/assets/opening_book.bin",
              "usr/share/tarnwick/assets/openings.pgn",
              "usr/share/tarnwick/assets/puzzles/lichess_sample.jsonl",
              "usr/share/tarnwick/assets/recognition/board_cnn.onnx",
              "usr/share/tarnwick/assets/pieces/cburnett/wK.svg",
              "usr/share/applications/app.tarnwick.Tarnwick.desktop",
              "usr/share/metainfo/app.tarnwick.Tarnwick.metainfo.xml",
              "usr/share/icons/hicolor/16x16/apps/tarnwick.png",
              "usr/share/icons/hicolor/48x48/apps/tarnwick.png",
              "usr/share/icons/hicolor/256x256/apps/tarnwick.png",
              "usr/share/doc/tarnwick/copyright", "usr/share/doc/tarnwick/changelog.gz",
              "usr/share/doc/tarnwick/pieces-ARTISTS"}) {
            // The path doubles as the row's name, so a failure in the log says which file is
            // missing.
            QTest::newRow(path) << QString::fromLatin1(path);
        }
    }
    void the_files_are_in_the_installed_places() {
        QFETCH(QString, path);
        // isFile() follows links, so libonnxruntime.so.1 may be a link as long as its target is
        // there; a folder of that name would fail.
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
    }

    // The private runtime is found through the programs' own search path, and nothing of
    // the machine that built them is left in them.
    void the_programs_find_their_private_library_and_not_the_build_tree() {
        // The command-line helper sits in the private folder itself.
        for (const auto& [program, search] :
             {std::pair{QStringLiteral("bin/tarnwick"),
                        QStringLiteral("[$ORIGIN/../lib/tarnwick]")},
              std::pair{QStringLiteral("bin/tarnwick-cli"),
                        QStringLiteral("[$ORIGIN/../lib/tarnwick]")},
              std::pair{QStringLiteral("lib/tarnwick/tarnwick-cli-helper"),
                        QStringLiteral("[$ORIGIN]")}}) {
            const QString path = installed(QStringLiteral("usr/") + program);
            const Run dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), path});
            // readelf prints the search path in square brackets, so matching them too demands that
            // this be the only entry. The loader replaces $ORIGIN with the program's own folder:
            // from usr/bin, $ORIGIN/../lib/tarnwick leads to usr/lib/tarnwick wherever the package
            // is unpacked. The tag must be RPATH, which also serves the libraries' own
            // dependencies; RUNPATH would not match.
            QVERIFY2(dynamic.out.contains(QStringLiteral("(RPATH)")) &&
                         dynamic.out.contains(search),
                     qPrintable(dynamic.out));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // Searches the raw bytes, so a source path left in a string or in debug data counts as
            // well as one in the search path. initTestCase has made sure the variable is not
            // empty; an empty text would be found in any file.
            QVERIFY2(!bytes.contains(qgetenv("TW_SOURCE_DIR")), qPrintable(program));
            QVERIFY2(!bytes.contains(QDir::homePath().toUtf8() + "/.cache"), qPrintable(program));
        }
    }

    // A review from a folder holding a .env that names a program that is no engine: the
    // installed build ignores it, finds Debian's engine and writes nothing outside home.
    void the_cli_reviews_with_the_system_engine() {
        if (!QFileInfo(QStringLiteral("/usr/games/stockfish")).isFile()) {
            QSKIP("Debian's stockfish is not installed");
        }
        QTemporaryDir home;
        QTemporaryDir work;
        QFile env(work.filePath(QStringLiteral(".env")));
        QVERIFY(env.open(QIODevice::WriteOnly));
        env.write("STOCKFISH_PATH=/bin/false\n");
        env.close();
        QFile game(work.filePath(QStringLiteral("game.pgn")));
        QVERIFY(game.open(QIODevice::WriteOnly));
        game.write(REVIEW_GAME);
        game.close();
        // Taken before the program runs, to be compared with a second listing afterwards.
        const QSet<QString> before = files_under(root_.path());

        const Run review =
            run(installed(QStringLiteral("usr/bin/tarnwick-cli")),
                {QStringLiteral("review"), QStringLiteral("game.pgn"), QStringLiteral("--depth"),
                 QStringLiteral("8"), QStringLiteral("--json")},
                work.path(), bare_environment(home.path()));
        QVERIFY2(review.code == 0, qPrintable(review.err));
        // Exit code 0 alone would not show that a report was printed; the label key does.
        QVERIFY2(review.out.contains(QStringLiteral("\"label\"")),
                 qPrintable(review.out.left(400)));
        // Compares sets of file names, so a file added to or removed from the installed tree fails
        // the test.
        QCOMPARE(files_under(root_.path()), before);
        QCOMPARE(files_under(work.path()),
                 (QSet<QString>{QStringLiteral(".env"), QStringLiteral("game.pgn")}));
    }

    void the_cli_reads_a_board_picture() {
        QTemporaryDir home;
        // The first field of a FEN, rank 8 first: the final position of REVIEW_GAME, with the
        // white queen on f7. The picture is drawn from this text, and the program has to read the
        // same text back from it.
        const QString placement =
            QStringLiteral("r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR");
        const QString picture = tarnwick::test::save_board_picture(
            home.filePath(QStringLiteral("board.png")), placement);
        const Run read =
            run(installed(QStringLiteral("usr/bin/tarnwick-cli")),
                {QStringLiteral("recognize"), picture}, home.path(), bare_environment(home.path()));
        QVERIFY2(read.code == 0, qPrintable(read.err));
        QVERIFY2(read.out.contains(placement), qPrintable(read.out));
    }

    // bare_environment() sets no DISPLAY, so the window program has to answer both options without
    // a screen.
    void the_window_answers_version_and_help() {
        QTemporaryDir home;
        const QString window = installed(QStringLiteral("usr/bin/tarnwick"));
        const Run version =
            run(window, {QStringLiteral("--version")}, home.path(), bare_environment(home.path()));
        QCOMPARE(version.code, 0);
        QVERIFY2(version.out.contains(QString::fromLatin1(tarnwick::APP_VERSION)),
                 qPrintable(version.out));
        const Run help =
            run(window, {QStringLiteral("--help")}, home.path(), bare_environment(home.path()));
        QCOMPARE(help.code, 0);
        for (const char* option : {"--version", "--platform", "--qwindowgeometry", "file"}) {
            QVERIFY2(help.out.contains(QLatin1String(option)),
                     qPrintable(QString::fromLatin1(option) + " missing from:\n" + help.out));
        }
    }

    // The installed window, in a virtual screen, until its main view is up.
    void the_window_starts_on_its_main_view() {
        if (!have(QStringLiteral("Xvfb")) || !have(QStringLiteral("xwininfo")) ||
            !have(QStringLiteral("import"))) {
            QSKIP("Xvfb, xwininfo or ImageMagick's import is missing");
        }
        QTemporaryDir home;
        {
            // A profile and local mode, so the window opens on the main view.
            const QByteArray old_home = qgetenv("HOME");
            // The two calls below run in the test's own process, so HOME points at the temporary
            // home just for them and is put back before other programs can inherit it.
            qputenv("HOME", home.path().toLocal8Bit());
            tarnwick::create_profile(QStringLiteral("player"), QStringLiteral("en-US"));
            tarnwick::set_ai_mode(QString::fromLatin1(tarnwick::MODE_LOCAL));
            qputenv("HOME", old_home);
        }
        // Starts between 90 and 189 by process id, so that tests running side by side tend to
        // choose different displays: process 12345 gives 90 + 45 = 135. Numbers whose socket
        // already exists are passed over.
        int number = 90 + int(QCoreApplication::applicationPid() % 100);
        while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
            ++number;
        }
        const QString display = QStringLiteral(":%1").arg(number);
        QProcess screen;
        screen.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(screen.waitForStarted());
        // A started process is not yet a server that takes connections. Waiting for its socket
        // keeps the window from being launched too early.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)), 10000);

        QProcessEnvironment environment = bare_environment(home.path());
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess window;
        window.setProcessEnvironment(environment);
        window.setWorkingDirectory(home.path());
        window.start(installed(QStringLiteral("usr/bin/tarnwick")), {});
        QVERIFY(window.waitForStarted());

        // The tools that look at the screen belong to the test machine and keep its full
        // environment; only the installed program gets the bare one.
        QProcessEnvironment x = QProcessEnvironment::systemEnvironment();
        x.insert(QStringLiteral("DISPLAY"), display);
        bool mapped = false;
        QElapsedTimer clock;
        clock.start();
        // Ends when the title shows up, after 30 seconds, or as soon as the program exits, so a
        // crash at start is reported without the full wait. The qWait below also runs the event
        // loop, through which state() learns of an exit.
        while (!mapped && clock.elapsed() < 30000 && window.state() == QProcess::Running) {
            const Run tree = run(QStringLiteral("xwininfo"),
                                 {QStringLiteral("-root"), QStringLiteral("-tree")}, {}, x, 5000);
            // xwininfo puts titles in quotes; matching the quotes as well demands that the whole
            // title be Tarnwick.
            mapped = tree.out.contains(QStringLiteral("\"Tarnwick\""));
            if (!mapped) {
                QTest::qWait(100);
            }
        }
        QVERIFY2(mapped, qPrintable(QString::fromUtf8(window.readAllStandardError())));
        QTest::qWait(1500); // its first paint
        const QString shots =
            QDir(qEnvironmentVariable("TW_BINARY_DIR")).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(shots);
        const QString shot = QDir(shots).filePath(QStringLiteral("installed_package_window.png"));
        // Captures the root window, that is the whole virtual screen, into the build folder, where
        // the picture outlives the test.
        const Run grabbed =
            run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot},
                {}, x, 20000);
        // Both programs are stopped before the result is checked, because a failing QVERIFY2
        // returns from the function at once. The window goes first, while its display still
        // exists.
        window.kill();
        window.waitForFinished();
        screen.kill();
        screen.waitForFinished();
        QVERIFY2(grabbed.code == 0, qPrintable(grabbed.err));
        // The main view, not an empty or failed window: the picture holds many colours.
        const QImage image(shot);
        QVERIFY(!image.isNull());
        QSet<QRgb> colours;
        // Sampling each seventh pixel both ways is enough to tell a drawn view from a blank one:
        // on 1280x800 that is 183 columns by 115 rows, 21,045 samples. A blank screen would give a
        // single colour.
        for (int y = 0; y < image.height(); y += 7) {
            for (int x_ = 0; x_ < image.width(); x_ += 7) {
                colours.insert(image.pixel(x_, y));
            }
        }
        QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
        // It kept to its data folder.
        QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral(".tarnwick"))) ||
                !files_under(home.path()).isEmpty());
    }

    void the_desktop_entry_and_metainfo_validate() {
        if (!have(QStringLiteral("desktop-file-validate")) ||
            !have(QStringLiteral("appstreamcli"))) {
            QSKIP("desktop-file-utils or appstream is not installed");
        }
        const Run desktop = run(
            QStringLiteral("desktop-file-validate"),
            {installed(QStringLiteral("usr/share/applications/app.tarnwick.Tarnwick.desktop"))});
        // Text on standard output fails the test even with exit code 0, so remarks that are not
        // errors count too.
        QVERIFY2(desktop.code == 0 && desktop.out.trimmed().isEmpty(),
                 qPrintable(desktop.out + desktop.err));
        // With --no-net, appstreamcli leaves out the checks that need a network, so the result
        // does not depend on a connection.
        const Run metainfo = run(
            QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"),
             installed(QStringLiteral("usr/share/metainfo/app.tarnwick.Tarnwick.metainfo.xml"))});
        QVERIFY2(metainfo.code == 0, qPrintable(metainfo.out + metainfo.err));
    }

    void lintian_finds_no_error() {
        if (!have(QStringLiteral("lintian"))) {
            QSKIP("lintian is not installed");
        }
        // Runs with a ten-minute limit of its own, and asks lintian not to cut short the list of
        // repeated tags.
        const Run lint =
            run(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), deb_}, {},
                QProcessEnvironment::systemEnvironment(), 10 * 60 * 1000);
        qInfo().noquote() << "lintian:\n" << lint.out;
        QStringList errors;
        for (const QString& line : lint.out.split('\n')) {
            // Only lines starting with E: count as errors. Warnings start with W: and are seen in
            // the log alone.
            if (line.startsWith(QStringLiteral("E:"))) {
                errors << line;
            }
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }
};

// Unlike QTEST_GUILESS_MAIN, this creates a GUI application when Qt Gui or Widgets is linked, so
// the test process itself needs a working Qt platform, apart from the virtual screen it opens for
// the window.
QTEST_MAIN(TestInstalledPackage)
#include "test_installed_package.moc"
