/*
 * Runs the recognize subcommand on pictures drawn by the test and compares the printed FEN,
 * orientation and issue lines with the board that was drawn. Each test writes its picture to a
 * temporary folder, starts the command through run_cli() and reads the result from a Run, whose
 * out is already split into lines. Besides plain boards it covers a flipped board, several pixel
 * formats, an oversized picture, a path without a file and the traces a run might leave in HOME.
 */
#include "support/board_picture.h"
#include "support/image_bomb.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using tarnwick::test::BoardPicture;

namespace {

struct Run {
    int code = -1;
    QStringList out;
    QString err;
};

Run run_cli(const QStringList& args,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // Without TW_BINARY_DIR the binary is looked for in the current folder.
    const QString binary_dir = qEnvironmentVariable("TW_BINARY_DIR", QDir::currentPath());
    process.start(QDir(binary_dir).filePath("tarnwick-cli"), args);
    Run run;
    // After a minute without an end the untouched Run is returned, and its code of -1 fails the
    // checks for 0, 1 or 2.
    if (!process.waitForFinished(60000)) {
        return run;
    }
    run.code = process.exitCode();
    // Dropping empty parts removes the piece after the last newline, so the size of out is the
    // number of lines with text.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A board of the given placement in a small page, saved as board.png in `dir`.
QString save_board(const QTemporaryDir& dir, const QString& placement) {
    return tarnwick::test::save_board_picture(dir.filePath("board.png"), placement);
}

} // namespace

class TestRecognizeCommand : public QObject {
    Q_OBJECT
private slots:
    void prints_the_fen_then_one_line_per_issue_data() {
        QTest::addColumn<QString>("placement");
        // These are the beginnings of the expected lines, in order; the test compares prefixes.
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a position")
            << "r3k2r/8/8/8/8/8/8/R3K2R"
            << QStringList{"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", "orientation: white (pieces"};
        // Neither side has a king on an empty board, and one issue line is expected for each of
        // them.
        QTest::newRow("an empty board")
            << "8/8/8/8/8/8/8/8"
            << QStringList{"8/8/8/8/8/8/8/8 w - - 0 1", "orientation: white (pieces", "kings",
                           "kings"};
    }
    void prints_the_fen_then_one_line_per_issue() {
        QFETCH(QString, placement);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString path = save_board(dir, placement);
        QVERIFY(!path.isEmpty());
        const Run run = run_cli({"recognize", path});
        // Issues do not make the command fail: the empty board exits with 0 as well.
        QCOMPARE(run.code, 0);
        // The orientation's line ends in its confidence.
        QCOMPARE(run.out.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(run.out[i].startsWith(lines[i]), qPrintable(run.out[i]));
        }
    }

    void a_board_seen_from_blacks_side_prints_its_turn() {
        QTemporaryDir dir;
        BoardPicture picture;
        // A placement lists the ranks from 8 down to 1 whichever side is at the bottom, so the
        // flipped picture must give this same text back.
        picture.placement = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R";
        picture.flipped = true;
        picture.coordinates = true;
        const QString path = dir.filePath("board.png");
        QVERIFY(tarnwick::test::render_board(picture).save(path));
        const Run run = run_cli({"recognize", path});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out.value(0), picture.placement + " w - - 0 1");
        // With coordinates drawn, they are named as the ground for the orientation, where the
        // boards above were judged by their pieces. value() gives an empty string for an absent
        // line, so the check fails instead of reading out of range.
        QVERIFY2(run.out.value(1).startsWith("orientation: black (coordinates, "),
                 qPrintable(run.out.value(1)));
    }

    // A screenshot's PNG is read by tarnwick-cli itself, any other picture by its helper:
    // the same board says the same either way, RGBA and RGB alike.
    void every_kind_of_picture_reads_alike_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("format");
        QTest::newRow("png, rgb") << "png" << int(QImage::Format_RGB32);
        QTest::newRow("png, rgba") << "png" << int(QImage::Format_ARGB32);
        QTest::newRow("png, grey") << "png" << int(QImage::Format_Grayscale8);
        QTest::newRow("bmp") << "bmp" << int(QImage::Format_RGB32);
    }
    void every_kind_of_picture_reads_alike() {
        QFETCH(QString, suffix);
        QFETCH(int, format);
        QTemporaryDir dir;
        BoardPicture picture;
        picture.placement = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R";
        const QImage board = tarnwick::test::render_board(picture);
        const QString reference = dir.filePath("reference.bmp");
        const QString path = dir.filePath("board." + suffix);
        const QImage converted = board.convertToFormat(QImage::Format(format));
        // The reference is made from the converted picture, not from the original board, so a grey
        // row compares grey with grey and the file type is what differs.
        QVERIFY(converted.convertToFormat(QImage::Format_RGB32).save(reference));
        QVERIFY(converted.save(path));
        const Run expected = run_cli({"recognize", reference});
        // Without this check two failed runs with empty output would count as reading alike.
        QCOMPARE(expected.code, 0);
        const Run run = run_cli({"recognize", path});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, expected.out);
        // For the grey picture the test asks for the same answer as its reference, not for the
        // right position.
        if (format != QImage::Format_Grayscale8) {
            QCOMPARE(run.out.value(0), picture.placement + " w - - 0 1");
        }
    }

    void a_picture_claiming_ten_gigapixels_is_refused_with_a_message() {
        QTemporaryDir dir;
        QFile file(dir.filePath("bomb.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The picture claims 100000 by 100000 pixels, which is 10,000,000,000; at four bytes each,
        // decoding it would take 40 GB.
        file.write(tarnwick::test::png_claiming(QSize(100000, 100000)));
        // Closing writes out the buffered bytes before the child opens the file.
        file.close();
        const Run run = run_cli({"recognize", file.fileName()});
        QCOMPARE(run.code, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("image_error_too_large: Image too large"), qPrintable(run.err));
    }

    void reading_a_picture_leaves_nothing_in_the_home_folder() {
        // Some builds of ONNX Runtime keep a usage database under ~/.cache and upload it.
        QTemporaryDir pictures;
        // The picture lies in a folder of its own, so anything found in HOME afterwards was put
        // there by the run.
        const QString path = save_board(pictures, BoardPicture().placement);
        QVERIFY(!path.isEmpty());
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        // An inherited XDG_CACHE_HOME would send cache files outside the folder being watched, and
        // the test would pass without having seen them.
        environment.remove("XDG_CACHE_HOME");
        environment.remove("ORT_DISABLE_TELEMETRY");
        const Run run = run_cli({"recognize", path}, environment);
        QCOMPARE(run.code, 0);
        // A folder such as .cache is hidden, so it would be missed without the Hidden flag.
        const QStringList left =
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    }

    void a_failure_names_its_code_and_exits_with_1() {
        QTemporaryDir dir;
        const Run run = run_cli({"recognize", dir.filePath("missing.png")});
        QCOMPARE(run.code, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY(run.err.contains("image_error_read"));
        // Leaving the path out is a usage error with code 2, unlike the unreadable file above with
        // code 1.
        QCOMPARE(run_cli({"recognize"}).code, 2);
    }
};

// QTEST_MAIN sets up a GUI application when Qt Gui is in use, which Qt needs before text can be
// painted into an image; the guiless variant does not.
QTEST_MAIN(TestRecognizeCommand)
#include "test_recognize_command.moc"
