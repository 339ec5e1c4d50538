// The shipped artwork is the output of our generators under tools/: running them again
// must give the committed files, so nobody edits one by hand and loses it the next time
// the generator runs. "The same" is judged as artwork_difference does: containers
// exactly, pixels, samples and coordinates within a rounding's tolerance.
#include "support/artwork_compare.h"
#include "support/environment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The generators are looked up in the directory named by TW_BINARY_DIR. When the variable is unset
// the path is empty, QDir then means the current directory, and the name is resolved from there.
QString tool(const QString& name) {
    return QDir(qEnvironmentVariable("TW_BINARY_DIR")).filePath(name);
}

QString asset(const QString& relative) {
    return QDir(tarnwick::test::source_dir()).filePath("assets/" + relative);
}

// A file that cannot be opened gives an empty array, just as an empty file does, so a caller that
// needs real bytes has to check for emptiness itself.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a generator; an empty string on success, else what went wrong.
QString run(const QString& name, const QStringList& arguments) {
    // Checked first so that a generator nobody built is reported as such, and not as a failed
    // start with an empty error text.
    if (!QFile::exists(tool(name))) {
        return name + " is not built (build all targets before the tests)";
    }
    QProcess process;
    process.start(tool(name), arguments);
    // waitForFinished is false both when the program could not start and when it is still running
    // after 60 seconds. In the second case QProcess's destructor kills it on the way out, so no
    // generator outlives its test.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return name + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
    }
    return {};
}

// Encodes in memory, so that altered pictures can be put straight into test rows or icon entries
// without a temporary file.
QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The committed PNG with one pixel's channels nudged by `by`, saved again.
QByteArray nudged_png(const QByteArray& png, int by) {
    // In ARGB32 setPixel takes a colour. In a format with a palette it would take an index
    // instead, and the nudge would mean something else.
    QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    const QPoint at(image.width() / 2, image.height() / 2);
    const QRgb pixel = image.pixel(at);
    // Turns round where adding would pass 255, so the channel still changes by the full amount:
    // with `by` 64, 100 becomes 164, but 250 becomes 186. Alpha is left as it was.
    const auto nudge = [by](int value) { return value + by <= 255 ? value + by : value - by; };
    image.setPixel(
        at, qRgba(nudge(qRed(pixel)), nudge(qGreen(pixel)), nudge(qBlue(pixel)), qAlpha(pixel)));
    // Goes back to the pixel format the PNG had when loaded, so that the nudged pixel is the
    // intended difference and not a new image format.
    return png_bytes(image.convertToFormat(QImage::fromData(png, "PNG").format()));
}

// Changes one 16-bit sample, stored low byte first, in its own copy of the data. Samples are
// counted from byte 44, so index 200 is bytes 444 and 445; the caller must make sure the data
// reaches that far.
QByteArray with_sample(QByteArray wav, qsizetype index, int by) {
    const qsizetype at = 44 + 2 * index;
    const qint16 value = qint16(quint8(wav[at]) | quint8(wav[at + 1]) << 8);
    // Moves towards zero, so a loud sample cannot overflow 16 bits: with `by` 900, 32767 becomes
    // 31867 and -32768 becomes -31868.
    const qint16 changed = qint16(value + (value < 0 ? by : -by));
    wav[at] = char(changed & 0xff);
    wav[at + 1] = char((changed >> 8) & 0xff);
    return wav;
}

} // namespace

