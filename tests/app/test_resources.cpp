/*
 * Checks where the program looks for its data files and that the shipped ones are really on disk.
 * The run itself is a development build, so resource_root() is the source tree and the icon and
 * piece checks look at the files there. The packaged layout is rebuilt in a temporary folder
 * instead, which works because packaged_resource_root() takes the binary's folder as an argument.
 */
#include "app/assets.h"
#include "app/resources.h"
#include "support/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

class TestResources : public QObject {
    Q_OBJECT
private slots:
    void development_root_is_the_source_tree() {
        QVERIFY(!is_packaged_build());
        QCOMPARE(QFileInfo(base_dir()).canonicalFilePath(),
                 QFileInfo(test::source_dir()).canonicalFilePath());
        QCOMPARE(resource_root(), base_dir());
    }

    void packaged_root_prefers_the_installed_data_folder() {
        QTemporaryDir prefix;
        const QString bin = prefix.filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        // With no share/tarnwick beside it, the folder passed in is the answer, so this check must
        // run before the mkpath below creates one.
        QCOMPARE(packaged_resource_root(bin), bin);
        QVERIFY(QDir().mkpath(prefix.filePath("share/tarnwick")));
        QCOMPARE(packaged_resource_root(bin), prefix.filePath("share/tarnwick"));
        // The command-line helper's folder.
        QCOMPARE(packaged_resource_root(prefix.filePath("lib/tarnwick")),
                 prefix.filePath("share/tarnwick"));
    }

    // The folder of the running binary, wherever the program was started from.
    void executable_dir_ignores_the_working_directory() {
        QTemporaryDir elsewhere;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        const QString dir = executable_dir();
        // Go back before any check: a failing QCOMPARE returns at once and would leave later tests
        // in the temporary folder.
        QDir::setCurrent(before);
        QCOMPARE(QFileInfo(dir).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
        QVERIFY(QFileInfo(dir).canonicalFilePath() !=
                QFileInfo(elsewhere.path()).canonicalFilePath());
        QCOMPARE(packaged_resource_root(QString()), QString());
    }

    void resource_path_joins_parts_without_checking() {
        QCOMPARE(resource_path("assets", "no_such.file"),
                 QDir(resource_root()).filePath("assets/no_such.file"));
        QCOMPARE(resource_path(QStringList{"a", "b", "c"}),
                 QDir(resource_root()).filePath("a/b/c"));
    }

    void icon_is_shipped() { QVERIFY(QFileInfo(app_icon_path()).isFile()); }

    void every_piece_set_is_complete() {
        QCOMPARE(PIECE_SETS.size(), size_t(10));
        bool default_listed = false;
        for (const char* set : PIECE_SETS) {
            // Going through QString compares the text of the names, not the addresses of two
            // literals.
            default_listed = default_listed || QString(set) == DEFAULT_PIECE_SET;
            for (const char* colour : {"w", "b"}) {
                for (const char* piece : {"K", "Q", "R", "B", "N", "P"}) {
                    // Colour "w" and piece "K" give wK.svg in the set's folder; 10 sets of 12
                    // pieces make 120 files.
                    const QString path =
                        resource_path("assets", "pieces", set, QString(colour) + piece + ".svg");
                    QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
                }
            }
        }
        QVERIFY(default_listed);
    }

    void optional_files_are_absent_or_real() {
        // An empty answer passes, but a path that is returned must name a file.
        for (const auto& path : {get_opening_book_path(), get_recognizer_model_path()}) {
            if (path) {
                QVERIFY(QFileInfo(*path).isFile());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestResources)
#include "test_resources.moc"
