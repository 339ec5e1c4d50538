/*
 * Checks how a finished coach conversation is turned into a JSON sample and uploaded: names are
 * stripped from the game, the history is shortened, and the result is posted without
 * authorization. strip_pgn_headers feeds build_sample, whose object goes to send_sample or
 * send_sample_async, and maybe_send_local_sample runs the whole chain. Upload failures come back
 * as false and not as exceptions. The program has its own main because one test starts this
 * executable again as a child, to see whether a pending upload delays its exit.
 */
#include "app/identity.h"
#include "core/coach/review_samples.h"
#include "data/settings.h"
#include "support/environment.h"
#include "support/http_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QThread>

using namespace tarnwick;
using namespace tarnwick::coach;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;

namespace {

// Mixes tags that name people with the SetUp and FEN tags, without which the moves could not be
// replayed from this position. The Black tag holds escaped quotes, which a tag pattern has to
// accept or the name would stay in.
const QString GAME = QStringLiteral("[Event \"Club night\"]\n"
                                    "[White \"Ann Example\"]\n"
                                    "[Black \"Bo \\\"The Rook\\\" Example\"]\n"
                                    "[SetUp \"1\"]\n"
                                    "[FEN \"8/8/8/8/8/8/4K3/4k2R w - - 0 1\"]\n"
                                    "\n"
                                    "1. Rh2 Kf1 *");

// Yields two messages per pair, numbered from 1, so a test can tell from the content which
// messages were kept.
Conversation questions_and_replies(int pairs) {
    Conversation messages;
    for (int i = 1; i <= pairs; ++i) {
        messages.append({QStringLiteral("user"), QStringLiteral("Q%1").arg(i)});
        messages.append({QStringLiteral("assistant"), QStringLiteral("A%1").arg(i)});
    }
    return messages;
}

// Everything but the game is fixed, so two calls with the same game give equal objects. Tests rely
// on this to compare a received body with a freshly built sample.
QJsonObject sample_with(const QString& pgn) {
    return build_sample(pgn, QStringLiteral("data"), {}, QStringLiteral("reply"),
                        QStringLiteral("en-US"), QStringLiteral("1.0"),
                        QStringLiteral("0123456789abcdef0123456789abcdef"));
}

} // namespace

