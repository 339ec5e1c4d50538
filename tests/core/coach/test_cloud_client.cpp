/*
 * Exercises the cloud service client over real HTTP on the loopback address: the headers and JSON
 * it sends, the text it streams back, and the errors it raises. Pure helpers such as headers and
 * build_payload are called directly, while the account calls and stream_reply run against an
 * HttpTestServer whose reply is set first and whose recorded requests are inspected afterwards.
 * The local stream helper turns a thrown CloudRequestError into a value, so a test can look at the
 * pieces received and the error together. Slots ending in _data supply the rows for the slot of
 * the same name without that ending.
 */
#include "app/i18n.h"
#include "core/coach/cloud_client.h"
#include "support/http_test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::coach;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;

namespace {

// Both members can be filled at once: a reply that breaks off leaves its earlier pieces in place
// beside the error. An empty error means that stream_reply returned normally.
struct StreamResult {
    QStringList pieces;
    std::optional<CloudRequestError> error;
};

// The game and analysis texts are padded with spaces here so that callers can check the trimmed
// values in the request body. Only CloudRequestError is caught, so an exception of another type
// leaves the helper and fails the test.
StreamResult stream(const QString& server, const QString& token,
                    std::chrono::milliseconds timeout = REQUEST_TIMEOUT,
                    const QString& language = QStringLiteral("en-US")) {
    // Declared outside the try block so that pieces appended before an exception are still there
    // to return.
    StreamResult result;
    try {
        stream_reply(
            server, token, QStringLiteral(" 1. e4 e5 "), QStringLiteral(" 1. e4 +0.3 "),
            {{QStringLiteral("user"), QStringLiteral("Why?")}}, language, QStringLiteral("white"),
            [&result](const QString& piece) { result.pieces.append(piece); }, timeout);
    } catch (const CloudRequestError& error) {
        result.error = error;
    }
    return result;
}

// The text expected for both the unknown_token and the missing_token code, whether the error comes
// from an account call or from a stream.
const QString SIGN_IN_FIRST = QStringLiteral("Sign in first (Settings > Cloud account...).");

} // namespace

