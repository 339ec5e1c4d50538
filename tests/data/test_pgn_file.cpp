/*
 * Checks how PGN bytes become text, first on byte arrays and then through a file on disk. Bytes
 * that are valid UTF-8 are read as such, and otherwise the whole input is read as Windows-1252. A
 * file that cannot be read gives an error message and empty text.
 */
#include "data/pgn_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

class TestPgnFile : public QObject {
    Q_OBJECT

private slots:
    void decodes_utf8_else_windows_1252_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("[White \"Ann\"]\n1. e4") << "[White \"Ann\"]\n1. e4";
        QTest::newRow("utf-8") << QByteArray("[White \"M\xC3\xBCller\"]") << "[White \"Müller\"]";
        // The byte order mark is dropped and does not appear in the text.
        QTest::newRow("utf-8 with bom")
            << QByteArray("\xEF\xBB\xBF[White \"\xE5\xBC\xA0\"]") << "[White \"张\"]";
        QTest::newRow("latin-1 letters")
            << QByteArray("[White \"M\xFCller, Ren\xE9\"]") << "[White \"Müller, René\"]";
        // The range where Windows-1252 and Latin-1 differ.
        QTest::newRow("cp1252 specials")
            << QByteArray("\x80 \x8A\x9A \x93quoted\x94 \x96") << "€ Šš “quoted” –";
        // The choice is made for the whole text: the lone E9 is invalid UTF-8, so even the valid
        // pair C3 A9 is read as two characters.
        QTest::newRow("one bad byte in utf-8 text")
            << QByteArray("\xC3\xA9 then \xE9") << "Ã© then é";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void decodes_utf8_else_windows_1252() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decode_pgn_bytes(bytes), text);
    }

    void reads_a_file_or_says_why_not() {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.pgn");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The last letter e is written as \x65 because a plain e after \xE7 would be taken as
        // another hex digit. The line ends must come back as CRLF.
        file.write("[White \"G\xF6k\xE7\x65\"]\r\n\r\n1. e4 e5 *\r\n");
        file.close();
        const PgnFileText read = read_pgn_file(path);
        QVERIFY(!read.error);
        QCOMPARE(read.text, QString("[White \"Gökçe\"]\r\n\r\n1. e4 e5 *\r\n"));

        const PgnFileText missing = read_pgn_file(dir.filePath("missing.pgn"));
        QVERIFY(missing.error);
        QVERIFY(!missing.error->isEmpty());
        QVERIFY(missing.text.isEmpty());
        QVERIFY(read_pgn_file(dir.path()).error); // a folder
    }
};

QTEST_GUILESS_MAIN(TestPgnFile)
#include "test_pgn_file.moc"
