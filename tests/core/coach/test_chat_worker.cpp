/*
 * Runs a ChatWorker on its own thread against a local HTTP server or a stored API configuration
 * and compares the exact sequence of signals it emits. A test sets the server's reply, builds the
 * worker, connects a Transcript, and then lets run_to_end start the thread and pump the event
 * loop. Passing a CloudChatRequest as third argument selects the cloud route, and leaving it out
 * selects the stored endpoint. The Transcript has to be connected before the start, or early
 * signals would go unrecorded.
 */
#include "app/i18n.h"
#include "core/coach/chat_worker.h"
#include "data/settings.h"
#include "support/environment.h"
#include "support/http_test_server.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::coach;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;

namespace {

const Conversation CONVERSATION = {{QStringLiteral("system"), QStringLiteral("Coach.")},
                                   {QStringLiteral("user"), QStringLiteral("Game.")},
                                   {QStringLiteral("user"), QStringLiteral("Why?")}};

// Everything a worker said, in the order it reached the GUI thread.
struct Transcript {
    QStringList events;

    // The worker itself is the context object. A QThread object belongs to the thread that created
    // it, so signals emitted from the running thread are queued and the lambdas run on the test's
    // thread, which lets events go without a lock. The lambdas capture this, so the Transcript
    // must stay in place while signals can still arrive.
    void listen(ChatWorker& worker) {
        QObject::connect(&worker, &ChatWorker::chunk, &worker,
                         [this](const QString& text) { events.append("chunk:" + text); });
        QObject::connect(&worker, &ChatWorker::done, &worker,
                         [this](const QString& text) { events.append("done:" + text); });
        QObject::connect(&worker, &ChatWorker::failed, &worker, [this](const Failure& failure) {
            events.append("failed:" + failure.message(QStringLiteral("en-US")));
        });
    }
};

CloudChatRequest cloud_request(const QString& server) {
    return {server,
            QStringLiteral("tok"),
            QStringLiteral("1. e4"),
            QStringLiteral("data"),
            {{QStringLiteral("user"), QStringLiteral("Why?")}},
            QStringLiteral("white")};
}

// Returns false if the thread is still running after 20 seconds. Waiting with qWaitFor rather than
// QThread::wait keeps the event loop turning, so queued signals are delivered meanwhile.
bool run_to_end(ChatWorker& worker) {
    worker.start();
    const bool ended = QTest::qWaitFor([&worker] { return worker.isFinished(); }, 20000);
    QCoreApplication::processEvents(); // deliver the queued signals still on their way
    return ended;
}

} // namespace

class TestChatWorker : public QObject {
    Q_OBJECT

private slots:
    void a_local_request_without_a_key_fails_without_chunks() {
        test::TempHome home;
        QVERIFY(!save_api_config({}, QStringLiteral("http://127.0.0.1:9/v1"), QStringLiteral("m"),
                                 QStringLiteral("local")));
        ChatWorker worker(CONVERSATION, QStringLiteral("en-US"));
        Transcript transcript;
        transcript.listen(worker);
        QVERIFY(run_to_end(worker));
        QCOMPARE(transcript.events,
                 QStringList{"failed:" + t(QStringLiteral("api_key_missing"), "en-US")});
        // The check above looks its text up by key, so it would hold for whatever wording is
        // stored. This one pins the English words.
        QCOMPARE(transcript.events.first(),
                 QStringLiteral("failed:No API configured. Set it in Settings > BYOK."));
    }

    void a_local_reply_streams_through_the_stored_endpoint() {
        test::TempHome home;
        HttpTestServer server;
        server.reply_with(HttpResponse::chat_stream({QStringLiteral("A"), QStringLiteral("B")}));
        QVERIFY(!save_api_config(QStringLiteral("sk-1"), server.base_url(), QStringLiteral("m"),
                                 QStringLiteral("local")));
        ChatWorker worker(CONVERSATION, QStringLiteral("en-US"));
        Transcript transcript;
        transcript.listen(worker);
        QVERIFY(run_to_end(worker));
        QCOMPARE(transcript.events, (QStringList{"chunk:A", "chunk:B", "done:AB"}));
        save_api_config({}, {}, {});
    }

    void a_cloud_reply_emits_each_piece_then_done() {
        HttpTestServer server;
        server.reply_with(HttpResponse::text({"one ", "two ", "three"}));
        ChatWorker worker(CONVERSATION, QStringLiteral("en-US"), cloud_request(server.base_url()));
        Transcript transcript;
        transcript.listen(worker);
        QVERIFY(run_to_end(worker));
        // The final text is the pieces joined with nothing between them, so the trailing spaces in
        // "one " and "two " must survive.
        QCOMPARE(transcript.events,
                 (QStringList{"chunk:one ", "chunk:two ", "chunk:three", "done:one two three"}));
        QCOMPARE(server.requests().first().path, QByteArray("/v1/analyze"));
    }

    void a_cloud_reply_failing_after_two_pieces_never_says_done() {
        HttpTestServer server;
        HttpResponse reply = HttpResponse::text({"one ", "two "});
        // The connection breaks after both pieces are out. Chunks already emitted stay valid, and
        // a failure takes the place of the final done.
        reply.end = HttpResponse::End::abort;
        server.reply_with(reply);
        ChatWorker worker(CONVERSATION, QStringLiteral("en-US"), cloud_request(server.base_url()));
        Transcript transcript;
        transcript.listen(worker);
        QVERIFY(run_to_end(worker));
        QCOMPARE(transcript.events,
                 (QStringList{"chunk:one ", "chunk:two ",
                              "failed:" + t(QStringLiteral("chat_interrupted"), "en-US")}));
    }

    void an_empty_reply_is_still_done() {
        HttpTestServer server;
        server.reply_with(HttpResponse::text({}));
        ChatWorker worker(CONVERSATION, QStringLiteral("en-US"), cloud_request(server.base_url()));
        Transcript transcript;
        transcript.listen(worker);
        QVERIFY(run_to_end(worker));
        QCOMPARE(transcript.events, QStringList{"done:"});
    }

    void an_interrupted_worker_ends_quietly() {
        HttpTestServer server;
        server.reply_with(HttpResponse::stalled());
        ChatWorker worker(CONVERSATION, QStringLiteral("en-US"), cloud_request(server.base_url()));
        Transcript transcript;
        transcript.listen(worker);
        worker.start();
        // Waits until the request has arrived, so the interruption hits a worker that is waiting
        // for a reply and not one that has yet to start.
        QTRY_COMPARE(server.requests().size(), 1);
        worker.requestInterruption();
        QVERIFY(worker.wait(1000));
        // wait() blocks without running the event loop, so a wrongly emitted signal would still be
        // queued here. Without this call the list would be empty whatever the worker did.
        QCoreApplication::processEvents();
        QVERIFY(transcript.events.isEmpty());
    }
};

QTEST_MAIN(TestChatWorker)
#include "test_chat_worker.moc"
