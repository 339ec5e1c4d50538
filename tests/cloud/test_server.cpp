// Runs the tarnwick-cloud stand-in as a child process and speaks to it through the
// application's own cloud clients.

#include "app/i18n.h"
#include "core/coach/cloud_client.h"
#include "core/coach/http_exchange.h"
#include "core/coach/review_samples.h"
#include "support/http_test_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::coach;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;

namespace {

// 32 lower-case hex digits, the same form that fresh_install_id gives.
const QString INSTALL_ID = QStringLiteral("0123456789abcdef0123456789abcdef");

// One running service with its own temporary directory, database and port, so that accounts and
// used-up limits do not pass from one object to another. The constructor blocks until the service
// has announced its address, and the destructor kills it. After a failed start the object still
// exists, with an empty url().
class CloudProcess {
public:
    explicit CloudProcess(const QMap<QString, QString>& environment = {},
                          const QStringList& extra_arguments = {}) {
        // The given settings are laid over this process's environment and replace a variable of
        // the same name.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        process_.setProcessEnvironment(env);
        // Without TW_BINARY_DIR the program is looked for under "build", relative to the current
        // directory.
        const QString binary = qEnvironmentVariable("TW_BINARY_DIR", QStringLiteral("build")) +
                               QStringLiteral("/tarnwick-cloud");
        // Port 0 lets the system pick a free port, so that several services can run side by side;
        // the real number is read from the program's output below.
        process_.start(binary, QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                           QStringLiteral("--database"), database(),
                                           QStringLiteral("--version-file"), version_file()} +
                                   extra_arguments);
        // Leaves url_ empty, which tests can check before they go on.
        if (!process_.waitForStarted(10000))
            return;
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://[0-9.]+:[0-9]+)"));
        // Collects the output over several reads, because the line with the address may arrive in
        // pieces and each read removes what it returns.
        QString output;
        (void)QTest::qWaitFor(
            [&] {
                output += QString::fromUtf8(process_.readAllStandardOutput());
                const auto match = listening.match(output);
                if (match.hasMatch())
                    url_ = match.captured(1);
                // Also ends the wait when the program has exited, so a service that fails at start
                // does not cost the full 20 seconds.
                return !url_.isEmpty() || process_.state() == QProcess::NotRunning;
            },
            20000);
    }

    ~CloudProcess() {
        // Kills without a chance to shut down, then waits, so that the process is gone before its
        // database files are deleted with dir_.
        process_.kill();
        process_.waitForFinished(5000);
    }

