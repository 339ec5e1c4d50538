/*
 * Checks how the Stockfish executable is located: which paths are tried, in what order, and what
 * is raised when none exists. Most tests save an override through set_stockfish_path, set
 * STOCKFISH_PATH, or both, then compare the candidate list or the resolved path. The override and
 * the variable outlive a single call, so tests that touch them first create a TempHome and an
 * EnvGuard, whose destructors run even when a failed check returns early.
 */
#include "app/resources.h"
#include "app/shipped_files.h"
#include "data/engine_path.h"
#include "data/settings.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <stdexcept>

using namespace tarnwick;

namespace {

// Creates a small placeholder file and returns its path. The QFile destructor closes and flushes
// it before the caller looks it up. No execute permission is set, so lookups that return this file
// depend on existence alone.
QString make_file(const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot create %s", qPrintable(path));
    }
    file.write("#!/bin/sh\n");
    return path;
}

// Restores STOCKFISH_PATH when a test ends.
class EnvGuard {
public:
    // The set flag is kept apart from the value because qgetenv returns an empty array both for an
    // unset variable and for one set to nothing.
    EnvGuard()
        : had_(qEnvironmentVariableIsSet("STOCKFISH_PATH")), old_(qgetenv("STOCKFISH_PATH")) {}
    ~EnvGuard() {
        if (had_) {
            qputenv("STOCKFISH_PATH", old_);
        } else {
            qunsetenv("STOCKFISH_PATH");
        }
    }

private:
    bool had_;
    QByteArray old_;
};

} // namespace

class TestEnginePath : public QObject {
    Q_OBJECT
private slots:
    void candidates_in_order() {
        test::TempHome home;
        EnvGuard env;
        QVERIFY(!set_stockfish_path("  /opt/engines/override  ").has_value());
        // Padding differs on each side, a tab included, so the comparisons below also prove that
        // both sources are trimmed.
        qputenv("STOCKFISH_PATH", "  /opt/engines/from-env \t");
        const QStringList candidates = stockfish_candidates();
        const QString shipped = QDir::cleanPath(resource_root() + "/stockfish/stockfish/" +
                                                stockfish_executable_name());
        // value() yields an empty string past the end, so a list that is too short fails the
        // comparison instead of asserting.
        QCOMPARE(candidates.value(0), QStringLiteral("/opt/engines/override"));
        QCOMPARE(candidates.value(1), QStringLiteral("/opt/engines/from-env"));
        QCOMPARE(candidates.value(2), shipped);
        QCOMPARE(candidates.last(), QDir::cleanPath(base_dir() + "/stockfish/stockfish/" +
                                                    stockfish_executable_name()));
    }

    void blank_override_and_environment_are_left_out() {
        test::TempHome home;
        EnvGuard env;
        QVERIFY(!set_stockfish_path("   ").has_value());
        qputenv("STOCKFISH_PATH", "  ");
        // With both sources blank, the shipped path moves up from index 2 to index 0.
        QVERIFY(stockfish_candidates().value(0).endsWith("stockfish/stockfish/stockfish"));
    }

    void override_wins_over_environment() {
        test::TempHome home;
        EnvGuard env;
        const QString override_file = make_file(home.path(), "override-engine");
        const QString env_file = make_file(home.path(), "env-engine");
        QVERIFY(!set_stockfish_path(override_file).has_value());
        qputenv("STOCKFISH_PATH", env_file.toLocal8Bit());
        QCOMPARE(get_stockfish_path("en-US"), override_file);
    }

    void missing_override_falls_through_to_environment() {
        test::TempHome home;
        EnvGuard env;
        const QString env_file = make_file(home.path(), "env-engine");
        // Saving a path that does not exist still reports no error; the missing file only matters
        // at lookup, which moves on to the variable.
        QVERIFY(!set_stockfish_path(QDir(home.path()).filePath("gone")).has_value());
        qputenv("STOCKFISH_PATH", env_file.toLocal8Bit());
        QCOMPARE(get_stockfish_path("en-US"), env_file);
        QCOMPARE(find_stockfish_path(), std::optional<QString>(env_file));
    }

    void directory_is_not_an_engine() {
        test::TempHome home;
        const QString file = make_file(home.path(), "engine");
        // The directory exists and comes first, so a bare existence check would return it instead
        // of the file.
        QCOMPARE(first_existing_file({home.path(), file}), std::optional<QString>(file));
    }

    void development_build_finds_the_linked_engine() {
        test::TempHome home;
        EnvGuard env;
        // Clears any engine set in the developer's own shell, which would otherwise be found
        // before the linked one.
        qunsetenv("STOCKFISH_PATH");
        if (!QFile::exists("/usr/games/stockfish")) {
            QSKIP("no Debian engine installed");
        }
        const auto path = find_stockfish_path();
        QVERIFY(path.has_value());
        QVERIFY(path->endsWith("stockfish/stockfish/stockfish"));
    }

    // Qt Test pairs this slot with the test of the same name minus "_data" and runs that test once
    // per row.
    void nothing_found_raises_the_message_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("english") << "en-US"
                                 << "Stockfish executable not found. Make sure the stockfish "
                                    "folder next to the app is complete.";
        QTest::newRow("chinese") << "zh-CN"
                                 << "未找到 Stockfish 引擎程序。请确认程序旁的 stockfish "
                                    "文件夹完整。";
    }
    void nothing_found_raises_the_message() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        test::TempHome home;
        // Neither file is created, and passing the list explicitly keeps an engine installed on
        // the machine from being found.
        const QStringList nowhere{QDir(home.path()).filePath("a"), QDir(home.path()).filePath("b")};
        try {
            get_stockfish_path(nowhere, language);
            QFAIL("no error for a missing engine");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestEnginePath)
#include "test_engine_path.moc"
