/*
 * Tests how a PuzzleCollection finds and reads the records of a JSON-lines file. The tests build a
 * collection from a descriptor, mostly over a file they have just written, and compare what
 * count(), offsets() and get() return. Line positions can come from a scan of the file or from an
 * offset table stored beside it, and both ways are covered. An index out of range or a broken line
 * must give no record rather than an error.
 */
#include "data/puzzles_collection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace tarnwick;

namespace {

// Without a line end, so that tests can work out offsets as size() plus the length of the
// separator.
const QByteArray GOOD_A =
    R"({"id":"a","fen":"k7/8/8/8/8/8/8/K7 w - - 0 1","moves":["a1a2"],"rating":900,"themes":[],"opponent_first":true})";
const QByteArray GOOD_B =
    R"({"id":"b","fen":"k7/8/8/8/8/8/8/K7 w - - 0 1","moves":["a1b1"],"rating":null,"themes":["x"],"opponent_first":false})";

void write(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

// Designated initializers would leave the other fields to a compiler warning.
CollectionDescriptor descriptor(const QString& id, const QString& file) {
    // count stays unset, so the collection has to work it out from the file or its table.
    CollectionDescriptor made;
    made.id = id;
    made.file = file;
    return made;
}

} // namespace

class TestPuzzlesCollection : public QObject {
    Q_OBJECT
private slots:
    void lines_and_offsets_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<qint64>>("offsets");
        QTest::addColumn<QStringList>("ids"); // "-" where get is absent
        const qint64 a = GOOD_A.size() + 1;
        QTest::newRow("plain") << GOOD_A + "\n" + GOOD_B + "\n"
                               << QList<qint64>{0, a} << QStringList{"a", "b"};
        QTest::newRow("no final line end")
            << GOOD_A + "\n" + GOOD_B << QList<qint64>{0, a} << QStringList{"a", "b"};
        // The blank lines take 1 and 4 bytes, so the first record starts at 5; after it come its
        // own line end and 3 more bytes of blank lines, which gives 5 + a + 3.
        QTest::newRow("blank lines are not counted")
            << "\n  \t\n" + GOOD_A + "\n\r\n\n" + GOOD_B + "\n  " << QList<qint64>{5, 5 + a + 3}
            << QStringList{"a", "b"};
        QTest::newRow("crlf") << GOOD_A + "\r\n" + GOOD_B + "\r\n"
                              << QList<qint64>{0, a + 1} << QStringList{"a", "b"};
        // Broken lines still take an index, so "b" stays at 3. The starts are running sums of the
        // line lengths 9, 4 and 11: 0, 9, 13, 24.
        QTest::newRow("broken lines read as absent")
            << "not json\n[1]\n{\"id\":\"\xff\"}\n" + GOOD_B + "\n"
            << QList<qint64>{0, 9, 13, 24} << QStringList{"-", "-", "-", "b"};
        QTest::newRow("empty file") << QByteArray() << QList<qint64>{} << QStringList{};
    }

    void lines_and_offsets() {
        QFETCH(QByteArray, content);
        QFETCH(QList<qint64>, offsets);
        QFETCH(QStringList, ids);
        QTemporaryDir dir;
        const QString path = dir.filePath("c.jsonl");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        file.close();

        PuzzleCollection collection(descriptor("c", path));
        QCOMPARE(collection.count(), offsets.size());
        QCOMPARE(QList<qint64>(collection.offsets().begin(), collection.offsets().end()), offsets);
        for (qint64 i = 0; i < ids.size(); ++i) {
            const auto record = collection.get(i);
            QCOMPARE(record ? record->id : QString("-"), ids[i]);
        }
        QVERIFY(!collection.get(-1));
        QVERIFY(!collection.get(ids.size()));
    }

