/*
 * Checks the streaming chat client against a local HTTP server that plays back prepared replies.
 * Most cases call the helper chat, which passes the fixed CONVERSATION to chat_with_endpoint,
 * collects the pieces handed to the callback and turns an exception into fields of a Result. The
 * two cases on stored settings call chat_with_model instead, after writing a configuration with
 * save_api_config. Together they pin down the request that is sent, how the event stream is cut
 * into pieces, and which text each kind of failure gives in each language.
 */
#include "app/i18n.h"
#include "core/coach/chat_client.h"
#include "data/settings.h"
#include "support/environment.h"
#include "support/http_test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::coach;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;

namespace {

// The dash and the Chinese words make the request test cover text beyond ASCII. Roles repeat and
// their order matters, as the messages are compared index by index.
const Conversation CONVERSATION = {
    {QStringLiteral("system"), QStringLiteral("Be a coach.")},
    {QStringLiteral("user"), QStringLiteral("Game: 1. e4 e5 — 你好")},
    {QStringLiteral("assistant"), QStringLiteral("A quiet opening.")},
    {QStringLiteral("user"), QStringLiteral("Why was 2. Nf3 good?")},
};

// Pieces and error can both be filled, since a reply may fail after part of it has arrived.
// chat_error records which exception type ended the call: true for ChatRequestError, false for
// others.
struct Result {
    QStringList pieces;
    QString error; // empty when the call returned normally
    bool chat_error = false;
};

// The call blocks until the reply ends or fails, so the result is complete on return. Timeout
// cases pass a short limit in place of CHAT_TIMEOUT.
Result chat(const QString& base_url, const QString& key, const QString& language,
            std::chrono::milliseconds timeout = CHAT_TIMEOUT) {
    Result result;
    try {
        chat_with_endpoint(
            base_url, key, QStringLiteral("coach-model"), CONVERSATION, language,
            [&result](const QString& piece) { result.pieces.append(piece); }, timeout);
    } catch (const ChatRequestError& error) {
        // A ChatRequestError carries its readable text in failure().detail, so that is what the
        // cases compare. The handler below falls back on what() for other exceptions.
        result.error = error.failure().detail;
        result.chat_error = true;
    } catch (const std::exception& error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

} // namespace

class TestChatClient : public QObject {
    Q_OBJECT

private slots:
    // Empty pieces never reach the callback, but spaces at the edges of a piece stay: joined,
    // these three read "Nf3 develops 和 defends.", and trimming would run the words together.
    void streams_non_empty_pieces_in_order() {
        HttpTestServer server;
        server.reply_with(HttpResponse::chat_stream({QStringLiteral("Nf3 "), QString(),
                                                     QStringLiteral("develops"), QString(),
                                                     QStringLiteral(" 和 defends.")}));
        const Result result = chat(server.base_url() + QStringLiteral("/v1"),
                                   QStringLiteral("sk-1"), QStringLiteral("en-US"));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.pieces, (QStringList{QStringLiteral("Nf3 "), QStringLiteral("develops"),
                                             QStringLiteral(" 和 defends.")}));
    }

    // The stored form of the key and URL may be untidy: "  sk-secret " goes out as "Bearer
    // sk-secret", and "/v1/" leads to "/v1/chat/completions".
    void sends_the_conversation_exactly_with_the_bearer_key() {
        HttpTestServer server;
        server.reply_with(HttpResponse::chat_stream({QStringLiteral("ok")}));
        // A trailing "/" on the base URL does not double the separator.
        chat(server.base_url() + QStringLiteral("/v1/"), QStringLiteral("  sk-secret "),
             QStringLiteral("zh-CN"));
        QCOMPARE(server.requests().size(), 1);
        const auto request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-secret"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // QJsonObject returns its keys sorted, so this list is alphabetical whatever order was
        // sent. Comparing all of them also proves that no further field goes out.
        QCOMPARE(body.keys(), (QStringList{QStringLiteral("messages"), QStringLiteral("model"),
                                           QStringLiteral("stream")}));
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("coach-model"));
        QCOMPARE(body.value(QStringLiteral("stream")).toBool(), true);
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), CONVERSATION.size());
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const QJsonObject message = messages.at(i).toObject();
            QCOMPARE(message.value(QStringLiteral("role")).toString(), CONVERSATION[i].role);
            QCOMPARE(message.value(QStringLiteral("content")).toString(), CONVERSATION[i].content);
        }
    }

    // Walks through what an event stream may hold besides text: a comment line starting with a
    // colon, an empty choices list, an event with usage figures only, and CRLF line ends. None of
    // these may give a piece or an error.
    void skips_chunks_without_choices() {
        HttpTestServer server;
        HttpResponse reply;
        reply.content_type = "text/event-stream";
        reply.framing = HttpResponse::Framing::chunked;
        reply.pieces = {
            {": keep-alive comment\n\ndata: {\"choices\":[]}\n\n"},
            {"data: {\"usage\":{\"total_tokens\":3}}\r\n\r\n", 10},
            // One event cut across two network reads.
            {"data: {\"choices\":[{\"delta\":{\"content\":\"Hel", 10},
            {"lo\"}}]}\n\n", 10},
            {"data: [DONE]\n\n", 10},
            {"data: {\"choices\":[{\"delta\":{\"content\":\"after done\"}}]}\n\n"},
        };
        server.reply_with(reply);
        const Result result = chat(server.base_url(), QStringLiteral("k"), QStringLiteral("en-US"));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // "Hel" and "lo" arrive apart but belong to one event, so the client must hold the first
        // part until the blank line that ends the event, and then give a single piece. The event
        // after [DONE] is ignored.
        QCOMPARE(result.pieces, QStringList{QStringLiteral("Hello")});
    }

    // 401 and 429 have texts of their own, while other statuses share one that shows the number. A
    // language without texts, here fr-FR, gets the English one.
    void failure_messages_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("401 en") << 401 << "en-US"
                                << "Invalid API key. Please check your settings.";
        QTest::newRow("401 zh") << 401 << "zh-CN"
                                << "API 密钥无效，请检查设置。";
        QTest::newRow("429 en") << 429 << "en-US"
                                << "Too many API requests. Please try again later.";
        QTest::newRow("429 zh") << 429 << "zh-CN"
                                << "API 请求过于频繁，请稍后重试。";
        QTest::newRow("503 en") << 503 << "en-US"
                                << "The API service returned an error (HTTP 503).";
        QTest::newRow("500 zh") << 500 << "zh-CN"
                                << "API 服务返回错误（HTTP 500）。";
        QTest::newRow("404 other language") << 404 << "fr-FR"
                                            << "The API service returned an error (HTTP 404).";
    }

    void failure_messages() {
        QFETCH(int, status);
        QFETCH(QString, language);
        QFETCH(QString, message);
        HttpTestServer server;
        // The server's own explanation, which includes part of a key, must not reach the user: the
        // expected message is the client's fixed text alone.
        server.reply_with(HttpResponse::json(
            status, R"({"error":{"message":"Incorrect API key provided: sk-sec***"}})"));
        const Result result = chat(server.base_url(), QStringLiteral("sk-secret"), language);
        QVERIFY(result.chat_error);
        QCOMPARE(result.error, message);
        QCOMPARE(server.requests().size(), 1); // no retry
    }

    void time_out_without_data_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en-US"
                            << "Request timed out. Please try again later.";
        QTest::newRow("zh") << "zh-CN"
                            << "请求超时，请稍后重试。";
    }

    // The server takes the request but sends nothing back. With a limit of 300 ms the case ends
    // quickly, and the failure must be a ChatRequestError with the timeout text in the chosen
    // language.
    void time_out_without_data() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        HttpTestServer server;
        server.reply_with(HttpResponse::stalled());
        const Result result =
            chat(server.base_url(), QStringLiteral("k"), language, std::chrono::milliseconds(300));
        QVERIFY(result.chat_error);
        QCOMPARE(result.error, message);
    }

    // The limit holds after the reply has begun, too. Here the connection stays open after "one",
    // so only the timeout can end the call, and the piece already delivered is kept.
    void a_stream_that_stalls_after_pieces_times_out_keeping_them() {
        HttpTestServer server;
        HttpResponse reply = HttpResponse::chat_stream({QStringLiteral("one")});
        reply.pieces.removeLast(); // no end of stream
        reply.end = HttpResponse::End::stall;
        server.reply_with(reply);
        const Result result = chat(server.base_url(), QStringLiteral("k"), QStringLiteral("en-US"),
                                   std::chrono::milliseconds(300));
        QCOMPARE(result.pieces, QStringList{QStringLiteral("one")});
        QCOMPARE(result.error, QStringLiteral("Request timed out. Please try again later."));
    }

    // A refused connection, text that is no URL and an empty URL all lead to the same message,
    // which names both the network and the base URL as things to check.
    void connection_failures_data() {
        QTest::addColumn<QString>("base_url");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        const QString closed =
            QStringLiteral("http://127.0.0.1:%1/v1").arg(tarnwick::test::closed_port());
        QTest::newRow("refused en")
            << closed << "en-US"
            << "Could not reach the API service. Check your network or base URL.";
        QTest::newRow("refused zh") << closed << "zh-CN"
                                    << "无法连接 API 服务，请检查网络或接口地址。";
        QTest::newRow("malformed base URL")
            << "not a url"
            << "en-US"
            << "Could not reach the API service. Check your network or base URL.";
        QTest::newRow("empty base URL")
            << ""
            << "en-US"
            << "Could not reach the API service. Check your network or base URL.";
    }

    void connection_failures() {
        QFETCH(QString, base_url);
        QFETCH(QString, language);
        QFETCH(QString, message);
        const Result result = chat(base_url, QStringLiteral("sk-secret"), language);
        // Bad URLs must end as a ChatRequestError like a network failure does, so that callers
        // need no separate handling for a mistyped setting.
        QVERIFY(result.chat_error);
        QCOMPARE(result.error, message);
    }

    // Unlike the stalled stream, this one is cut by the server, so the call fails at once without
    // waiting for the time limit. Both pieces given before the cut remain.
    void a_broken_stream_keeps_the_pieces_already_given() {
        HttpTestServer server;
        HttpResponse reply =
            HttpResponse::chat_stream({QStringLiteral("one"), QStringLiteral("two")});
        reply.pieces.removeLast();
        reply.end = HttpResponse::End::abort;
        server.reply_with(reply);
        const Result result = chat(server.base_url(), QStringLiteral("k"), QStringLiteral("en-US"));
        QCOMPARE(result.pieces, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
        // The service answered and then broke off: the reply was cut, the service is there.
        QCOMPARE(result.error, t(QStringLiteral("chat_interrupted"), QStringLiteral("en-US")));
        // The literal pins the wording. The comparison with t() alone would also pass if both
        // sides held the same wrong text.
        QCOMPARE(result.error, QStringLiteral("The reply was interrupted"));
    }

    // An error event can follow text that was already delivered. The service's own message is then
    // passed on through an exception that is not a ChatRequestError, so the text is read from
    // what() and chat_error stays false.
    void an_error_inside_the_stream_is_passed_on() {
        HttpTestServer server;
        HttpResponse reply;
        reply.content_type = "text/event-stream";
        reply.framing = HttpResponse::Framing::chunked;
        reply.pieces = {{"data: {\"choices\":[{\"delta\":{\"content\":\"Part\"}}]}\n\n"},
                        {"data: {\"error\":{\"message\":\"model overloaded\"}}\n\n"}};
        server.reply_with(reply);
        const Result result = chat(server.base_url(), QStringLiteral("k"), QStringLiteral("en-US"));
        QCOMPARE(result.pieces, QStringList{QStringLiteral("Part")});
        QVERIFY(!result.chat_error);
        QCOMPARE(result.error, QStringLiteral("model overloaded"));
    }

    // The reply repeats the key, as a careless service might. The error must still say something,
    // but without the key, and the key must not be part of the request path either.
    void the_key_never_appears_in_an_error_text() {
        HttpTestServer server;
        server.reply_with(HttpResponse::json(500, R"({"error":"bad key sk-secret"})"));
        const Result result =
            chat(server.base_url(), QStringLiteral("sk-secret"), QStringLiteral("en-US"));
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!result.error.contains(QStringLiteral("sk-secret")));
        QVERIFY(!server.requests().first().path.contains("sk-secret"));
    }

    void chat_with_model_reads_the_stored_configuration() {
        tarnwick::test::TempHome home;
        HttpTestServer server;
        server.reply_with(HttpResponse::chat_stream({QStringLiteral("stored")}));
        // save_api_config returns something that tests as false when it succeeds, hence the
        // negation. The key, URL and model are then checked by what the server receives, as
        // chat_with_model is given none of them.
        QVERIFY(!save_api_config(QStringLiteral("sk-stored"),
                                 server.base_url() + QStringLiteral("/v1"),
                                 QStringLiteral("stored-model"), QStringLiteral("local")));
        QStringList pieces;
        chat_with_model(CONVERSATION, QStringLiteral("en-US"),
                        [&pieces](const QString& piece) { pieces.append(piece); });
        QCOMPARE(pieces, QStringList{QStringLiteral("stored")});
        QCOMPARE(server.requests().first().header("authorization"), QByteArray("Bearer sk-stored"));
        QCOMPARE(QJsonDocument::fromJson(server.requests().first().body)
                     .object()
                     .value(QStringLiteral("model"))
                     .toString(),
                 QStringLiteral("stored-model"));
        // Empties the stored configuration again; an empty key counts as no key, as the next case
        // shows.
        save_api_config({}, {}, {});
    }

    void no_key_stored_fails_at_once_without_a_request_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en-US"
                            << "No API configured. Set it in Settings > BYOK.";
        // The expected text comes from t() itself, so this row relies on the later check that the
        // error is not merely the name of the text.
        QTest::newRow("zh") << "zh-CN" << t(QStringLiteral("api_key_missing"), "zh-CN");
    }

    // The URL points to a running server, so a request sent in spite of the missing key would be
    // recorded. The call has to throw before it reaches the network.
    void no_key_stored_fails_at_once_without_a_request() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        tarnwick::test::TempHome home;
        HttpTestServer server;
        QVERIFY(
            !save_api_config({}, server.base_url(), QStringLiteral("m"), QStringLiteral("local")));
        QString error;
        try {
            chat_with_model(CONVERSATION, language, [](const QString&) {});
        } catch (const ChatRequestError& failure) {
            error = failure.failure().detail;
        }
        QCOMPARE(error, message);
        // If t() gave back the bare name for a text it does not know, the expected and the actual
        // value would agree in the zh row. This check catches that.
        QVERIFY(error != QStringLiteral("api_key_missing"));
        QVERIFY(server.requests().isEmpty());
    }
};

QTEST_MAIN(TestChatClient)
#include "test_chat_client.moc"