    QString url() const { return url_; }
    QString database() const { return dir_.filePath(QStringLiteral("cloud.sqlite")); }
    // Only a path: the file does not exist until a test writes it, and until then the service
    // answers 404 for the manifest.
    QString version_file() const { return dir_.filePath(QStringLiteral("version.json")); }
    // Every byte the service has written to its database so far.
    QByteArray stored_bytes() const {
        // Joins the main database file with the files whose names begin the same way. SQLite keeps
        // its journal or write-ahead log beside the database under such a name, and a recent write
        // may still be found only there.
        QByteArray bytes;
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) {
            QFile file(dir_.filePath(name));
            if (name.startsWith(QLatin1String("cloud.sqlite")) && file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }

private:
    // Declared before process_, so it is destroyed after it, and the directory outlives the
    // process that writes into it.
    QTemporaryDir dir_;
    QProcess process_;
    QString url_;
};

// The error an account call raised, or an empty code and message when it succeeded.
template <typename Call> CloudRequestError error_of(Call call) {
    // Other exception types are not caught here and go on to the test.
    try {
        call();
    } catch (const CloudRequestError& error) {
        return error;
    }
    return CloudRequestError(QString());
}

// The text a player should see for any token problem, whether the service's code is missing_token
// or unknown_token.
QString sign_in_first() {
    return t(QStringLiteral("cloud_signin_required"), "en-US");
}

// Fetches a URL and returns the body that the callback collected piece by piece. The status goes
// out through the pointer, which must not be null.
QByteArray fetch(const QString& url, int* status) {
    HttpExchange exchange;
    exchange.url = QUrl(url);
    QByteArray body;
    const HttpOutcome outcome =
        run_http_exchange(exchange, [&body](const QByteArray& bytes, const QByteArray&) {
            body += bytes;
            return true;
        });
    *status = outcome.status;
    return body;
}

// Status and error code of a JSON POST, whatever the status.
std::pair<int, QString> post_json(const QString& url, const QJsonObject& body) {
    // Goes below the typed client calls, so that a test can see the bare status. For a 429 with
    // the body {"detail":{"code":"too_many_samples"}} the result is {429, "too_many_samples"}.
    HttpExchange exchange;
    exchange.method = "POST";
    exchange.url = QUrl(url);
    exchange.json_body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpOutcome outcome = run_http_exchange(exchange, {});
    // Qt's JSON getters give empty values for absent keys, so a success or a body that is not JSON
    // ends in an empty code and not in an error.
    const QJsonObject detail = QJsonDocument::fromJson(outcome.error_body)
                                   .object()
                                   .value(QStringLiteral("detail"))
                                   .toObject();
    return {outcome.status, detail.value(QStringLiteral("code")).toString()};
}

// A sample whose fields are fixed except for the installation and the game, the two things the
// limits are tested on.
QJsonObject sample_of(const QString& install_id, const QString& pgn) {
    return build_sample(pgn, QStringLiteral("data"), {}, QStringLiteral("reply"),
                        QStringLiteral("en-US"), QStringLiteral("2.0.5"), install_id);
}

QString fresh_install_id() {
    // Id128 leaves out braces and dashes, which gives 32 hex digits.
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Speaks raw HTTP to the service over one connection: writes each request once the one
// before it has its answer, offering `extra` bytes of body after the last (in pieces, as a
// real upload would) while reading; returns every status answered, in order.
QList<int> raw_statuses(const QString& url, const QList<QByteArray>& requests, qint64 extra = 0) {
    // Works on a bare socket because the tests need requests a proper client would not send, such
    // as a declared length larger than the body or two lengths in one head. An empty list means
    // that no connection was made.
    const QUrl address(url);
    QTcpSocket socket;
    socket.connectToHost(address.host(), quint16(address.port()));
    if (!socket.waitForConnected(10000))
        return {};
    const QByteArray piece(64 * 1024, 'x');
    static const QRegularExpression status_line(QStringLiteral("HTTP/1\\.1 (\\d{3})"));
    QByteArray received;
    QList<int> statuses;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        socket.write(requests[i]);
        // Extra body bytes belong to the last request only; the ones before it are complete as
        // given.
        qint64 left = i + 1 == requests.size() ? extra : 0;
        // The number of answers before this request. The loop below waits until there is one more.
        const qsizetype answered = statuses.size();
        // Ends when the service closes the connection, which it may do after refusing a body. The
        // round count bounds the wait if it neither answers nor closes.
        for (int round = 0; round < 4000 && socket.state() == QAbstractSocket::ConnectedState;
             ++round) {
            // Keeps about four pieces (256 KiB) queued at most, so the body is offered at the pace
            // the service takes it and is not first copied whole into the socket's buffer.
            if (left > 0 && socket.bytesToWrite() < 4 * piece.size()) {
                const qint64 size = std::min<qint64>(left, piece.size());
                socket.write(piece.constData(), size);
                left -= size;
            }
            socket.waitForBytesWritten(5);
            // Waits briefly while there is body left to send, so that reading does not slow the
            // upload, and longer once all of it is out.
            if (socket.waitForReadyRead(left > 0 ? 5 : 100))
                received += socket.readAll();
            // Counts again from the whole text and not just from the new bytes, because a status
            // line can be split between two reads.
            statuses.clear();
            auto matches = status_line.globalMatch(QString::fromLatin1(received));
            while (matches.hasNext())
                statuses.append(matches.next().captured(1).toInt());
            // Every answer of the service is a JSON body.
            if (left == 0 && statuses.size() > answered && received.endsWith('}'))
                break;
        }
    }
    return statuses;
}

// Makes the service's own database refuse a statement, as a full disk or a damaged file
// would, through a trigger added from outside while the service runs.
class DatabaseSabotage {
public:
    // Opens a second connection to the service's database file. Qt keeps connections in a global
    // table by name, so a random name avoids a clash with another one in this process.
    explicit DatabaseSabotage(const QString& file)
        : name_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        database.setDatabaseName(file);
        database.open();
    }
    ~DatabaseSabotage() {
        // The connection is closed before its name is removed, and no QSqlDatabase variable is
        // kept, because Qt warns when a connection is removed while still in use.
        QSqlDatabase::database(name_).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // Puts `when` into the statement as the trigger's time and table: "BEFORE INSERT ON accounts"
    // makes inserts into accounts fail and leaves other statements alone. The trigger's name is
    // fixed, so a second call before mend() fails.
    bool refuse(const QString& when) {
        QSqlQuery query(QSqlDatabase::database(name_));
        return query.exec(QStringLiteral("CREATE TRIGGER sabotage ") + when +
                          QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    // Drops the trigger, after which the service's statements work again; false when there is none
    // to drop.
    bool mend() {
        QSqlQuery query(QSqlDatabase::database(name_));
        return query.exec(QStringLiteral("DROP TRIGGER sabotage"));
    }

private:
    QString name_;
};

} // namespace

// Each test that starts its own CloudProcess begins with an empty database and unused limits. The
// two table-driven tests with many rows share one service through shared_ and save a start per
// row, so their rows must not depend on a fresh database.
class TestCloudServer : public QObject {
    Q_OBJECT

private slots:
    void accounts_from_register_to_sign_out() {
        CloudProcess cloud;
        QVERIFY(!cloud.url().isEmpty());
        const QJsonObject registered = register_account(cloud.url(), QStringLiteral("ann"),
                                                        QStringLiteral("correct horse"), "en-US");
        const QString first = registered.value(QStringLiteral("token")).toString();
        QVERIFY(!first.isEmpty());
        QCOMPARE(registered.value(QStringLiteral("account"))
                     .toObject()
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("ann"));
        // The address is given with a trailing slash on purpose; it must work like the one
        // without.
        QCOMPARE(fetch_account(cloud.url() + QStringLiteral("/"), first, "en-US")
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("ann"));

        // Names compare without regard to case when signing in.
        const QString second =
            sign_in(cloud.url(), QStringLiteral("ANN"), QStringLiteral("correct horse"), "en-US")
                .value(QStringLiteral("token"))
                .toString();
        // Signing in opens a second session with its own token and leaves the first one valid.
        QVERIFY(!second.isEmpty() && second != first);

        QCOMPARE(rename(cloud.url(), second, QStringLiteral("ann.b-2"), "en-US")
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("ann.b-2"));
        // Renamed through the second session, read through the first: the name belongs to the
        // account, not to the session.
        QCOMPARE(fetch_account(cloud.url(), first, "en-US").value(QStringLiteral("username")),
                 QStringLiteral("ann.b-2"));
        QCOMPARE(error_of([&] {
                     rename(cloud.url(), first, QStringLiteral("ann.b-2"), "en-US");
                 }).service_code(),
                 QStringLiteral("username_unchanged"));

        register_account(cloud.url(), QStringLiteral("bob_1"), QStringLiteral("password1"));
        // The taken name is bob_1, so asking for BOB_1 shows that names are unique regardless of
        // case, too.
        const CloudRequestError taken =
            error_of([&] { rename(cloud.url(), first, QStringLiteral("BOB_1"), "en-US"); });
        QCOMPARE(taken.service_code(), QStringLiteral("username_taken"));
        QCOMPARE(taken.failure().detail, t(QStringLiteral("cloud_username_taken"), "en-US"));

        sign_out(cloud.url(), first, "en-US");
        const CloudRequestError ended =
            error_of([&] { fetch_account(cloud.url(), first, "en-US"); });
        // A token that was signed out gets the same code as one that was never issued.
        QCOMPARE(ended.service_code(), QStringLiteral("unknown_token"));
        QCOMPARE(ended.failure().detail, sign_in_first());
        // Signing out ends only that session.
        QCOMPARE(fetch_account(cloud.url(), second, "en-US").value(QStringLiteral("username")),
                 QStringLiteral("ann.b-2"));
    }

    void registration_rules_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        // The accepted names must differ from one another, since the rows register on one shared
        // service and a repeated name would be refused as taken.
        QTest::newRow("fine") << "a.b_c-1"
                              << "12345678"
                              << "";
        // The longest name allowed; the row with 33 characters is one past the limit.
        QTest::newRow("32 characters") << QString(32, QLatin1Char('x')) << "12345678"
                                       << "";
        // Eight characters, the shortest password allowed, though they take 24 bytes in UTF-8.
        QTest::newRow("eight Chinese characters") << "zhang"
                                                  << "密码密码密码密码"
                                                  << "";
        QTest::newRow("too short name") << "ab"
                                        << "12345678"
                                        << "username_invalid";
        QTest::newRow("33 characters") << QString(33, QLatin1Char('x')) << "12345678"
                                       << "username_invalid";
        QTest::newRow("space") << "ann b"
                               << "12345678"
                               << "username_invalid";
        // Five characters long, so the name is refused for its letter and not for its length.
        QTest::newRow("non-ASCII") << "zoë_z"
                                   << "12345678"
                                   << "username_invalid";
        QTest::newRow("SQL in the name") << "x'); DROP TABLE accounts;--"
                                         << "12345678"
                                         << "username_invalid";
        // The name is valid here, which leaves the password, one character short of eight, as the
        // only reason to refuse.
        QTest::newRow("seven characters") << "carol"
                                          << "1234567"
                                          << "password_too_short";
    }

    void registration_rules() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, code);
        // Whichever table runs first starts the service. The high attempt limit is needed because
        // the rows all come from one address and would otherwise add up to a refusal.
        if (!shared_)
            shared_ = std::make_unique<CloudProcess>(QMap<QString, QString>{
                {QStringLiteral("TARNWICK_CLOUD_ATTEMPT_LIMIT"), QStringLiteral("1000")}});
        QCOMPARE(error_of([&] {
                     register_account(shared_->url(), username, password, "en-US");
                 }).service_code(),
                 code);
    }

    // A wrong password and an unknown name must give the same code, so that the answer does not
    // tell whether an account exists.
    void wrong_credentials_look_the_same() {
        CloudProcess cloud;
        register_account(cloud.url(), QStringLiteral("dora"), QStringLiteral("password1"));
        const CloudRequestError wrong = error_of([&] {
            sign_in(cloud.url(), QStringLiteral("dora"), QStringLiteral("password2"), "en-US");
        });
        const CloudRequestError unknown = error_of([&] {
            sign_in(cloud.url(), QStringLiteral("nobody"), QStringLiteral("password1"), "en-US");
        });
        QCOMPARE(wrong.service_code(), QStringLiteral("bad_credentials"));
        QCOMPARE(unknown.service_code(), QStringLiteral("bad_credentials"));
        QCOMPARE(wrong.failure().detail, t(QStringLiteral("cloud_bad_credentials"), "en-US"));
    }

    void tokens_that_do_not_sign_in_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("code");
        QTest::newRow("none") << ""
                              << "missing_token";
        QTest::newRow("garbage") << "not-a-token"
                                 << "unknown_token";
        // Has the outer form of a token, two parts joined by a dot (24 + 1 + 64 = 89 characters),
        // so it is refused for being unknown and not for its shape.
        QTest::newRow("right length, never issued")
            << QString(24, QLatin1Char('a')) + "." + QString(64, QLatin1Char('b'))
            << "unknown_token";
    }

    void tokens_that_do_not_sign_in() {
        QFETCH(QString, token);
        QFETCH(QString, code);
        CloudProcess cloud;
        const CloudRequestError error =
            error_of([&] { fetch_account(cloud.url(), token, "en-US"); });
        QCOMPARE(error.service_code(), code);
        QCOMPARE(error.failure().detail, sign_in_first());
    }

    void a_forged_verifier_does_not_sign_in() {
        CloudProcess cloud;
        const QString token =
            register_account(cloud.url(), QStringLiteral("erin"), QStringLiteral("password1"))
                .value(QStringLiteral("token"))
                .toString();
        QString forged = token;
        // Picks a digit that differs from the last one: a final 0 becomes 1, anything else becomes
        // 0. The part before the dot stays valid, so the mismatch lies in the verifier alone.
        forged[forged.size() - 1] =
            forged.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(error_of([&] { fetch_account(cloud.url(), forged); }).service_code(),
                 QStringLiteral("unknown_token"));
    }

    void too_many_attempts_from_one_client() {
        // With a limit of 3, the three failed sign-ins use it up and the fourth request is
        // refused.
        CloudProcess cloud({{QStringLiteral("TARNWICK_CLOUD_ATTEMPT_LIMIT"), QStringLiteral("3")}});
        for (int i = 0; i < 3; ++i)
            QCOMPARE(error_of([&] {
                         sign_in(cloud.url(), QStringLiteral("fay"), QStringLiteral("password1"));
                     }).service_code(),
                     QStringLiteral("bad_credentials"));
        const CloudRequestError limited = error_of([&] {
            // A registration, not a sign-in: both count against the same limit. The name "fay" was
            // never registered, so without the limit this would succeed.
            register_account(cloud.url(), QStringLiteral("fay"), QStringLiteral("password1"),
                             "en-US");
        });
        QCOMPARE(limited.service_code(), QStringLiteral("too_many_attempts"));
        QCOMPARE(limited.failure().detail, t(QStringLiteral("cloud_too_many_attempts"), "en-US"));
    }

    void no_password_or_token_is_stored_in_the_clear() {
        CloudProcess cloud;
        // An unusual text, so that finding it in the database could not be chance.
        const QString password = QStringLiteral("very-distinct-password-42");
        const QString token = register_account(cloud.url(), QStringLiteral("gus"), password)
                                  .value(QStringLiteral("token"))
                                  .toString();
        // The part after the dot, which proves the token is genuine and must not be readable in
        // the database.
        const QString verifier = token.section(QLatin1Char('.'), 1);
        QVERIFY(!verifier.isEmpty());
        const QByteArray stored = cloud.stored_bytes();
        // Shows that the bytes read do hold the account. Without this, the two negative checks
        // below would also pass on an empty read.
        QVERIFY(stored.contains("gus"));
        // The marker at the start of an encoded Argon2id hash, so the password is stored in that
        // form.
        QVERIFY(stored.contains("$argon2id$"));
        QVERIFY(!stored.contains(password.toUtf8()));
        QVERIFY(!stored.contains(verifier.toLatin1()));
    }

    void the_coach_needs_a_backend_and_a_sign_in() {
        // Set explicitly, so that a backend address inherited from the surrounding environment
        // cannot take effect.
        CloudProcess cloud({{QStringLiteral("TARNWICK_CLOUD_BACKEND_URL"), QString()}});
        const QString token =
            register_account(cloud.url(), QStringLiteral("hal"), QStringLiteral("password1"))
                .value(QStringLiteral("token"))
                .toString();
        const auto coach_error = [&](const QString& with) {
            return error_of([&] {
                stream_reply(cloud.url(), with, QStringLiteral("1. e4"), {}, {}, "en-US", {},
                             [](const QString&) {});
            });
        };
        // The sign-in is checked before the backend: without a token the code is missing_token,
        // although no backend is available either.
        QCOMPARE(coach_error({}).service_code(), QStringLiteral("missing_token"));
        const CloudRequestError unavailable = coach_error(token);
        QCOMPARE(unavailable.service_code(), QStringLiteral("coach_unavailable"));
        // The player's message carries the HTTP status, 503, in place of a text of its own.
        QCOMPARE(unavailable.failure().detail,
                 t(QStringLiteral("cloud_server_error"), "en-US", {{QStringLiteral("code"), 503}}));
    }

    void the_coach_reply_streams_from_the_backend() {
        // Plays the model provider: the service under test calls it, and the test then reads the
        // recorded request. Declared before the service, so it is still there when the service is
        // killed.
        HttpTestServer backend;
        // Includes an empty piece and a character of several bytes, neither of which may disturb
        // the joined text.
        backend.reply_with(
            HttpResponse::chat_stream({QStringLiteral("Your "), QString(),
                                       QStringLiteral("4. Bc4 "), QStringLiteral("was 好.")}));
        CloudProcess cloud(
            {{QStringLiteral("TARNWICK_CLOUD_BACKEND_URL"),
              backend.base_url() + QStringLiteral("/v1/")},
             {QStringLiteral("TARNWICK_CLOUD_BACKEND_KEY"), QStringLiteral("backend-key")},
             {QStringLiteral("TARNWICK_CLOUD_BACKEND_MODEL"), QStringLiteral("coach-1")}});
        const QString token =
            register_account(cloud.url(), QStringLiteral("ida"), QStringLiteral("password1"))
                .value(QStringLiteral("token"))
                .toString();
        QStringList pieces;
        stream_reply(cloud.url(), token, QStringLiteral("1. e4 e5 2. Nf3"),
                     QStringLiteral("1. e4 +0.30"),
                     {{QStringLiteral("user"), QStringLiteral("Was 2. Nf3 good?")},
                      {QStringLiteral("assistant"), QStringLiteral("Yes.")},
                      {QStringLiteral("user"), QStringLiteral("And 2... Nc6?")}},
                     "en-US", QStringLiteral("black"),
                     [&pieces](const QString& piece) { pieces.append(piece); });
        // Compares the joined text, since the service need not pass pieces on with the same
        // borders.
        QCOMPARE(pieces.join(QString()), QStringLiteral("Your 4. Bc4 was 好."));

        QCOMPARE(backend.requests().size(), 1);
        const auto request = backend.requests().first();
        // The backend address was given as ".../v1/", so this path also shows that its final slash
        // is not doubled.
        QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
        // The backend sees the service's own key; the check at the end of the test makes sure that
        // the player's token is not in the body.
        QCOMPARE(request.header("authorization"), QByteArray("Bearer backend-key"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("coach-1"));
        QCOMPARE(body.value(QStringLiteral("stream")).toBool(), true);
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        // One system message, one with the game, and the three messages of the conversation.
        QCOMPARE(messages.size(), 5);
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("role")).toString(),
                 QStringLiteral("system"));
        // The "en-US" passed to stream_reply reaches the model as the name of the language.
        QVERIFY(messages.at(0)
                    .toObject()
                    .value(QStringLiteral("content"))
                    .toString()
                    .contains(QStringLiteral("English")));
        // The second message gathers the moves, the engine's data and the side the player had.
        const QString game = messages.at(1).toObject().value(QStringLiteral("content")).toString();
        QVERIFY(game.contains(QStringLiteral("1. e4 e5 2. Nf3")));
        QVERIFY(game.contains(QStringLiteral("1. e4 +0.30")));
        QVERIFY(game.contains(QStringLiteral("Black")));
        QCOMPARE(messages.at(4).toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("And 2... Nc6?"));
        QVERIFY(!request.body.contains(token.toLatin1()));
    }

    void backend_failures_reach_the_player_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("breaks");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("message");
        // A key the backend refuses is a fault of the service's setup, so the player is told 503
        // and not 401.
        QTest::newRow("refused key")
            << 401 << false << QStringList()
            << t(QStringLiteral("cloud_server_error"), "en-US", {{QStringLiteral("code"), 503}});
        // An error of the backend itself comes through as 502, whatever its own status, here 500.
        QTest::newRow("backend error")
            << 500 << false << QStringList()
            << t(QStringLiteral("cloud_server_error"), "en-US", {{QStringLiteral("code"), 502}});
        // The service had begun to answer: the reply was cut off, the service is reachable.
        QTest::newRow("broken after two pieces")
            << 200 << true << QStringList{QStringLiteral("one "), QStringLiteral("two ")}
            << t(QStringLiteral("chat_interrupted"), "en-US");
    }

    void backend_failures_reach_the_player() {
        QFETCH(int, status);
        QFETCH(bool, breaks);
        QFETCH(QStringList, pieces);
        QFETCH(QString, message);
        HttpTestServer backend;
        HttpResponse reply = status == 200 ? HttpResponse::chat_stream({"one ", "two "})
                                           : HttpResponse::json(status, R"({"error":"no"})");
        // Takes off the end of the stream and then aborts the connection, so the backend's reply
        // stops without a regular close.
        if (breaks) {
            reply.pieces.removeLast();
            reply.end = HttpResponse::End::abort;
        }
        backend.reply_with(reply);
        CloudProcess cloud({{QStringLiteral("TARNWICK_CLOUD_BACKEND_URL"), backend.base_url()},
                            {QStringLiteral("TARNWICK_CLOUD_BACKEND_MODEL"), QStringLiteral("m")}});
        const QString token =
            register_account(cloud.url(), QStringLiteral("jan"), QStringLiteral("password1"))
                .value(QStringLiteral("token"))
                .toString();
        QStringList received;
        const CloudRequestError error = error_of([&] {
            stream_reply(cloud.url(), token, QStringLiteral("1. d4"), {}, {}, "en-US", {},
                         [&received](const QString& piece) { received.append(piece); });
        });
        // Text that arrived before the break must still reach the caller; in the rows that fail at
        // once both sides are empty.
        QCOMPARE(received.join(QString()), pieces.join(QString()));
        QCOMPARE(error.failure().detail, message);
    }

    void samples_are_kept_and_limited_per_installation() {
        CloudProcess cloud({{QStringLiteral("TARNWICK_CLOUD_SAMPLE_LIMIT"), QStringLiteral("2")}});
        const auto sample = [](const QString& install_id, const QString& pgn) {
            return build_sample(pgn, QStringLiteral("data"), {}, QStringLiteral("reply"),
                                QStringLiteral("en-US"), QStringLiteral("2.0.5"), install_id);
        };
        // The limit is two per installation: the first two samples are kept, the third is refused,
        // and the same game under another id is accepted.
        QVERIFY(send_sample(cloud.url(), sample(INSTALL_ID, QStringLiteral("1. e4 distinctive"))));
        QVERIFY(send_sample(cloud.url(), sample(INSTALL_ID, QStringLiteral("1. d4"))));
        QVERIFY(!send_sample(cloud.url(), sample(INSTALL_ID, QStringLiteral("1. c4"))));
        QVERIFY(send_sample(cloud.url(),
                            sample(QString(32, QLatin1Char('f')), QStringLiteral("1. c4"))));
        // This id has sent nothing yet, so it is refused for its form: it is not 32 hex digits.
        QVERIFY(!send_sample(cloud.url(), sample(QStringLiteral("ABC"), QStringLiteral("1. c4"))));
        QVERIFY(cloud.stored_bytes().contains("1. e4 distinctive"));
    }

    void samples_are_limited_per_address_and_in_total() {
        CloudProcess cloud(
            {{QStringLiteral("TARNWICK_CLOUD_SAMPLE_ADDRESS_LIMIT"), QStringLiteral("3")},
             {QStringLiteral("TARNWICK_CLOUD_SAMPLE_STORE_MB"), QStringLiteral("1")}});
        const QString endpoint = cloud.url() + QStringLiteral("/v1/dataset/samples");
        // A made-up id per sample does not get round the address's limit.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(post_json(endpoint, sample_of(fresh_install_id(), QStringLiteral("1. e4"))),
                     std::make_pair(202, QString()));
        // The fourth sample from this address. Its id is new, so the refusal can come only from
        // the limit of three per address.
        QCOMPARE(post_json(endpoint, sample_of(fresh_install_id(), QStringLiteral("1. e4"))),
                 std::make_pair(429, QStringLiteral("too_many_samples")));

        // A second service, because the first has used up its limit for this address and would
        // answer 429 before the store's size mattered.
        CloudProcess small(
            {{QStringLiteral("TARNWICK_CLOUD_SAMPLE_STORE_MB"), QStringLiteral("1")}});
        // 600 KiB of filler: one such sample fits in the store of 1 MiB (1024 KiB), two would need
        // 1200 KiB.
        const QString big = QStringLiteral("1. e4 ") + QString(600 * 1024, QLatin1Char('x'));
        const QString small_endpoint = small.url() + QStringLiteral("/v1/dataset/samples");
        QCOMPARE(post_json(small_endpoint, sample_of(fresh_install_id(), big)),
                 std::make_pair(202, QString()));
        QCOMPARE(post_json(small_endpoint, sample_of(fresh_install_id(), big)),
                 std::make_pair(503, QStringLiteral("sample_store_full")));
        // A refusal does not close the store: a small sample still fits in the space that is left.
        QCOMPARE(post_json(small_endpoint, sample_of(fresh_install_id(), QStringLiteral("1. d4"))),
                 std::make_pair(202, QString()));
    }

    void bodies_over_the_route_cap_are_refused_unread_data() {
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<QList<int>>("statuses");
        // Builds a head that declares `length` bytes of body but holds none. The "sent" column
        // says how many bytes then follow, which may be fewer than declared.
        const auto post = [](const char* path, qint64 length) {
            return QByteArray("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " +
                   "application/json\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        };
        const qint64 mib = 1024 * 1024;
        QTest::newRow("sign-in over 4 KiB")
            << QList{post("/v1/accounts/login", 4097)} << 4097LL << QList<int>{413};
        // The largest body allowed. The filler is not JSON, so 400 shows that the request passed
        // the size check and was read by the route.
        QTest::newRow("sign-in of 4 KiB reaches the route")
            << QList{post("/v1/accounts/login", 4096)} << 4096LL << QList<int>{400};
        // One byte over the cap: 2 * 1048576 + 1 = 2097153.
        QTest::newRow("sample over 2 MiB")
            << QList{post("/v1/dataset/samples", 2 * mib + 1)} << 2 * mib + 1 << QList<int>{413};
        // Declares 200,000,000 bytes but offers at most 8 MiB, so the 413 has to come from the
        // declared length and not from counting what arrives.
        QTest::newRow("200 MB for the coach")
            << QList{post("/v1/analyze", 200 * 1000 * 1000)} << 8 * mib << QList<int>{413};
        // 5000 bytes are over 4096 but far below the cap for samples, so the 413 tells which of
        // the two applies.
        QTest::newRow("unknown path takes the small cap")
            << QList{post("/v1/whatever", 5000)} << 5000LL << QList<int>{413};
        // The cap must hold for later requests on a connection too, not just for the first. The
        // first answer is 404 because this service has no manifest file.
        QTest::newRow("second request of a kept-alive connection")
            << QList{QByteArray("GET /version.json HTTP/1.1\r\nHost: x\r\n\r\n"),
                     post("/v1/accounts/register", 100 * mib)}
            << mib << QList<int>{404, 413};
        // A chunked body announces no length to compare with the cap, so it is refused with 411,
        // Length Required.
        QTest::newRow("chunked body")
            << QList{QByteArray("POST /v1/accounts/login HTTP/1.1\r\nHost: x\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n")}
            << 0LL << QList<int>{411};
        // The first length is under the cap and the second over it; a head that contradicts itself
        // is refused as a whole.
        QTest::newRow("two lengths")
            << QList{QByteArray("POST /v1/accounts/login HTTP/1.1\r\nHost: x\r\n"
                                "Content-Length: 2\r\nContent-Length: 9000\r\n\r\n")}
            << 0LL << QList<int>{400};
        // The blank line that ends a head never comes, so the service has to refuse while the head
        // is still incomplete.
        QTest::newRow("endless head")
            << QList{QByteArray("GET /version.json HTTP/1.1\r\nX: ") + QByteArray(20000, 'h')}
            << 0LL << QList<int>{431};
    }

    void bodies_over_the_route_cap_are_refused_unread() {
        QFETCH(QList<QByteArray>, requests);
        QFETCH(qint64, sent);
        QFETCH(QList<int>, statuses);
        // Uses the same settings as registration_rules, because either test may be the one that
        // starts the shared service.
        if (!shared_)
            shared_ = std::make_unique<CloudProcess>(QMap<QString, QString>{
                {QStringLiteral("TARNWICK_CLOUD_ATTEMPT_LIMIT"), QStringLiteral("1000")}});
        QCOMPARE(raw_statuses(shared_->url(), requests, sent), statuses);
        // The service is still there for the next client.
        int status = 0;
        fetch(shared_->url() + QStringLiteral("/version.json"), &status);
        QCOMPARE(status, 404);
    }

    void sign_ins_do_not_hold_up_other_requests() {
        // Raised so that the eight sign-ins from one address are not refused by the attempt limit.
        CloudProcess cloud(
            {{QStringLiteral("TARNWICK_CLOUD_ATTEMPT_LIMIT"), QStringLiteral("100")}});
        register_account(cloud.url(), QStringLiteral("kai"), QStringLiteral("password1"));
        const QUrl address(cloud.url());
        const QByteArray body = R"({"username":"kai","password":"password1"})";
        // Eight sign-ins are on the wire before the manifest is asked for.
        std::vector<std::unique_ptr<QTcpSocket>> sign_ins;
        for (int i = 0; i < 8; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(address.host(), quint16(address.port()));
            QVERIFY(socket->waitForConnected(10000));
            socket->write("POST /v1/accounts/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
                          "application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Makes sure that the request has left this process before the next one is sent;
            // otherwise the manifest might be asked for first.
            QVERIFY(socket->waitForBytesWritten(10000));
            sign_ins.push_back(std::move(socket));
        }
        int status = 0;
        fetch(cloud.url() + QStringLiteral("/version.json"), &status);
        QCOMPARE(status, 404);
        const auto answered = [](QTcpSocket& socket) {
            // Peeking leaves the bytes in the socket, so the answer can be tested repeatedly and
            // still be read whole later.
            const QByteArray seen = socket.peek(socket.bytesAvailable());
            return seen.contains("\"token\"") && seen.endsWith('}');
        };
        int done_by_then = 0;
        for (auto& socket : sign_ins) {
            // With a wait of 0 this takes in what has already arrived and does not give the
            // service more time to finish.
            socket->waitForReadyRead(0);
            done_by_then += answered(*socket) ? 1 : 0;
        }
        // At least one sign-in must still be open when the manifest is here. If all eight were
        // done, the manifest would have queued behind them.
        QVERIFY2(done_by_then < 8, "the manifest waited for every password hash");
        QSet<QByteArray> tokens;
        for (auto& socket : sign_ins) {
            // Up to 600 waits of 100 ms, about a minute per socket.
            for (int round = 0; round < 600 && !answered(*socket); ++round)
                socket->waitForReadyRead(100);
            QVERIFY(answered(*socket));
            const QByteArray reply = socket->readAll();
            QVERIFY(reply.startsWith("HTTP/1.1 200"));
            tokens.insert(QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4))
                              .object()
                              .value(QStringLiteral("token"))
                              .toString()
                              .toLatin1());
        }
        // A set drops duplicates, so eight entries mean that each sign-in got its own token. An
        // empty one would count as an entry, which the next check rules out.
        QCOMPARE(tokens.size(), 8);
        QVERIFY(!tokens.contains(QByteArray()));
    }

    void failed_sign_ins_are_limited_per_account() {
        // The limit per address is set far above the number of calls here, so the refusals below
        // come from the limit of three failures per account.
        CloudProcess cloud({{QStringLiteral("TARNWICK_CLOUD_ATTEMPT_LIMIT"), QStringLiteral("100")},
                            {QStringLiteral("TARNWICK_CLOUD_ACCOUNT_LIMIT"), QStringLiteral("3")}});
        register_account(cloud.url(), QStringLiteral("lena"), QStringLiteral("password1"));
        register_account(cloud.url(), QStringLiteral("moss"), QStringLiteral("password1"));
        const auto attempt = [&](const QString& name, const QString& password) {
            return error_of([&] { sign_in(cloud.url(), name, password); }).service_code();
        };
        // Right passwords are not failures.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(attempt(QStringLiteral("lena"), QStringLiteral("password1")), QString());
        // Written in capitals, yet counted against the account "lena", so changing case does not
        // give new attempts.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(attempt(QStringLiteral("LENA"), QStringLiteral("wrong-one")),
                     QStringLiteral("bad_credentials"));
        // Even the right password is refused once the limit is reached.
        QCOMPARE(attempt(QStringLiteral("lena"), QStringLiteral("password1")),
                 QStringLiteral("too_many_attempts"));
        // Same address, other account: it is not affected by lena's failures.
        QCOMPARE(attempt(QStringLiteral("moss"), QStringLiteral("password1")), QString());
    }

    void database_failures_answer_server_error_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("action");
        QTest::newRow("account insert") << "BEFORE INSERT ON accounts"
                                        << "register";
        // A sign-up writes to both accounts and sessions. When the second insert fails, the
        // account must not stay behind.
        QTest::newRow("session insert of a sign-up") << "BEFORE INSERT ON sessions"
                                                     << "register";
        QTest::newRow("session insert of a sign-in") << "BEFORE INSERT ON sessions"
                                                     << "sign in";
        QTest::newRow("rename") << "BEFORE UPDATE ON accounts"
                                << "rename";
        QTest::newRow("sample insert") << "BEFORE INSERT ON samples"
                                       << "sample";
    }

    void database_failures_answer_server_error() {
        QFETCH(QString, when);
        QFETCH(QString, action);
        CloudProcess cloud;
        // Done before the trigger exists, because the sign-in and rename cases need an account and
        // a token from a working database.
        const QString token =
            register_account(cloud.url(), QStringLiteral("nia"), QStringLiteral("password1"))
                .value(QStringLiteral("token"))
                .toString();
        DatabaseSabotage database(cloud.database());
        QVERIFY(database.refuse(when));
        // Kept as a callable because it runs twice: once with the trigger in place and once after
        // it is dropped. Samples are not handled here; they go through post_json, which shows the
        // status directly.
        const auto act = [&] {
            if (action == QLatin1String("register"))
                register_account(cloud.url(), QStringLiteral("oli"), QStringLiteral("password1"),
                                 "en-US");
            else if (action == QLatin1String("sign in"))
                sign_in(cloud.url(), QStringLiteral("nia"), QStringLiteral("password1"), "en-US");
            else if (action == QLatin1String("rename"))
                rename(cloud.url(), token, QStringLiteral("nia2"), "en-US");
        };
        if (action == QLatin1String("sample")) {
            QCOMPARE(post_json(cloud.url() + QStringLiteral("/v1/dataset/samples"),
                               sample_of(INSTALL_ID, QStringLiteral("1. e4"))),
                     std::make_pair(500, QStringLiteral("server_error")));
        } else {
            const CloudRequestError error = error_of(act);
            QCOMPARE(error.service_code(), QStringLiteral("server_error"));
            QCOMPARE(error.failure().detail, t(QStringLiteral("cloud_server_error"), "en-US",
                                               {{QStringLiteral("code"), 500}}));
        }
        // Nothing was left half done: once the database works again, so does the request.
        QVERIFY(database.mend());
        // Repeats the same request. If the failed sign-up had left the account "oli" behind, this
        // second one would report the name as taken and not succeed.
        if (action == QLatin1String("sample"))
            QCOMPARE(post_json(cloud.url() + QStringLiteral("/v1/dataset/samples"),
                               sample_of(INSTALL_ID, QStringLiteral("1. e4"))),
                     std::make_pair(202, QString()));
        else
            QCOMPARE(error_of(act).service_code(), QString());
    }

    void the_update_manifest_comes_from_a_file() {
        CloudProcess cloud;
        int status = 0;
        fetch(cloud.url() + QStringLiteral("/version.json"), &status);
        QCOMPARE(status, 404);
        // Written while the service runs, so the next request shows that the file is looked up
        // again and not just at start.
        QFile file(cloud.version_file());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"version":"2.1.0"})");
        file.close();
        // The body must equal the file byte for byte; the service adds nothing to it.
        QCOMPARE(fetch(cloud.url() + QStringLiteral("/version.json"), &status),
                 QByteArray(R"({"version":"2.1.0"})"));
        QCOMPARE(status, 200);
    }

    // Started without an address option, the service must not be reachable from other machines.
    void listens_on_the_loopback_address_by_default() {
        CloudProcess cloud;
        QVERIFY(cloud.url().startsWith(QStringLiteral("http://127.0.0.1:")));
    }

    // Qt Test calls this after the last test, so the shared service ends here and not when the
    // test object is destroyed.
    void cleanupTestCase() { shared_.reset(); }

private:
    // Null until one of the two tables first needs it; later rows use the same process.
    std::unique_ptr<CloudProcess> shared_; // one service for a table of cases
};

QTEST_MAIN(TestCloudServer)
#include "test_server.moc"