class TestReviewSamples : public QObject {
    Q_OBJECT

private slots:
    void strip_pgn_headers_data() {
        QTest::addColumn<QString>("pgn");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("only SetUp and FEN stay")
            << GAME << "[SetUp \"1\"]\n[FEN \"8/8/8/8/8/8/4K3/4k2R w - - 0 1\"]\n\n1. Rh2 Kf1 *";
        // The tag name is matched without regard to case but written back as it was. Spaces after
        // the closing bracket are dropped.
        QTest::newRow("lower-case fen kept and trimmed")
            << "[fen \"8/8/8/8/8/8/8/K6k w - - 0 1\"]  \n1. Kb1 *"
            << "[fen \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n1. Kb1 *";
        // The first line has moves behind the bracket, so it is kept whole, name included, to
        // avoid losing moves. The second line is a tag pair by itself and goes.
        QTest::newRow("text after the bracket is no tag pair")
            << "[White \"Ann\"] 1. e4 e5\n[Black \"Bo\"]"
            << "[White \"Ann\"] 1. e4 e5";
        QTest::newRow("space inside the brackets") << "[ Site  \"Home\" ]\t\n1. d4 *"
                                                   << "1. d4 *";
        QTest::newRow("no space before the value is no tag pair") << "[Site\"Home\"]\n1. d4"
                                                                  << "[Site\"Home\"]\n1. d4";
        QTest::newRow("quote inside the value unescaped is no tag pair")
            << "[Event \"a\"b\"]\n1. c4"
            << "[Event \"a\"b\"]\n1. c4";
        // A tag must start in the first column to be recognised. The leading space is missing from
        // the expected text because the whole result is trimmed, not because the line was matched.
        QTest::newRow("indented tag is no tag pair") << " [Event \"x\"]\n1. c4"
                                                     << "[Event \"x\"]\n1. c4";
        QTest::newRow("CRLF and non-ASCII names")
            << "[White \"Zoë 张\"]\r\n[Black \"Bo\"]\r\n\r\n1. e4 {Nice} e5 *"
            << "1. e4 {Nice} e5 *";
        // With no moves behind the tags, nothing is left. The upload functions treat such an empty
        // game as nothing to send.
        QTest::newRow("tags only") << "[Event \"x\"]\n[White \"Ann\"]\n"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void strip_pgn_headers() {
        QFETCH(QString, pgn);
        QFETCH(QString, stripped);
        // The test slot has the same name as the function and hides it inside the class, so the
        // call has to be qualified.
        QCOMPARE(tarnwick::coach::strip_pgn_headers(pgn), stripped);
    }

    void build_sample_fills_every_field() {
        // The system message is to be dropped, while the assistant message stays even though its
        // content is empty. That leaves two of the three in the history.
        Conversation messages = {{QStringLiteral("system"), QStringLiteral("prompt")},
                                 {QStringLiteral("user"), QStringLiteral("Q")},
                                 {QStringLiteral("assistant"), QString()}};
        const QJsonObject sample = build_sample(
            GAME, QStringLiteral("  1. Rh2 +M3\n"), messages, QStringLiteral("R"),
            QStringLiteral("zh-CN"), QStringLiteral("2.0.5"),
            QStringLiteral("0123456789abcdef0123456789abcdef"), QString(), QStringLiteral("black"));
        QCOMPARE(sample.value(QStringLiteral("pgn")).toString(),
                 tarnwick::coach::strip_pgn_headers(GAME));
        QCOMPARE(sample.value(QStringLiteral("analysis")).toString(), QStringLiteral("1. Rh2 +M3"));
        QCOMPARE(sample.value(QStringLiteral("reply")).toString(), QStringLiteral("R"));
        QCOMPARE(sample.value(QStringLiteral("language")).toString(), QStringLiteral("zh-CN"));
        QCOMPARE(sample.value(QStringLiteral("client_version")).toString(),
                 QStringLiteral("2.0.5"));
        // An empty QString was passed for the source, and the sample still says "local".
        QCOMPARE(sample.value(QStringLiteral("source")).toString(), QStringLiteral("local"));
        QCOMPARE(sample.value(QStringLiteral("side")).toString(), QStringLiteral("black"));
        const QJsonArray history = sample.value(QStringLiteral("history")).toArray();
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(1).toObject(),
                 (QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), QString()}}));
        // The nine keys are the eight read above plus install_id. An extra field would be uploaded
        // too, so the count guards against one slipping in.
        QCOMPARE(sample.keys().size(), 9);
        QCOMPARE(sample_with(GAME).value(QStringLiteral("side")).toString(), QString());
        QCOMPARE(build_sample(GAME, {}, {}, {}, {}, {}, {}, {}, QStringLiteral("White"))
                     .value(QStringLiteral("side"))
                     .toString(),
                 QString());
    }

    void build_sample_keeps_the_last_40_messages() {
        // Thirty pairs make 60 messages, and the limit of 40 drops the oldest 20, which are ten
        // pairs. The history therefore runs from Q11 to A30.
        const QJsonArray history = build_sample(GAME, {}, questions_and_replies(30), {}, {}, {}, {})
                                       .value(QStringLiteral("history"))
                                       .toArray();
        QCOMPARE(history.size(), MAX_MESSAGES);
        QCOMPARE(history.first().toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("Q11"));
        QCOMPARE(history.last().toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("A30"));
    }

    void send_sample_posts_without_authorization() {
        HttpTestServer server;
        server.reply_with(HttpResponse::json(202, R"({"accepted":true})"));
        QVERIFY(send_sample(server.base_url() + QStringLiteral("/"), sample_with(GAME)));
        QCOMPARE(server.requests().size(), 1);
        const auto request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/dataset/samples"));
        // Samples are sent without a bearer token, so the upload is not tied to a signed-in
        // account.
        QVERIFY(!request.has_header("authorization"));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), sample_with(GAME));
    }

    void send_sample_answers_false_on_any_failure_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stall");
        QTest::newRow("rate limited") << 429 << false;
        QTest::newRow("server error") << 500 << false;
        QTest::newRow("stalled") << 200 << true;
    }

    void send_sample_answers_false_on_any_failure() {
        QFETCH(int, status);
        QFETCH(bool, stall);
        HttpTestServer server;
        // In the stalled row the status is not used, because the server sends no answer at all.
        // The 300 millisecond limit then has to produce the false.
        server.reply_with(stall ? HttpResponse::stalled() : HttpResponse::json(status, "{}"));
        QVERIFY(!send_sample(server.base_url(), sample_with(GAME), std::chrono::milliseconds(300)));
    }

    void send_sample_sends_nothing_without_a_game() {
        HttpTestServer server;
        // Neither an absent sample nor one whose game is only white space may cause a request. The
        // server is running, so an empty request list shows that the call stopped before the
        // network.
        QVERIFY(!send_sample(server.base_url(), std::nullopt));
        QVERIFY(!send_sample(server.base_url(), sample_with(QStringLiteral(" \n "))));
        QVERIFY(server.requests().isEmpty());
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());
        QVERIFY(!send_sample(dead, sample_with(GAME)));
        QVERIFY(!send_sample(QString(), sample_with(GAME)));
    }

    void send_sample_async_returns_before_the_service_answers() {
        HttpTestServer server;
        server.reply_with(HttpResponse::stalled());
        // The reply never completes, so a call that waited for it would be held here until its
        // timeout.
        send_sample_async(server.base_url(), sample_with(GAME));
        // The call is back while the service has not even answered.
        QTRY_COMPARE(server.requests().size(), 1);
        QCOMPARE(QJsonDocument::fromJson(server.requests().first().body).object(),
                 sample_with(GAME));
    }

    void maybe_send_local_sample_uses_the_installation_id() {
        test::TempHome home;
        HttpTestServer server;
        server.reply_with(HttpResponse::json(202, "{}"));
        const auto sent = maybe_send_local_sample(
            server.base_url(), GAME, QStringLiteral("data"), questions_and_replies(1),
            QStringLiteral("reply"), QStringLiteral("en-US"), QString::fromLatin1(APP_VERSION),
            QStringLiteral("white"));
        QVERIFY(sent);
        // Read after the upload, so it must give back the same identifier that went into the
        // sample and not a new one.
        const QString install_id = get_install_id();
        QCOMPARE(install_id.size(), 32);
        QCOMPARE(sent->value(QStringLiteral("install_id")).toString(), install_id);
        QCOMPARE(sent->value(QStringLiteral("source")).toString(), QStringLiteral("local"));
        QTRY_COMPARE(server.requests().size(), 1);
        const QByteArray body = server.requests().first().body;
        QCOMPARE(QJsonDocument::fromJson(body).object(), *sent);
        // Looks at the raw bytes, so the name would be found in whichever field it had been left.
        QVERIFY(!body.contains("Ann Example"));
    }

    void a_tags_only_game_sends_nothing() {
        test::TempHome home;
        HttpTestServer server;
        QVERIFY(!maybe_send_local_sample(server.base_url(),
                                         QStringLiteral("[Event \"x\"]\n[White \"A\"]"),
                                         QStringLiteral("data"), {}, QStringLiteral("r"),
                                         QStringLiteral("en-US"), QStringLiteral("1")));
        // An upload would run in the background, so a request could still arrive after the call
        // has returned. The pause gives it time to show up before the list is checked.
        QTest::qWait(200);
        QVERIFY(server.requests().isEmpty());
    }

    void an_upload_in_flight_does_not_hold_the_process_open() {
        HttpTestServer server;
        server.reply_with(HttpResponse::stalled());
        QProcess child;
        // Starts this same executable with the flag that main looks for. A separate process is
        // needed because the behaviour at exit cannot be observed from inside the test.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--upload-and-exit"), server.base_url()});
        QVERIFY(child.waitForStarted());
        // The child starts an upload that never completes and leaves main at once.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        // The child stays for about 2 seconds after starting its upload, so 10 seconds leave room
        // for a slow machine but not for an exit that waits on the stalled reply without end.
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 10000);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char* argv[]) {
    // Checked before Qt Test sees the arguments, since it would reject the flag as an unknown
    // option. All other command lines fall through to the normal test run.
    if (argc == 3 && QByteArray(argv[1]) == "--upload-and-exit") {
        QCoreApplication app(argc, argv);
        send_sample_async(QString::fromLocal8Bit(argv[2]), sample_with(GAME));
        // Give the upload time to reach the service, then leave while it waits.
        QElapsedTimer clock;
        clock.start();
        // The event loop is pumped by hand because exec() is not called here. Leaving at once
        // could end the process before the request is out, and the parent would then wait for it
        // in vain.
        while (clock.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        return 0;
    }
    // Created before the tests run, because sockets, timers and child processes in Qt rely on an
    // application object.
    QCoreApplication app(argc, argv);
    TestReviewSamples test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_review_samples.moc"