// The first three tests run a generator into a temporary directory and compare its files with the
// committed ones. The last one tests the comparison itself, since a comparison that let everything
// pass would make the other three worthless.
class TestArtwork : public QObject {
    Q_OBJECT
private slots:
    void drawn_icons_match_their_generator() {
        QTemporaryDir out;
        const QString error = run("draw_icons", {out.path()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList made = QDir(out.path()).entryList(QDir::Files);
        // The loop visits only what was made, so this count is what notices a generator that has
        // stopped writing one of its icons.
        QCOMPARE(made.size(), 15);
        for (const QString& name : made) {
            const QString difference = tarnwick::test::artwork_difference(
                name, read(QDir(out.path()).filePath(name)), read(asset("icons/" + name)));
            QVERIFY2(difference.isEmpty(), qPrintable(name + ": " + difference));
        }
    }

    void application_icons_match_the_mark() {
        QTemporaryDir out;
        QVERIFY(QDir(out.path()).mkpath("icons"));
        // The generator is given just the temporary directory, so the mark it draws from is copied
        // there first. QFile::copy creates no directories, hence the mkpath before it. The
        // committed assets are only read.
        QVERIFY(QFile::copy(asset("icons/app_icon.svg"), out.filePath("icons/app_icon.svg")));
        const QString error = run("make_app_icon", {out.path()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList files{"app.ico", "app.icns"};
        for (const QString& png : QDir(out.filePath("app_icons")).entryList(QDir::Files)) {
            files << "app_icons/" + png;
        }
        // Two icon containers and nine PNGs. The names are relative, so the same string finds a
        // file both in the output and under assets.
        QCOMPARE(files.size(), 11);
        for (const QString& name : files) {
            const QString difference = tarnwick::test::artwork_difference(
                name, read(out.filePath(name)), read(asset(name)));
            QVERIFY2(difference.isEmpty(), qPrintable(name + ": " + difference));
        }
    }

    void move_sounds_match_their_synthesiser() {
        QTemporaryDir out;
        const QString error = run("make_sounds", {out.path()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList made = QDir(out.path()).entryList(QDir::Files);
        // As with the icons, a sound that is no longer generated would otherwise just be left out
        // of the loop.
        QCOMPARE(made.size(), 7);
        for (const QString& name : made) {
            const QString difference = tarnwick::test::artwork_difference(
                name, read(QDir(out.path()).filePath(name)), read(asset("sounds/digital/" + name)));
            QVERIFY2(difference.isEmpty(), qPrintable(name + ": " + difference));
        }
    }

    // What another processor's rounding may change passes; what a changed generator
    // changes does not.
    void the_comparison_tolerates_rounding_only_data() {
        using namespace tarnwick::test;
        // Each row holds a file name, the altered bytes, the committed bytes and whether the two
        // must count as the same.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("made");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<bool>("same");
        const QByteArray png = read(asset("app_icons/tarnwick-64.png"));
        QVERIFY(!png.isEmpty());
        QTest::newRow("png as committed") << "a.png" << png << png << true;
        QTest::newRow("png, a channel one level off")
            << "a.png" << nudged_png(png, 1) << png << true;
        QTest::newRow("png, a channel a quarter off")
            << "a.png" << nudged_png(png, 64) << png << false;
        QImage moved = QImage::fromData(png, "PNG");
        {
            // The inner scope ends the painter before the image is encoded, as the picture must
            // not be in use by a painter when it is saved.
            QPainter painter(&moved);
            painter.fillRect(QRect(0, 0, 6, 6), Qt::red);
        }
        QTest::newRow("png with a shape added") << "a.png" << png_bytes(moved) << png << false;
        QTest::newRow("png of another size")
            << "a.png" << png_bytes(QImage::fromData(png, "PNG").scaled(32, 32)) << png << false;

        const QByteArray ico = read(asset("app.ico"));
        IconFile nudged = parse_ico(ico);
        // The index 3 used next relies on this count.
        QVERIFY(nudged.valid && nudged.entries.size() == 9);
        nudged.entries[3].image = nudged_png(nudged.entries[3].image, 1);
        // Proves that the nudge reached the file. Were the bytes equal, the row expecting
        // tolerance would pass without testing it.
        QVERIFY(write_ico(nudged) != ico);
        QTest::newRow("ico as committed") << "app.ico" << write_ico(parse_ico(ico)) << ico << true;
        QTest::newRow("ico, an image one level off")
            << "app.ico" << write_ico(nudged) << ico << true;
        // Every variant starts from a fresh parse, so that changes do not add up and each row
        // fails for one reason only. Here the image stays as it was and just the entry's
        // description differs.
        IconFile deeper = parse_ico(ico);
        deeper.entries[0].fields[6] = 24; // bits per pixel
        QTest::newRow("ico entry of another depth")
            << "app.ico" << write_ico(deeper) << ico << false;
        IconFile fewer = parse_ico(ico);
        fewer.entries.removeLast();
        QTest::newRow("ico without its largest image")
            << "app.ico" << write_ico(fewer) << ico << false;

        const QByteArray icns = read(asset("app.icns"));
        IconFile soft = parse_icns(icns);
        QVERIFY(soft.valid && soft.entries.size() == 11);
        soft.entries[0].image = nudged_png(soft.entries[0].image, 2);
        QTest::newRow("icns, an image two levels off")
            << "app.icns" << write_icns(soft) << icns << true;
        IconFile swapped = parse_icns(icns);
        // The images keep their places and only their descriptions change hands, so pixels alone
        // could not show the difference.
        std::swap(swapped.entries[0].fields, swapped.entries[1].fields);
        QTest::newRow("icns with two types swapped")
            << "app.icns" << write_icns(swapped) << icns << false;

        const QByteArray svg = "<svg viewBox=\"0 0 24 24\"><path d=\"M12.5 3.25L20 20.1Z\"/></svg>";
        // A step of 0.01 has to pass as rounding, while 0.5 in the next row must not.
        // QByteArray::replace works in place, hence the copy of svg for each row.
        QTest::newRow("svg, a coordinate rounded the other way")
            << "a.svg" << QByteArray(svg).replace("3.25", "3.26") << svg << true;
        QTest::newRow("svg, a coordinate moved")
            << "a.svg" << QByteArray(svg).replace("3.25", "3.75") << svg << false;
        // The numbers stay the same and only the letter changes, so this row fails on the command
        // and not on a coordinate.
        QTest::newRow("svg, another command")
            << "a.svg" << QByteArray(svg).replace("L20", "Q20") << svg << false;
        QTest::newRow("svg, one point more")
            << "a.svg" << QByteArray(svg).replace("Z", " 4 4Z") << svg << false;

        const QByteArray wav = read(asset("sounds/digital/capture.wav"));
        // Sample 200 ends at byte 445, so this size keeps with_sample inside the data.
        QVERIFY(wav.size() > 1000);
        QTest::newRow("wav, a sample one off")
            << "a.wav" << with_sample(wav, 200, 1) << wav << true;
        QTest::newRow("wav, a sample far off")
            << "a.wav" << with_sample(wav, 200, 900) << wav << false;
        // Two bytes are one sample: the remaining ones are identical, and the length alone must
        // count as a difference.
        QTest::newRow("wav, shorter") << "a.wav" << wav.chopped(2) << wav << false;
    }
    void the_comparison_tolerates_rounding_only() {
        QFETCH(QString, name);
        QFETCH(QByteArray, made);
        QFETCH(QByteArray, kept);
        QFETCH(bool, same);
        const QString difference = tarnwick::test::artwork_difference(name, made, kept);
        // Comparing with `same` covers both directions: a tolerated change must give an empty
        // text, and a real one must give some text.
        QVERIFY2(difference.isEmpty() == same, qPrintable(difference));
    }
};

// No GUI application is needed: images are loaded, filled and saved in memory, and no window is
// opened.
QTEST_GUILESS_MAIN(TestArtwork)
#include "test_artwork.moc"
