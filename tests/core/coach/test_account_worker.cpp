/*
 * Runs AccountWorker against a local HTTP server and checks what it reports for each account
 * action. A case prepares the server's reply, builds a worker and hands it to run, which starts
 * it, waits for its end and returns the results and the failure texts as an Outcome. The cases
 * then check that just one of the two lists was filled, and with what. They cover successful
 * actions, signing out with no server there, and replies that must end as a failure.
 */
#include "app/i18n.h"
#include "core/coach/account_worker.h"
#include "support/http_test_server.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::coach;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;

namespace {

// Lists rather than single values, so that a signal sent twice is noticed as well as one that is
// missing. Failures are kept as their en-US text, the form a user would read.
struct Outcome {
    QList<AccountResult> done;
    QStringList failed;
};

// The worker is the context object of both connections, so the lambdas run in the thread the
// worker object belongs to and need no lock around outcome. They hold a reference to the local
// outcome, so reports must be delivered before this returns.
Outcome run(AccountWorker& worker) {
    Outcome outcome;
    QObject::connect(&worker, &AccountWorker::done, &worker,
                     [&outcome](const AccountResult& result) { outcome.done.append(result); });
    QObject::connect(&worker, &AccountWorker::failed, &worker, [&outcome](const Failure& failure) {
        outcome.failed.append(failure.message(QStringLiteral("en-US")));
    });
    // qWaitFor keeps handling events while it polls, which a blocking wait in this thread would
    // not do.
    worker.start();
    (void)QTest::qWaitFor([&worker] { return worker.isFinished(); }, 20000);
    // The worker can be finished while its last signal is still queued for this thread. Without
    // this call the outcome could come back empty.
    QCoreApplication::processEvents();
    return outcome;
}

} // namespace

class TestAccountWorker : public QObject {
    Q_OBJECT

private slots:
    // The replies differ in shape: register and sign in answer with a token and a nested account,
    // rename and me with a bare username. The result has one shape for all, so the username is
    // always looked up in account. Where the reply has no token, the worker's own "old" is
    // expected back, and after signing out both are empty.
    void actions_report_one_result_shape_data() {
        QTest::addColumn<AccountAction>("action");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("username");
        QTest::newRow("register") << AccountAction::register_account
                                  << QByteArray("/v1/accounts/register")
                                  << QByteArray(R"({"token":"new","account":{"username":"ann"}})")
                                  << "new"
                                  << "ann";
        QTest::newRow("sign in") << AccountAction::sign_in << QByteArray("/v1/accounts/login")
                                 << QByteArray(R"({"token":"new","account":{"username":"ann"}})")
                                 << "new"
                                 << "ann";
        QTest::newRow("rename keeps the token")
            << AccountAction::rename << QByteArray("/v1/accounts/rename")
            << QByteArray(R"({"username":"bo"})") << "old"
            << "bo";
        QTest::newRow("me keeps the token") << AccountAction::me << QByteArray("/v1/accounts/me")
                                            << QByteArray(R"({"username":"ann"})") << "old"
                                            << "ann";
        QTest::newRow("sign out empties both")
            << AccountAction::sign_out << QByteArray("/v1/accounts/logout") << QByteArray("{}")
            << ""
            << "";
    }

    void actions_report_one_result_shape() {
        QFETCH(AccountAction, action);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, reply);
        QFETCH(QString, token);
        QFETCH(QString, username);
        HttpTestServer server;
        server.reply_with(HttpResponse::json(200, reply));
        // Each action gets the same name, password and token, whether it needs them or not. An
        // expected "new" can thus only come from the reply, and "old" only from this call.
        AccountWorker worker(action, server.base_url(), QStringLiteral("en-US"),
                             QStringLiteral("ann"), QStringLiteral("password1"),
                             QStringLiteral("old"));
        const Outcome outcome = run(worker);
        QVERIFY(outcome.failed.isEmpty());
        QCOMPARE(outcome.done.size(), 1);
        QCOMPARE(outcome.done.first().token, token);
        QCOMPARE(outcome.done.first().account.value(QStringLiteral("username")).toString(),
                 username);
        QCOMPARE(server.requests().first().path, path);
    }

    // Signing out must work offline: with nothing listening on the port, the worker still reports
    // done with an empty token and account, not a failure.
    void sign_out_against_a_dead_server_is_done() {
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());
        AccountWorker worker(AccountAction::sign_out, dead, QStringLiteral("en-US"), {}, {},
                             QStringLiteral("tok"));
        const Outcome outcome = run(worker);
        QVERIFY(outcome.failed.isEmpty());
        QCOMPARE(outcome.done.size(), 1);
        QVERIFY(outcome.done.first().token.isEmpty());
        QVERIFY(outcome.done.first().account.isEmpty());
    }

    // The first row turns an error code from the server into readable text. The second has status
    // 200 but a body that is not JSON, so a good status alone does not make a success.
    void failures_carry_a_message_ready_to_show_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("coded") << 401 << QByteArray(R"({"detail":{"code":"bad_credentials"}})")
                               << "Wrong username or password.";
        QTest::newRow("not json") << 200 << QByteArray("<html/>")
                                  << "The cloud service sent a reply that is not a JSON object.";
    }

    void failures_carry_a_message_ready_to_show() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        HttpTestServer server;
        server.reply_with(HttpResponse::json(status, body));
        AccountWorker worker(AccountAction::sign_in, server.base_url(), QStringLiteral("en-US"),
                             QStringLiteral("ann"), QStringLiteral("password1"));
        const Outcome outcome = run(worker);
        QVERIFY(outcome.done.isEmpty());
        // Comparing the whole list also proves that failed was sent exactly once.
        QCOMPARE(outcome.failed, QStringList{message});
    }
};

QTEST_MAIN(TestAccountWorker)
#include "test_account_worker.moc"
