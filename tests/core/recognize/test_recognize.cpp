/*
 * Draws boards from known placements, reads them back through the recognizer and compares the FEN,
 * issues and orientation with what was drawn. Further tests take the surrounding stages alone:
 * turning files and in-memory images into rows of RGB bytes, classifying blank squares, and
 * running the worker thread, which answers with a done or a failed signal. Errors are compared by
 * their code strings. The test class has no fields, so each test builds its own pictures,
 * temporary files and workers; the one fixed order is that the check for ONNX Runtime comes first.
 */
#include "core/recognize/image_loading.h"
#include "core/recognize/onnx_classifier.h"
#include "core/recognize/recognize.h"
#include "core/recognize/recognize_error.h"
#include "core/recognize/recognize_worker.h"
#include "support/board_picture.h"
#include "support/image_bomb.h"
#include "support/recognize_error_code.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::recognize;
using tarnwick::test::BoardPicture;

namespace {

// Takes the first space-separated field of the FEN, so a comparison ignores side to move, castling
// and counters.
QString placement_of(const RecognitionResult& result) {
    return result.fen.section(' ', 0, 0);
}

// The placement turned half a turn, as a board seen from Black's side reads.
QString turned(const QString& placement) {
    QStringList rows;
    for (const QString& row : placement.split('/')) {
        QString expanded;
        // Digits are spelled out as runs of '1' so that each character stands for one square and a
        // plain reversal is right: "4k3" becomes "1111k111", then "111k1111".
        for (QChar ch : row) {
            expanded += ch.isDigit() ? QString(ch.digitValue(), '1') : QString(ch);
        }
        std::reverse(expanded.begin(), expanded.end());
        // Prepending reverses the order of the ranks; with the reversed files this makes the half
        // turn, not a mirror image.
        rows.prepend(expanded);
    }
    QString out = rows.join('/');
    // Longest runs go first: "111k1111" becomes "111k4" and then "3k4". Starting with n = 2 would
    // break four empty squares into "22". The slashes keep runs of neighbouring ranks from
    // joining.
    for (int n = 8; n >= 2; --n) {
        out.replace(QString(n, '1'), QString::number(n));
    }
    return out;
}

// Each of these four has one king a side and no pawn on the first or last rank, which the
// shipped-set test relies on when it expects an empty issue list. A placement added here for that
// test has to meet the same conditions.
const QString START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
const QString MIDDLE = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R";
const QString ENDING = "8/5pk1/6p1/3N4/1P6/6P1/3r1PK1/4R3";
const QString PROMOTED = "1Q2k3/8/3n4/8/8/2B5/4Kb2/3qr3";

} // namespace

