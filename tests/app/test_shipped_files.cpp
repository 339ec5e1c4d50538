/*
 * Pins the engine's file name for several platform strings and the start of its relative path.
 */
#include "app/shipped_files.h"

#include <QTest>

using namespace tarnwick;

class TestShippedFiles : public QObject {
    Q_OBJECT
private slots:
    void engine_file_names() {
        QCOMPARE(stockfish_executable_name("win32"),
                 QStringLiteral("stockfish-windows-x86-64-universal.exe"));
        QCOMPARE(stockfish_executable_name("darwin"), QStringLiteral("stockfish-macos-universal"));
        QCOMPARE(stockfish_executable_name("linux"), QStringLiteral("stockfish"));
        // A platform with no name of its own gets the same plain name as linux.
        QCOMPARE(stockfish_executable_name("freebsd"), QStringLiteral("stockfish"));
        // Only the two leading parts are pinned here.
        QCOMPARE(stockfish_relative().mid(0, 2), (QStringList{"stockfish", "stockfish"}));
        QCOMPARE(STOCKFISH_RELATIVE, stockfish_relative());
    }
};

QTEST_GUILESS_MAIN(TestShippedFiles)
#include "test_shipped_files.moc"
