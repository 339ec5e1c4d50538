/*
 * Tests the two stages that turn a streamed chat reply into text. SseLineReader takes raw reads,
 * keeps an unfinished line between calls and hands back the payloads of data lines, so its feed
 * and finish calls are checked as one ordered sequence. parse_chat_chunk then sorts a single
 * payload into text, skip, done or error, checked row by row from a table.
 */
#include "core/coach/sse.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::coach;

// Registers the enum with QVariant, which addColumn and QFETCH use to carry the kind column.
Q_DECLARE_METATYPE(tarnwick::coach::ChatChunk::Kind)

class TestSse : public QObject {
    Q_OBJECT

private slots:
    void lines_are_joined_across_reads() {
        SseLineReader reader;
        // The read stops inside the field name, so "da" has to wait for "ta:two" in the next call.
        QCOMPARE(reader.feed("data: one\n\nda"), QList<QByteArray>{"one"});
        // "two" is held back even after the carriage return and comes out, without it, once the
        // newline arrives.
        QCOMPARE(reader.feed("ta:two\r"), QList<QByteArray>{});
        QCOMPARE(reader.feed("\n: comment\nevent: x\ndata: three"), QList<QByteArray>{"two"});
        // No newline ended this line, so finish has to flush it, and a second finish finds nothing
        // left.
        QCOMPARE(reader.finish(), QList<QByteArray>{"three"});
        QCOMPARE(reader.finish(), QList<QByteArray>{});
    }

    void chunks_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<ChatChunk::Kind>("kind");
        QTest::addColumn<QString>("text");
        using Kind = ChatChunk::Kind;
        QTest::newRow("text") << QByteArray(R"({"choices":[{"delta":{"content":"é5"}}]})")
                              << Kind::text << "é5";
        QTest::newRow("first choice only")
            << QByteArray(R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})")
            << Kind::text << "a";
        QTest::newRow("empty delta")
            << QByteArray(R"({"choices":[{"delta":{"content":""}}]})") << Kind::skip << "";
        QTest::newRow("role only")
            << QByteArray(R"({"choices":[{"delta":{"role":"assistant"}}]})") << Kind::skip << "";
        QTest::newRow("null content")
            << QByteArray(R"({"choices":[{"delta":{"content":null}}]})") << Kind::skip << "";
        QTest::newRow("no choices") << QByteArray(R"({"choices":[]})") << Kind::skip << "";
        QTest::newRow("usage only") << QByteArray(R"({"usage":{}})") << Kind::skip << "";
        QTest::newRow("done") << QByteArray("[DONE]") << Kind::done << "";
        QTest::newRow("blank") << QByteArray("") << Kind::skip << "";
        QTest::newRow("error object") << QByteArray(R"({"error":{"message":"quota exceeded"}})")
                                      << Kind::error << "quota exceeded";
        // Unparsable payloads surface as an error that quotes the raw bytes instead of being
        // skipped like an empty delta.
        QTest::newRow("not JSON") << QByteArray("{oops") << Kind::error
                                  << "Unexpected data in the reply stream: {oops";
        QTest::newRow("JSON but not an object")
            << QByteArray("[1]") << Kind::error << "Unexpected data in the reply stream: [1]";
    }

    void chunks() {
        QFETCH(QByteArray, payload);
        QFETCH(ChatChunk::Kind, kind);
        QFETCH(QString, text);
        const ChatChunk chunk = parse_chat_chunk(payload);
        QCOMPARE(chunk.kind, kind);
        QCOMPARE(chunk.text, text);
    }
};

QTEST_GUILESS_MAIN(TestSse)
#include "test_sse.moc"