// Qt Test calls the private slots in order of declaration. A slot whose name ends in _data fills
// the table for the slot of the same name, which then runs once per row. A failing QCOMPARE or
// QVERIFY returns from the current function, so the remaining rows still run.
class TestRecognize : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots and, when it fails, skips them all, so a missing
    // runtime gives one clear message instead of a failure in every reading test.
    void initTestCase() {
        if (!onnx_runtime_available()) {
            QFAIL("ONNX Runtime is missing: run tools/fetch_onnxruntime.sh");
        }
    }

    // Builds three rows for each of the ten sets. Placements and themes rotate with the set's
    // index instead of being fully crossed: set 0 gets START, MIDDLE and ENDING in its three rows,
    // set 1 begins at MIDDLE, and the colours repeat after three sets.
    void reads_boards_of_every_shipped_set_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("placement");
        QTest::addColumn<int>("square");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<double>("noise");
        const QStringList sets{"alpha", "cburnett", "chessmonk", "freestaunton", "kilfiger",
                               "kosal", "leipzig",  "maya",      "merida",       "pirat"};
        const QStringList placements{START, MIDDLE, ENDING, PROMOTED};
        const QList<QPair<QString, QString>> themes{
            {"#dee3e6", "#8ca2ad"}, {"#f0d9b5", "#b58863"}, {"#ebecd0", "#739552"}};
        for (int i = 0; i < sets.size(); ++i) {
            const auto& theme = themes[i % themes.size()];
            const QString& placement = placements[i % placements.size()];
            QTest::addRow("%s, whole picture", qPrintable(sets[i]))
                << sets[i] << placement << 56 << 0 << 0 << 0 << 0 << theme.first << theme.second
                << 0.0;
            // The picture grows with the square so the board always fits with a margin. For i = 0
            // the squares are 36 pixels, the board 288, and the picture 378 by 358; with the board
            // at 23, 31 that leaves 67 pixels at the right and 39 below.
            QTest::addRow("%s, in a larger noisy picture", qPrintable(sets[i]))
                << sets[i] << placements[(i + 1) % placements.size()] << 36 + 2 * i << 23 << 31
                << 8 * (36 + 2 * i) + 90 << 8 * (36 + 2 * i) + 70 << theme.first << theme.second
                << 3.0;
            // The largest offsets, at i = 9, are 399 and 163; a board of 8 * 90 = 720 pixels then
            // ends at 1119 and 883, still inside 1920 by 1080.
            QTest::addRow("%s, screenshot", qPrintable(sets[i]))
                << sets[i] << placements[(i + 2) % placements.size()] << 90 << 300 + 11 * i
                << 100 + 7 * i << 1920 << 1080 << theme.first << theme.second << 0.0;
        }
    }
    void reads_boards_of_every_shipped_set() {
        QFETCH(QString, set);
        QFETCH(QString, placement);
        QFETCH(int, square);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        QFETCH(double, noise);
        BoardPicture picture;
        picture.piece_set = set;
        picture.placement = placement;
        picture.square = square;
        picture.left = left;
        picture.top = top;
        picture.width = width;
        picture.height = height;
        picture.light = QColor(light);
        picture.dark = QColor(dark);
        picture.noise = noise;
        // The qualified name is needed: with both using directives, a bare recognize could mean
        // the namespace or the function. Before "::" only the namespace is considered.
        const RecognitionResult result =
            recognize::recognize(image_array_from(test::render_board(picture)));
        QCOMPARE(placement_of(result), placement);
        // A picture shows neither the side to move nor castling rights, so the fields after the
        // placement are fixed. Even START is expected with "-" for castling.
        QCOMPARE(result.fen, placement + " w - - 0 1");
        QCOMPARE(result.issues, QStringList{});
    }

    void an_empty_board_has_no_kings() {
        BoardPicture picture;
        picture.placement = "8/8/8/8/8/8/8/8";
        picture.width = 400;
        picture.height = 360;
        picture.left = 20;
        picture.top = 10;
        const RecognitionResult result =
            recognize::recognize(image_array_from(test::render_board(picture)));
        QCOMPARE(result.fen, QStringLiteral("8/8/8/8/8/8/8/8 w - - 0 1"));
        // Issues are a list and not a set: with both kings absent the same word is expected twice.
        QCOMPARE(result.issues, (QStringList{"kings", "kings"}));
    }

    // White pawns on a1 and h1 make the position impossible, yet the reading must come back
    // unchanged and without an error. Two misplaced pawns of one side give a single "pawns" entry.
    void a_doubtful_reading_is_still_returned_with_its_issues() {
        BoardPicture picture;
        picture.placement = "4k3/8/8/8/8/8/8/P3K2P";
        const RecognitionResult result =
            recognize::recognize(image_array_from(test::render_board(picture)));
        QCOMPARE(placement_of(result), picture.placement);
        QCOMPARE(result.issues, QStringList{"pawns"});
    }

    void a_board_from_blacks_side_is_turned_back_data() {
        QTest::addColumn<bool>("coordinates");
        QTest::newRow("by its coordinates") << true;
        QTest::newRow("by its pieces") << false;
    }
    void a_board_from_blacks_side_is_turned_back() {
        QFETCH(bool, coordinates);
        BoardPicture picture;
        picture.placement = MIDDLE;
        picture.piece_set = "merida";
        picture.coordinates = coordinates;
        // The same position is drawn from both sides and must read as the same placement. Only
        // result.turned may differ, which shows that the reader undid the rotation itself.
        for (const bool flipped : {false, true}) {
            picture.flipped = flipped;
            const RecognitionResult result =
                recognize::recognize(image_array_from(test::render_board(picture)));
            QCOMPARE(placement_of(result), MIDDLE);
            QCOMPARE(result.turned, flipped);
            QCOMPARE(result.orientation_basis, coordinates ? "coordinates" : "pieces");
            QVERIFY(result.orientation_confidence > 0.9);
        }
    }

    // Labels the other way round than the pieces would suggest: the labels are the
    // picture's own word.
    void coordinates_outweigh_the_pieces() {
        BoardPicture picture;
        // Drawn from Black's side, this placement puts the pieces where START has them when seen
        // from White's side. The pieces alone would therefore suggest an unturned board, and only
        // the labels say otherwise.
        picture.placement = turned(START);
        picture.flipped = true;
        picture.coordinates = true;
        const RecognitionResult result =
            recognize::recognize(image_array_from(test::render_board(picture)));
        QCOMPARE(placement_of(result), turned(START));
        QVERIFY(result.turned);
        QCOMPARE(result.orientation_basis, QString("coordinates"));
    }

    void a_missing_model_is_reported() {
        BoardPicture picture;
        const ByteImage image = image_array_from(test::render_board(picture));
        // The directory is new and empty, so the path inside it names a file that does not exist.
        // Passing no path at all must give the same code.
        QTemporaryDir dir;
        QCOMPARE(test::recognize_error_code(
                     [&] { recognize::recognize(image, dir.filePath("board_cnn.onnx")); }),
                 QStringLiteral("image_error_model"));
        QCOMPARE(test::recognize_error_code([&] { recognize::recognize(image, std::nullopt); }),
                 QStringLiteral("image_error_model"));
    }

    void a_broken_model_is_reported() {
        QTemporaryDir dir;
        QFile file(dir.filePath("board_cnn.onnx"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a model");
        // Closing flushes the text to disk before the classifier opens the file. The error is
        // expected from the constructor, before any prediction is asked for.
        file.close();
        QCOMPARE(test::recognize_error_code([&] { OnnxClassifier classifier(file.fileName()); }),
                 QStringLiteral("image_error_model"));
    }

    void the_classifier_skips_the_network_for_empty_squares() {
        const auto classifier = load_classifier();
        // One patch per square, each 32 by 32 with three channels and a single value throughout.
        // With no piece to see, the answer must be class 0 for all 64, in a vector of the same
        // length.
        const std::vector<ImageArray> plain(64, ImageArray(32, 32, 3, 120.0f));
        QCOMPARE(classifier->predict(plain), std::vector<int>(64, 0));
    }

    void loads_pictures_as_rgb_rows_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("suffix");
        // Passed to QImage::save as the explicit format, which overrides the file suffix, so a row
        // can make the name and the contents disagree.
        QTest::addColumn<QString>("written_as");
        QTest::newRow("rgb png") << int(QImage::Format_RGB32) << "png"
                                 << "png";
        QTest::newRow("png with alpha") << int(QImage::Format_ARGB32) << "png"
                                        << "png";
        QTest::newRow("grey png") << int(QImage::Format_Grayscale8) << "png"
                                  << "png";
        QTest::newRow("bmp") << int(QImage::Format_RGB888) << "bmp"
                             << "bmp";
        // The first bytes decide, not the name; a format without a known signature is
        // left to the reader.
        QTest::newRow("png named .jpg") << int(QImage::Format_RGB32) << "jpg"
                                        << "png";
        QTest::newRow("ico") << int(QImage::Format_RGB32) << "ico"
                             << "ico";
    }
    void loads_pictures_as_rgb_rows() {
        QFETCH(int, format);
        QFETCH(QString, suffix);
        QFETCH(QString, written_as);
        // An odd width, so that the decoder pads its lines.
        QImage image(7, 3, QImage::Format_RGB32);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x) {
                // Values run from 0 to 10 * 6 + 70 * 2 = 200, so they fit a byte, and no two
                // pixels share one; a shifted line or swapped axes would show. Equal channels let
                // the values survive the greyscale row, and make checking one channel enough.
                const int v = 10 * x + 70 * y;
                image.setPixel(x, y, qRgb(v, v, v));
            }
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("board." + suffix);
        QVERIFY(image.convertToFormat(QImage::Format(format)).save(path, qPrintable(written_as)));
        const ByteImage array = load_image_array(path);
        QCOMPARE(array.height, 3);
        QCOMPARE(array.width, 7);
        QCOMPARE(array.channels, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x) {
                QCOMPARE(int(array.at(y, x, 1)), 10 * x + 70 * y);
            }
        }
    }

    void converts_pictures_in_memory_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("rgb32") << int(QImage::Format_RGB32);
        QTest::newRow("argb32") << int(QImage::Format_ARGB32);
        QTest::newRow("rgb888, padded lines") << int(QImage::Format_RGB888);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8);
    }
    void converts_pictures_in_memory() {
        QFETCH(int, format);
        // Channels kept apart and in order; an odd width pads the 3-byte formats' lines.
        QImage image(5, 2, QImage::Format_RGB32);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 5; ++x) {
                // The three channels have ranges that do not overlap in any pixel's expected order
                // by accident: at x = 4, y = 1 the pixel is 140, 24, 196, so exchanged red and
                // blue would be noticed.
                image.setPixel(x, y, qRgb(10 * x + 100 * y, 20 + x, 200 - x));
            }
        }
        const bool grey = format == QImage::Format_Grayscale8;
        const ByteImage array = image_array_from(image.convertToFormat(QImage::Format(format)));
        QCOMPARE(array.height, 2);
        QCOMPARE(array.width, 5);
        QCOMPARE(array.channels, 3);
        // Exactly 30 bytes: the rows are packed. A 3-byte QImage line of 5 pixels takes 16 bytes
        // instead of 15, so copying whole lines would give 32.
        QCOMPARE(array.values.size(), std::size_t(2 * 5 * 3));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 5; ++x) {
                const QRgb expected = image.pixel(x, y);
                // Converting to grey has already merged the channels, so the original colours
                // cannot be expected back; it is enough that the first and last channel agree.
                if (grey) {
                    QCOMPARE(array.at(y, x, 0), array.at(y, x, 2));
                    continue;
                }
                QCOMPARE(int(array.at(y, x, 0)), qRed(expected));
                QCOMPARE(int(array.at(y, x, 1)), qGreen(expected));
                QCOMPARE(int(array.at(y, x, 2)), qBlue(expected));
            }
        }
        // A null image gives an empty array and no error.
        QVERIFY(image_array_from(QImage()).values.empty());
    }

    void unreadable_files_are_read_errors() {
        QTemporaryDir dir;
        QFile file(dir.filePath("board.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The PNG signature is intact and what follows is not, so the file is recognised as a PNG
        // and fails in decoding. A missing file is expected to give the same code.
        file.write("\x89PNG\r\n\x1a\n broken");
        file.close();
        QCOMPARE(test::recognize_error_code([&] { load_image_array(file.fileName()); }),
                 QStringLiteral("image_error_read"));
        QCOMPARE(test::recognize_error_code([&] { load_image_array(dir.filePath("missing.png")); }),
                 QStringLiteral("image_error_read"));
    }

    void pictures_claiming_too_many_pixels_are_refused_unread_data() {
        QTest::addColumn<QSize>("claimed");
        QTest::addColumn<QString>("code");
        // This product is 10,000,000,000 and does not fit 32 bits, so the size check has to
        // multiply in a wider type.
        QTest::newRow("100000 x 100000") << QSize(100000, 100000) << "image_error_too_large";
        QTest::newRow("one row past the cap") << QSize(8000, 8001) << "image_error_too_large";
        QTest::newRow("a gigapixel strip") << QSize(1000000, 1000) << "image_error_too_large";
        // At the cap the picture is read, and its missing rows are what is wrong with it.
        QTest::newRow("at the cap") << QSize(8000, 8000) << "image_error_read";
    }
    void pictures_claiming_too_many_pixels_are_refused_unread() {
        QFETCH(QSize, claimed);
        QFETCH(QString, code);
        // Ties the rows to the constant: if the cap fell below 64,000,000 pixels, the "at the cap"
        // picture would be refused for its size and never reach the reader. The 8000 by 8001 row
        // in turn needs the cap to be under 64,008,000.
        QVERIFY(qint64(8000) * 8000 <= MAX_IMAGE_PIXELS);
        QTemporaryDir dir;
        QFile file(dir.filePath("bomb.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray bomb = test::png_claiming(claimed);
        // The file stays small whatever size it claims, so the claim has to come from its header
        // and not from the amount of data.
        QVERIFY(bomb.size() < 40000);
        QCOMPARE(file.write(bomb), bomb.size());
        file.close();
        QCOMPARE(test::recognize_error_code([&] { load_image_array(file.fileName()); }), code);

        RecognizeWorker worker(file.fileName());
        // The spy must be connected before start, or a quick failure could be missed. It records
        // the signal directly in the emitting thread, so the count can be read after wait without
        // running an event loop.
        QSignalSpy failed(&worker, &RecognizeWorker::failed);
        worker.start();
        QVERIFY(worker.wait(30000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().value<Failure>().code, code);
    }

    // An empty code marks the row where success is expected; the test branches on it.
    void the_worker_reports_done_or_failed_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::newRow("a board") << "board" << QString();
        QTest::newRow("one colour") << "plain"
                                    << "image_error_board";
        QTest::newRow("not a picture") << "text"
                                       << "image_error_read";
    }
    void the_worker_reports_done_or_failed() {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QTemporaryDir dir;
        const QString path = dir.filePath(kind == "text" ? "notes.png" : "board.png");
        if (kind == "board") {
            BoardPicture picture;
            picture.placement = ENDING;
            picture.width = 500;
            picture.height = 400;
            QVERIFY(test::render_board(picture).save(path));
        } else if (kind == "plain") {
            // A valid picture that loads without trouble but holds no board, so it separates the
            // board error from the read error.
            QImage plain(300, 200, QImage::Format_RGB32);
            plain.fill(Qt::gray);
            QVERIFY(plain.save(path));
        } else {
            // The file object ends with this branch, which closes and flushes it before the worker
            // opens the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("hello");
        }
        RecognizeWorker worker(path);
        QSignalSpy done(&worker, &RecognizeWorker::done);
        QSignalSpy failed(&worker, &RecognizeWorker::failed);
        QSignalSpy finished(&worker, &QThread::finished);
        worker.start();
        // A quick failure can finish before the wait starts.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30000);
        // Exactly one of the two signals is expected, and exactly once; both counts are checked so
        // that a worker reporting both ways fails.
        if (code.isEmpty()) {
            QCOMPARE(done.size(), 1);
            QCOMPARE(failed.size(), 0);
            const auto result = done.first().first().value<RecognitionResult>();
            QCOMPARE(result.fen, ENDING + " w - - 0 1");
        } else {
            QCOMPARE(done.size(), 0);
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.first().first().value<Failure>().code, code);
        }
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below,
// after the class definition, for the meta-object code to compile and link.
QTEST_MAIN(TestRecognize)
#include "test_recognize.moc"