    void offsets_cross_read_blocks() {
        // Lines longer than the reader's block and a count far past one block.
        QTemporaryDir dir;
        const QString path = dir.filePath("big.jsonl");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray long_id(3 << 20, 'z');
        file.write("{\"id\":\"" + long_id + "\"}\n");
        for (int i = 0; i < 30000; ++i) {
            // The long line has index 0, so number i stands at index i + 1 and index 30000 holds
            // "29999".
            file.write("{\"id\":\"" + QByteArray::number(i) + "\",\"moves\":[\"a1a2\"]}\n");
        }
        file.close();
        PuzzleCollection collection(descriptor("big", path));
        QCOMPARE(collection.count(), 30001);
        QCOMPARE(collection.get(0)->id.size(), long_id.size());
        QCOMPARE(collection.get(30000)->id, QString("29999"));
        QCOMPARE(collection.get(12345)->moves, QStringList{"a1a2"});
    }

    void stored_offset_table_is_used_only_while_it_fits() {
        QTemporaryDir dir;
        const QString path = dir.filePath("t.jsonl");
        const QByteArray content = GOOD_A + "\n" + GOOD_B + "\n";
        write(path, content);
        // A table that sends index 0 to the second line shows whether it is read.
        QByteArray table;
        for (qint64 offset : {GOOD_A.size() + 1, qint64(0)}) {
            char bytes[8];
            qToLittleEndian<qint64>(offset, bytes);
            table.append(bytes, 8);
        }
        // The trailer ties the table to a count of 2 and to the size of the collection file; both
        // have to agree before the table is used.
        write(offset_table_file(path), table + offset_table_trailer(2, content.size()));
        QCOMPARE(offset_table_file(path), dir.filePath("t.offsets"));

        PuzzleCollection stored(descriptor("t", path));
        QCOMPARE(stored.count(), 2);
        QCOMPARE(stored.get(0)->id, QString("b"));
        QCOMPARE(stored.get(1)->id, QString("a"));
        QVERIFY(!stored.get(2));
        QVERIFY(!stored.get(-1));

        // The collection file changed size since: the table is stale and the lines count.
        write(path, content + GOOD_A + "\n");
        PuzzleCollection stale(descriptor("t", path));
        QCOMPARE(stale.count(), 3);
        QCOMPARE(stale.get(0)->id, QString("a"));

        // A table cut short is no table either.
        write(path, content);
        // The file size fits again, so the one thing wrong is the length: 8 bytes hold one offset
        // where the trailer promises two.
        write(offset_table_file(path), table.left(8) + offset_table_trailer(2, content.size()));
        PuzzleCollection cut(descriptor("t", path));
        QCOMPARE(cut.get(0)->id, QString("a"));
    }

    void descriptor_count_wins_and_missing_file_is_empty() {
        CollectionDescriptor counted = descriptor("x", "/nonexistent/x.jsonl");
        counted.name = "X";
        counted.count = 7;
        PuzzleCollection collection(counted);
        // The count given in the descriptor is taken as it is, without a look at the file, so
        // count() can say 7 while offsets() is empty and get() finds nothing.
        QCOMPARE(collection.count(), 7);
        QVERIFY(!collection.get(0));
        QVERIFY(collection.offsets().empty());
        QCOMPARE(collection.name(), QString("X"));
        QVERIFY(!collection.builtin());
    }

    void odd_field_types_read_leniently() {
        QTemporaryDir dir;
        const QString path = dir.filePath("odd.jsonl");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"id":5,"fen":"f","moves":["a1a2",3],"rating":"9","opponent_first":1})");
        file.close();
        PuzzleCollection collection(descriptor("odd", path));
        const auto record = collection.get(0);
        QVERIFY(record);
        // A field of the wrong type falls back by itself instead of spoiling the record: the
        // number 5 as id reads as empty, the move 3 is dropped, the text "9" is no rating and 1 is
        // not true.
        QCOMPARE(record->id, QString());
        QCOMPARE(record->moves, QStringList{"a1a2"});
        QVERIFY(!record->rating);
        QVERIFY(!record->opponent_first);
    }
};

QTEST_GUILESS_MAIN(TestPuzzlesCollection)
#include "test_puzzles_collection.moc"
