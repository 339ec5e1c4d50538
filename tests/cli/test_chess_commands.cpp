/*
 * Runs the built tarnwick-cli as a separate process and checks the exit codes and printed lines of
 * its perft, fen and book commands. The tests share one helper, which returns the exit code
 * together with the non-empty lines of standard output. The program is looked up in TW_BINARY_DIR,
 * or in build under the source tree when that variable is empty.
 */
#include "support/environment.h"

#include <QProcess>
#include <QTest>

namespace {

struct Run {
    int code;
    QStringList lines;
};

Run cli(const QStringList& args) {
    const QByteArray bin_dir = qgetenv("TW_BINARY_DIR");
    const QString tool =
        (bin_dir.isEmpty() ? tarnwick::test::source_dir() + "/build" : QString(bin_dir)) +
        "/tarnwick-cli";
    QProcess p;
    p.start(tool, args);
    // A program that cannot start or runs past 60 seconds gives -1, a code that no test here
    // expects.
    if (!p.waitForFinished(60000)) {
        return {-1, {}};
    }
    // Dropping empty parts removes the piece after the final newline, so last() is the last line
    // printed.
    return {p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)};
}

} // namespace

class TestChessCommands : public QObject {
    Q_OBJECT
private slots:
    void perft_ends_with_the_node_count() {
        const Run start = cli({"perft", "3"});
        QCOMPARE(start.code, 0);
        QCOMPARE(start.lines.last(), QStringLiteral("8902"));
        const Run kiwipete =
            cli({"perft", "2", "--fen",
                 "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"});
        QCOMPARE(kiwipete.lines.last(), QStringLiteral("2039"));
        QCOMPARE(cli({"perft", "2", "--fen", "not a fen"}).code, 2);
        QCOMPARE(cli({"perft"}).code, 2);
    }

    void fen_prints_one_line_per_game() {
        const Run run = cli({"fen", tarnwick::test::fixture("chess/torture.pgn")});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.lines.size(), 8);
        QCOMPARE(run.lines[1], QStringLiteral("8/3k4/8/8/8/3p4/3K4/8 w - - 2 3"));
        // A game that fails still takes its own line and leaves the exit code at 0, so line
        // numbers keep matching games.
        QVERIFY(run.lines[2].startsWith("error: ") && run.lines[2].contains("Ke3"));
        QVERIFY(run.lines[3].startsWith("error: "));
        QCOMPARE(cli({"fen", "/nonexistent.pgn"}).code, 1);
    }

    void book_lists_heaviest_first() {
        const QString book = tarnwick::test::source_dir() + "/assets/opening_book.bin";
        const Run run = cli(
            {"book", book, "--fen", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"});
        QCOMPARE(run.code, 0);
        QVERIFY(run.lines.size() >= 10);
        QVERIFY(run.lines[0].startsWith("e2e4 "));
        int previous = 65536;
        for (const QString& line : run.lines) {
            const QStringList parts = line.split(' ');
            QCOMPARE(parts.size(), 2);
            // Equal weights may follow each other; only a rise fails.
            QVERIFY(parts[1].toInt() <= previous);
            previous = parts[1].toInt();
        }
        QCOMPARE(cli({"book", "/nonexistent.bin"}).code, 1);
    }
};

QTEST_GUILESS_MAIN(TestChessCommands)
#include "test_chess_commands.moc"