class TestCloudClient : public QObject {
    Q_OBJECT

private slots:
    // Surrounding white space, including a line break, is trimmed from the token before use. A
    // token that is blank after trimming gives no header at all, not a "Bearer " with nothing
    // behind it.
    void bearer_header_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("token") << "abc.def" << 1 << QByteArray("Bearer abc.def");
        QTest::newRow("padded") << "  abc \n" << 1 << QByteArray("Bearer abc");
        QTest::newRow("empty") << "" << 0 << QByteArray();
        QTest::newRow("white space only") << " \t " << 0 << QByteArray();
    }

    void bearer_header() {
        QFETCH(QString, token);
        QFETCH(int, count);
        QFETCH(QByteArray, value);
        const HttpHeaders set = headers(token);
        QCOMPARE(set.size(), count);
        // An empty list has no first element, so the name and value are compared only in rows that
        // expect a header.
        if (count) {
            QCOMPARE(set.first().first, QByteArray("Authorization"));
            QCOMPARE(set.first().second, value);
        }
    }

    // Four messages go in and two come out: the system and tool entries are dropped, and Q1 stays
    // ahead of A1. The system prompt therefore does not leave the machine in the history. The
    // game, analysis and language are trimmed on the way.
    void payload_keeps_only_questions_and_replies() {
        const Conversation history = {
            {QStringLiteral("system"), QStringLiteral("secret prompt")},
            {QStringLiteral("user"), QStringLiteral("Q1")},
            {QStringLiteral("tool"), QStringLiteral("x")},
            {QStringLiteral("assistant"), QStringLiteral("A1")},
        };
        const QJsonObject payload =
            build_payload(QStringLiteral("\n1. e4\n"), QStringLiteral(" data "), history,
                          QStringLiteral(" en-US "), QStringLiteral("black"));
        QCOMPARE(payload.value(QStringLiteral("pgn")).toString(), QStringLiteral("1. e4"));
        QCOMPARE(payload.value(QStringLiteral("analysis")).toString(), QStringLiteral("data"));
        QCOMPARE(payload.value(QStringLiteral("language")).toString(), QStringLiteral("en-US"));
        QCOMPARE(payload.value(QStringLiteral("side")).toString(), QStringLiteral("black"));
        const QJsonArray sent = payload.value(QStringLiteral("history")).toArray();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).toObject(),
                 (QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("content"), QStringLiteral("Q1")}}));
        QCOMPARE(sent.at(1).toObject().value(QStringLiteral("role")).toString(),
                 QStringLiteral("assistant"));
    }

    // The side is matched exactly, so "White" with a capital counts as unknown, and whatever is
    // neither "white" nor "black" turns into an empty string.
    void payload_side_data() {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("sent");
        QTest::newRow("white") << "white"
                               << "white";
        QTest::newRow("black") << "black"
                               << "black";
        QTest::newRow("wrong case") << "White"
                                    << "";
        QTest::newRow("unknown") << "unknown"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void payload_side() {
        QFETCH(QString, side);
        QFETCH(QString, sent);
        // toString() gives an empty string for a missing key as well as for an empty value, so the
        // rows expecting "" accept either form.
        QCOMPARE(build_payload({}, {}, {}, {}, side).value(QStringLiteral("side")).toString(),
                 sent);
    }

    // The rows cover how an error status and its body become a message. A known code inside a
    // detail object selects its own text and sets has_detail. Otherwise the message is the general
    // one with the HTTP status in it.
    void error_replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("has_detail");
        QTest::newRow("unknown token")
            << 401 << QByteArray(R"({"detail":{"code":"unknown_token"}})") << "en-US"
            << SIGN_IN_FIRST << "unknown_token" << true;
        QTest::newRow("missing token")
            << 401 << QByteArray(R"({"detail":{"code":"missing_token"}})") << "en-US"
            << SIGN_IN_FIRST << "missing_token" << true;
        QTest::newRow("taken, with other members")
            << 409 << QByteArray(R"({"detail":{"code":"username_taken","message":"no"}})")
            << "en-US"
            << "That username is taken. Try another one."
            << "username_taken" << true;
        QTest::newRow("too many attempts")
            << 429 << QByteArray(R"({"detail":{"code":"too_many_attempts"}})") << "en-US"
            << "Too many attempts. Wait a moment and try again."
            << "too_many_attempts" << true;
        QTest::newRow("html 500") << 500 << QByteArray("<html><body>Oops</body></html>") << "en-US"
                                  << "The cloud service returned an error (HTTP 500)."
                                  << "" << false;
        // Here detail is a plain string and not an object holding a code. The word in it is not
        // taken as a code, so the 409 falls back to the general message although username_taken is
        // a known code.
        QTest::newRow("detail is text")
            << 409 << QByteArray(R"({"detail":"username_taken"})") << "en-US"
            << "The cloud service returned an error (HTTP 409)."
            << "" << false;
        // A code without a text of its own is still reported through service_code(), so a caller
        // can act on it, while the message stays general and service_detail() is empty.
        QTest::newRow("unknown code keeps it, no detail")
            << 503 << QByteArray(R"({"detail":{"code":"coach_unavailable"}})") << "en-US"
            << "The cloud service returned an error (HTTP 503)."
            << "coach_unavailable" << false;
        QTest::newRow("empty body") << 502 << QByteArray() << "en-US"
                                    << "The cloud service returned an error (HTTP 502)."
                                    << "" << false;
        QTest::newRow("Chinese") << 401 << QByteArray(R"({"detail":{"code":"bad_credentials"}})")
                                 << "zh-CN" << t(QStringLiteral("cloud_bad_credentials"), "zh-CN")
                                 << "bad_credentials" << true;
    }

    void error_replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, language);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(bool, has_detail);
        HttpTestServer server;
        server.reply_with(HttpResponse::json(status, body));
        try {
            fetch_account(server.base_url(), QStringLiteral("tok"), language);
            // Reached only if the call returns without throwing. Without it, a client that
            // swallowed the error would pass, because the comparisons all sit in the handler.
            QFAIL("no error");
        } catch (const CloudRequestError& error) {
            QCOMPARE(error.failure().detail, message);
            // Translation keys start with "cloud_", so this catches a raw key shown to the user in
            // place of its text.
            QVERIFY(!error.failure().detail.startsWith(QStringLiteral("cloud_")));
            QCOMPARE(error.service_code(), code);
            QCOMPARE(!error.service_detail().isEmpty(), has_detail);
        }
    }

    // Registering and signing in carry the password in the body and no token, while the other
    // three operations identify the user by bearer token. Reading the account and signing out have
    // no body.
    void account_requests_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("register") << "register" << QByteArray("POST")
                                  << QByteArray("/v1/accounts/register") << QByteArray()
                                  << QByteArray(R"({"password":"pass word","username":"ann"})");
        QTest::newRow("sign in") << "sign_in" << QByteArray("POST")
                                 << QByteArray("/v1/accounts/login") << QByteArray()
                                 << QByteArray(R"({"password":"pass word","username":"ann"})");
        QTest::newRow("me") << "me" << QByteArray("GET") << QByteArray("/v1/accounts/me")
                            << QByteArray("Bearer tok") << QByteArray();
        QTest::newRow("rename") << "rename" << QByteArray("POST")
                                << QByteArray("/v1/accounts/rename") << QByteArray("Bearer tok")
                                << QByteArray(R"({"username":"ann"})");
        QTest::newRow("sign out") << "sign_out" << QByteArray("POST")
                                  << QByteArray("/v1/accounts/logout") << QByteArray("Bearer tok")
                                  << QByteArray();
    }

    void account_requests() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, body);
        HttpTestServer server;
        // One reply serves all five operations, since it holds a token, an account object and a
        // username at the top level. Set once, it answers both requests made in the loop below.
        server.reply_with(HttpResponse::json(
            200, R"({"token":"new","account":{"username":"ann"},"username":"ann"})"));
        // The same URLs with and without a trailing "/" on the server address.
        for (const QString& base : {server.base_url(), server.base_url() + QStringLiteral("//")}) {
            QJsonObject reply;
            const QString user = QStringLiteral("ann");
            const QString password = QStringLiteral("pass word");
            const QString token = QStringLiteral("tok");
            if (operation == QLatin1String("register"))
                reply = register_account(base, user, password);
            else if (operation == QLatin1String("sign_in"))
                reply = sign_in(base, user, password);
            else if (operation == QLatin1String("me"))
                reply = fetch_account(base, token);
            else if (operation == QLatin1String("rename"))
                reply = rename(base, token, user);
            else
                sign_out(base, token);
            // sign_out returns nothing, so reply stays empty in that case. For the rest, a
            // username or a token must have come through, which shows that the JSON body was
            // parsed and returned.
            if (operation != QLatin1String("sign_out"))
                QCOMPARE(reply.value(QStringLiteral("username")).toString().isEmpty() &&
                             reply.value(QStringLiteral("token")).toString().isEmpty(),
                         false);
        }
        QCOMPARE(server.requests().size(), 2);
        for (const auto& request : server.requests()) {
            QCOMPARE(request.method, method);
            QCOMPARE(request.path, path);
            QCOMPARE(request.header("authorization"), authorization);
            // Comparing the value alone would not tell an absent header from an empty one, so its
            // presence is checked separately.
            QCOMPARE(request.has_header("authorization"), !authorization.isEmpty());
            // Bodies are compared as parsed JSON, so key order and spacing do not matter. An
            // expected empty body is compared as raw bytes, since empty input does not parse as
            // JSON.
            if (body.isEmpty())
                QVERIFY(request.body.isEmpty());
            else
                QCOMPARE(QJsonDocument::fromJson(request.body), QJsonDocument::fromJson(body));
        }
    }

    void an_empty_token_sends_no_authorization_header() {
        HttpTestServer server;
        server.reply_with(HttpResponse::text({"fine"}));
        // The token is two spaces, which trim to nothing. This carries the rule checked in
        // bearer_header through to a request actually sent.
        stream(server.base_url(), QStringLiteral("  "));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(!server.requests().first().has_header("authorization"));
    }

    // A login page of a public network may answer in place of the service with a success status.
    // That is not an error reported by the service, so it has to surface as a std::runtime_error
    // whose text says the reply is not JSON.
    void a_success_reply_that_is_not_json_is_a_plain_error() {
        HttpTestServer server;
        server.reply_with(HttpResponse::text({"<html>captive portal</html>"}));
        try {
            fetch_account(server.base_url(), QStringLiteral("tok"));
            QFAIL("no error");
        } catch (const CloudRequestError&) {
            QFAIL("a CloudRequestError");
        } catch (const std::runtime_error& error) {
            QVERIFY(QByteArray(error.what()).contains("not a JSON"));
        }
    }

    void transport_failures_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::newRow("refused en") << "en-US"
                                    << "cloud_unreachable";
        QTest::newRow("refused zh") << "zh-CN"
                                    << "cloud_unreachable";
    }

    void transport_failures() {
        QFETCH(QString, language);
        QFETCH(QString, key);
        // Nothing listens on this port, so the connection is refused at once and the test does not
        // have to wait for a timeout.
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());
        try {
            sign_in(dead, QStringLiteral("ann"), QStringLiteral("password"), language);
            QFAIL("no error");
        } catch (const CloudRequestError& error) {
            QCOMPARE(error.failure().detail, t(key, language));
            // No service answered, so there is no code or detail to report. Callers can tell a
            // transport failure from a refusal by the service this way.
            QVERIFY(error.service_code().isEmpty());
            QVERIFY(error.service_detail().isEmpty());
        }
        // The streaming call must give the same translated message as the account call above, in
        // the language it was passed.
        const StreamResult result = stream(dead, QStringLiteral("tok"), REQUEST_TIMEOUT, language);
        QVERIFY(result.error);
        QCOMPARE(result.error->failure().detail, t(key, language));
    }

    void english_transport_texts() {
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());
        QCOMPARE(stream(dead, {}).error->failure().detail,
                 QStringLiteral("Could not reach the cloud service. Check your network."));
        // A malformed address ends in the same message as a refused connection, so a typing error
        // in the server setting reaches the caller as an ordinary CloudRequestError.
        QCOMPARE(stream(QStringLiteral("::not a url::"), {}).error->failure().detail,
                 QStringLiteral("Could not reach the cloud service. Check your network."));
        HttpTestServer server;
        server.reply_with(HttpResponse::stalled());
        try {
            // The server accepts the request but does not answer it, so the 300 millisecond limit
            // has to end the call. The text differs from that of a refused connection.
            fetch_account(server.base_url(), QStringLiteral("tok"), QStringLiteral("en-US"),
                          std::chrono::milliseconds(300));
            QFAIL("no error");
        } catch (const CloudRequestError& error) {
            QCOMPARE(error.failure().detail,
                     QStringLiteral("The cloud service timed out. Please try again later."));
        }
    }

    // Signing out must return normally whether the connection is refused, the service answers 500
    // or the reply does not come within 200 milliseconds. An exception from one of these calls
    // would fail the test.
    void sign_out_never_fails() {
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());
        sign_out(dead, QStringLiteral("tok"));
        HttpTestServer server;
        server.reply_with(HttpResponse::json(500, "nope"));
        sign_out(server.base_url(), QStringLiteral("tok"));
        server.reply_with(HttpResponse::stalled());
        sign_out(server.base_url(), QStringLiteral("tok"), QStringLiteral("en-US"),
                 std::chrono::milliseconds(200));
        // Three calls were made, but the first went to the closed port, so this server saw two.
        // Both failures therefore came after a request was really sent.
        QCOMPARE(server.requests().size(), 2);
    }

    void streams_the_reply_in_pieces() {
        HttpTestServer server;
        server.reply_with(HttpResponse::text({"Your ", "move ", "was good."}));
        const StreamResult result =
            stream(server.base_url() + QStringLiteral("/"), QStringLiteral("tok"));
        QVERIFY(!result.error);
        QCOMPARE(result.pieces.join(QString()), QStringLiteral("Your move was good."));
        // The joined text would also match if the client held everything back and delivered it
        // once. Three pieces show that each part is handed on as it arrives.
        QCOMPARE(result.pieces.size(), 3);
        const auto request = server.requests().first();
        QCOMPARE(request.path, QByteArray("/v1/analyze"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The helper passed " 1. e4 e5 " and " 1. e4 +0.3 ", so these values also show that
        // trimming happens on the streaming route.
        QCOMPARE(body.value(QStringLiteral("pgn")).toString(), QStringLiteral("1. e4 e5"));
        QCOMPARE(body.value(QStringLiteral("analysis")).toString(), QStringLiteral("1. e4 +0.3"));
        QCOMPARE(body.value(QStringLiteral("side")).toString(), QStringLiteral("white"));
        QCOMPARE(body.value(QStringLiteral("history")).toArray().size(), 1);
    }

    void decodes_characters_split_between_reads() {
        HttpTestServer server;
        const QByteArray text = QStringLiteral("好棋！").toUtf8();
        // Each of the three characters takes three bytes in UTF-8, nine in all, sent as 2, 3 and
        // 4. The first cut falls inside the first character and the second inside the second one.
        // The decoder must keep incomplete bytes from one read to the next, or replacement
        // characters would appear.
        server.reply_with(HttpResponse::text({text.left(2), text.mid(2, 3), text.mid(5)}));
        QCOMPARE(stream(server.base_url(), {}).pieces.join(QString()), QStringLiteral("好棋！"));
    }

    void decodes_by_the_declared_charset() {
        HttpTestServer server;
        server.reply_with(
            HttpResponse::text({QByteArray("caf\xe9")}, "text/plain; charset=\"ISO-8859-1\""));
        QCOMPARE(stream(server.base_url(), {}).pieces.join(QString()), QStringLiteral("café"));
    }

    void a_reply_failing_after_two_pieces_keeps_them() {
        HttpTestServer server;
        HttpResponse reply = HttpResponse::text({"one ", "two "});
        reply.end = HttpResponse::End::abort;
        server.reply_with(reply);
        const StreamResult result = stream(server.base_url(), QStringLiteral("tok"));
        // Pieces reach the callback before the connection breaks and are not taken back. The error
        // is raised after them, and its text differs from the unreachable and timeout messages.
        QCOMPARE(result.pieces, (QStringList{QStringLiteral("one "), QStringLiteral("two ")}));
        QVERIFY(result.error);
        QCOMPARE(result.error->failure().detail, QStringLiteral("The reply was interrupted"));
    }

    void a_reply_that_stops_sending_times_out() {
        HttpTestServer server;
        HttpResponse reply = HttpResponse::text({"one "});
        // The reply has begun but then goes silent without closing. The timeout must therefore
        // also apply while the body is being read, not just until the first byte.
        reply.end = HttpResponse::End::stall;
        server.reply_with(reply);
        const StreamResult result =
            stream(server.base_url(), QStringLiteral("tok"), std::chrono::milliseconds(300));
        QCOMPARE(result.pieces, QStringList{QStringLiteral("one ")});
        QVERIFY(result.error);
        QCOMPARE(result.error->failure().detail,
                 QStringLiteral("The cloud service timed out. Please try again later."));
    }

    void an_error_status_of_the_coach_is_mapped() {
        HttpTestServer server;
        server.reply_with(HttpResponse::json(401, R"({"detail":{"code":"unknown_token"}})"));
        const StreamResult result = stream(server.base_url(), QStringLiteral("old"));
        // The JSON of an error reply must not be handed to the callback, or it would show up as if
        // the coach had written it.
        QVERIFY(result.pieces.isEmpty());
        QCOMPARE(result.error->failure().detail, SIGN_IN_FIRST);
        QCOMPARE(result.error->service_code(), QStringLiteral("unknown_token"));
    }

    void password_and_token_stay_out_of_urls_and_errors() {
        HttpTestServer server;
        // The service echoes both the password and the token in its message. The code "x" has no
        // text of its own, and the error shown must not pass the service's wording on.
        server.reply_with(
            HttpResponse::json(400, R"({"detail":{"code":"x","message":"hunter22 tok9"}})"));
        try {
            sign_in(server.base_url(), QStringLiteral("ann"), QStringLiteral("hunter22"));
        } catch (const CloudRequestError& error) {
            QVERIFY(!error.failure().detail.contains(QStringLiteral("hunter22")));
        }
        const StreamResult result = stream(server.base_url(), QStringLiteral("tok9"));
        QVERIFY(!result.error->failure().detail.contains(QStringLiteral("tok9")));
        // Covers the sign-in and the stream request together. Paths tend to end up in logs, so the
        // password belongs in the body and the token in a header.
        for (const auto& request : server.requests()) {
            QVERIFY(!request.path.contains("hunter22"));
            QVERIFY(!request.path.contains("tok9"));
        }
    }
};

QTEST_MAIN(TestCloudClient)
#include "test_cloud_client.moc"
