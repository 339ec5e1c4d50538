/*
 * Answers the HTTP routes for accounts, sessions, game samples, the update manifest and coach
 * replies. Routes that finish at once return their response through `guarded`, while those that
 * must wait keep the responder. Registration and sign-in hand the password work to `hashing_` and
 * answer through a shared `PendingReply`; a coach request lives on in an `AnalyzeExchange` that
 * relays the backend's stream. Handlers run their checks before the costly work, and the signed-in
 * routes go through `authenticate` first. The attempt and sample limiters are members of the
 * server, so their counts span requests.
 */
#include "cloud_server.h"

#include "core/coach/cloud_protocol.h"
#include "credentials.h"
#include "prompt.h"
#include "request_gate.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <memory>

namespace tarnwick::cloud {

namespace {

namespace protocol = tarnwick::coach::protocol;
using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponder::StatusCode;

QHttpServerResponse error_reply(Status status, const QString& code, const QString& message) {
    const QJsonObject detail{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return QHttpServerResponse(QJsonObject{{QStringLiteral("detail"), detail}}, status);
}

QByteArray error_body(const QString& code, const QString& message) {
    const QJsonObject detail{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return QJsonDocument(QJsonObject{{QStringLiteral("detail"), detail}})
        .toJson(QJsonDocument::Compact);
}

// An empty body, malformed JSON and a top-level array all give nullopt; callers turn that into a
// 400.
std::optional<QJsonObject> json_body(const QHttpServerRequest& request) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QHttpServerResponse bad_request() {
    return error_reply(Status::BadRequest, QString::fromLatin1(protocol::error::INVALID_REQUEST),
                       QStringLiteral("The request body must be a JSON object."));
}

// Names the fields that may leave the server. The account's id and password hash are left out, so
// a new field in `Account` stays private until it is added here.
QJsonObject account_json(const Account& account) {
    return {{QStringLiteral("username"), account.username},
            {QStringLiteral("created_at"), account.created_at}};
}

QHttpServerResponse too_many_attempts() {
    return error_reply(Status::TooManyRequests,
                       QString::fromLatin1(protocol::error::TOO_MANY_ATTEMPTS),
                       QStringLiteral("Too many attempts; wait a moment."));
}

QHttpServerResponse server_error() {
    return error_reply(Status::InternalServerError,
                       QString::fromLatin1(protocol::error::SERVER_ERROR),
                       QStringLiteral("The server could not complete the request."));
}

QHttpServerResponse username_invalid() {
    return error_reply(Status::BadRequest, QString::fromLatin1(protocol::error::USERNAME_INVALID),
                       QStringLiteral("Usernames are 3-32 letters, digits, underscores, "
                                      "dots or dashes."));
}

// A store failure becomes 500 "server_error"; any transaction the route opened has rolled
// back by the time the exception arrives here.
template <typename Route> QHttpServerResponse guarded(Route&& route) {
    try {
        return route();
    } catch (const StoreError&) {
        return server_error();
    }
}

// The limit of failed sign-ins is kept per name (as the database compares names) and
// client address together.
QString account_key(const QString& username, const QString& client) {
    return username.toLower() + QLatin1Char('\n') + client;
}

QHttpServerResponse busy() {
    return error_reply(Status::ServiceUnavailable, QString::fromLatin1(protocol::error::BUSY),
                       QStringLiteral("The server is busy; try again in a moment."));
}

// Handed to the TCP server in `listen`, so it sees only the method and path. A path not named
// here, including an unknown one, gets the account cap.
qint64 body_cap(const QByteArray& /*method*/, const QByteArray& path) {
    if (path == QLatin1String(protocol::SAMPLES_PATH) ||
        path == QLatin1String(protocol::ANALYZE_PATH))
        return GAME_BODY_CAP;
    return ACCOUNT_BODY_CAP;
}

// A reply written once work off the serving thread is done; nothing is written when the
// client has gone by then.
class PendingReply {
public:
    explicit PendingReply(QHttpServerResponder&& responder)
        : responder_(std::move(responder)), socket_(responder_.socket()) {}

    void send(QHttpServerResponse&& response) {
        // The responder can be moved from only once, so the first reply wins and later calls do
        // nothing.
        if (socket_ && !sent_) {
            sent_ = true;
            response.write(std::move(responder_));
        }
    }

private:
    // Must stay declared before `socket_`, whose initializer reads the socket from this member
    // after the move.
    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    bool sent_ = false;
};

QHttpServerResponse username_taken() {
    return error_reply(Status::Conflict, QString::fromLatin1(protocol::error::USERNAME_TAKEN),
                       QStringLiteral("That username is taken."));
}

QString client_key(const QHttpServerRequest& request) {
    return request.remoteAddress().toString();
}

// A missing field and one that is not a string both come back empty, so the callers' checks for
// empty or too short text cover them too.
QString text_field(const QJsonObject& body, const QString& name) {
    return body.value(name).toString();
}

// One coach reply on its way from the backend to the client. The status line waits for
// the backend's first piece so that a backend that fails at once still gets an error
// status; after that the reply goes out as chunks of plain UTF-8 text.
class AnalyzeExchange : public QObject {
public:
    AnalyzeExchange(QHttpServerResponder&& responder, QNetworkAccessManager* network,
                    const BackendConfig& config, const QJsonArray& messages)
        : responder_(std::make_unique<QHttpServerResponder>(std::move(responder))),
          socket_(responder_->socket()) {
        // The stream is a child of this object, while the exchange itself has no parent: it lives
        // until `close` schedules its deletion.
        stream_ = new BackendStream(network, config, messages, this);
        connect(stream_, &BackendStream::piece, this, &AnalyzeExchange::send_piece);
        connect(stream_, &BackendStream::finished, this, &AnalyzeExchange::finish);
        connect(stream_, &BackendStream::failed, this, &AnalyzeExchange::fail);
        // The client hung up: stop asking the backend.
        connect(socket_, &QObject::destroyed, this, &AnalyzeExchange::drop);
        connect(socket_, &QTcpSocket::disconnected, this, &AnalyzeExchange::drop);
        // The backend may think for a while before the first piece.
        RequestGate::hold_open(socket_);
    }

private:
    // Called before each write of body data; only the first call has an effect. The headers are
    // written by hand because this class also frames the chunks itself, and "Connection: close"
    // matches the disconnect in `finish`.
    void start_body() {
        if (started_)
            return;
        started_ = true;
        responder_->writeStatusLine(Status::Ok);
        socket_->write("Content-Type: text/plain; charset=utf-8\r\n"
                       "Cache-Control: no-store\r\n"
                       "Transfer-Encoding: chunked\r\n"
                       "Connection: close\r\n\r\n");
    }

    void send_piece(const QString& text) {
        if (!socket_)
            return drop();
        start_body();
        // A chunk's size counts UTF-8 bytes in hexadecimal, not characters: "café" is 4 characters
        // but 5 bytes and goes out as "5", and a piece of 26 bytes as "1a".
        const QByteArray bytes = text.toUtf8();
        socket_->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    }

    void finish() {
        // The stream deletes itself after this signal. Clearing the pointer keeps a `drop` set off
        // by the disconnect below from aborting a stream that has already ended.
        stream_ = nullptr;
        if (!socket_)
            return drop();
        // Needed when the backend finished without sending any text: the client then gets a 200
        // with an empty body.
        start_body();
        socket_->write("0\r\n\r\n");
        socket_->disconnectFromHost();
        close();
    }

    void fail(int status) {
        stream_ = nullptr;
        if (!socket_)
            return drop();
        if (started_) {
            // Half a reply is on its way: closing without the final chunk tells the client
            // that the reply broke off, after what was already sent reaches it.
            socket_->disconnectFromHost();
            return close();
        }
        // The backend's own status is not passed on. 401, 403 and 429 become 503 with COACH_BUSY;
        // everything else, such as 500 or the 0 of a timeout, becomes 502 with COACH_FAILED.
        const bool refused = status == 401 || status == 403 || status == 429;
        const QByteArray body =
            refused ? error_body(QString::fromLatin1(protocol::error::COACH_BUSY),
                                 QStringLiteral("The coach backend refused the request."))
                    : error_body(QString::fromLatin1(protocol::error::COACH_FAILED),
                                 QStringLiteral("The coach backend could not answer."));
        responder_->write(body, QByteArrayLiteral("application/json"),
                          refused ? Status::ServiceUnavailable : Status::BadGateway);
        close();
    }

    // Can run more than once, since the socket may both disconnect and be destroyed. `abort`
    // silences the stream, so neither `finish` nor `fail` follows.
    void drop() {
        if (stream_) {
            stream_->abort();
            stream_ = nullptr;
        }
        close();
    }

    void close() {
        if (closed_)
            return;
        closed_ = true;
        // Deferred because this runs inside signals of the stream or the socket; deleting at once
        // would destroy the stream, a child, while it is still emitting.
        deleteLater();
    }

    std::unique_ptr<QHttpServerResponder> responder_;
    QPointer<QTcpSocket> socket_;
    QPointer<BackendStream> stream_;
    // Marks the point of no return: once the status line is out, a failure can only be shown by
    // breaking off the body.
    bool started_ = false;
    bool closed_ = false;
};

} // namespace

// The two attempt limiters have separate limits and windows, while the two sample limiters share
// one window and differ in their limits. A configured thread count of 0 or less is raised to 1, so
// the hashing pool has a worker.
CloudServer::CloudServer(const ServerConfig& config, CloudStore& store, QObject* parent)
    : QObject(parent), config_(config), store_(store),
      attempts_(config.attempt_limit, config.attempt_window),
      account_failures_(config.account_attempt_limit, config.account_attempt_window),
      samples_(config.sample_limit, config.sample_window),
      address_samples_(config.sample_address_limit, config.sample_window),
      hashing_(std::max(1, config.hash_threads), config.hash_queue) {
    // Routes that take a responder are not wrapped in `guarded`, which can only return a response.
    // Their handlers must catch `StoreError` themselves and answer on each path.
    http_.route(QString::fromLatin1(protocol::REGISTER_PATH), Method::Post,
                [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                    register_account(request, std::move(responder));
                });
    http_.route(QString::fromLatin1(protocol::LOGIN_PATH), Method::Post,
                [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                    sign_in(request, std::move(responder));
                });
    http_.route(QString::fromLatin1(protocol::LOGOUT_PATH), Method::Post,
                [this](const QHttpServerRequest& request) {
                    return guarded([&] { return sign_out(request); });
                });
    http_.route(QString::fromLatin1(protocol::ME_PATH), Method::Get,
                [this](const QHttpServerRequest& request) {
                    return guarded([&] { return account(request); });
                });
    http_.route(QString::fromLatin1(protocol::RENAME_PATH), Method::Post,
                [this](const QHttpServerRequest& request) {
                    return guarded([&] { return rename(request); });
                });
    http_.route(QString::fromLatin1(protocol::SAMPLES_PATH), Method::Post,
                [this](const QHttpServerRequest& request) {
                    return guarded([&] { return add_sample(request); });
                });
    http_.route(QString::fromLatin1(protocol::VERSION_PATH), Method::Get,
                [this]() { return version_manifest(); });
    http_.route(QString::fromLatin1(protocol::ANALYZE_PATH), Method::Post,
                [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                    analyze(request, std::move(responder));
                });
}

// Returns the port in use, or 0 on failure. Reading it back from the server matters when the
// configured port is 0, because the system then picks one.
quint16 CloudServer::listen() {
    auto* server = new GatedTcpServer(body_cap, config_.connections, this);
    if (!server->listen(config_.host, config_.port)) {
        delete server;
        return 0;
    }
    http_.bind(server);
    return server->serverPort();
}

// Yields either the account or a finished 401 reply that the caller sends as it is. A `StoreError`
// passes through, so callers need `guarded` or a catch of their own.
std::variant<Account, QHttpServerResponse>
CloudServer::authenticate(const QHttpServerRequest& request) {
    const QByteArray header = request.value(QByteArrayLiteral("Authorization")).trimmed();
    const QByteArray prefix = QByteArrayLiteral("Bearer ");
    QString token;
    // The scheme matches in any case: "bearer abc" gives the token "abc". Another scheme, or
    // "Bearer" with nothing after it, leaves the token empty and counts as missing.
    if (header.size() > prefix.size() &&
        header.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0)
        token = QString::fromLatin1(header.mid(prefix.size())).trimmed();
    if (token.isEmpty())
        return error_reply(Status::Unauthorized,
                           QString::fromLatin1(protocol::error::MISSING_TOKEN),
                           QStringLiteral("Sign in first."));
    // A token that cannot be split gets the same answer as one the store does not know. The store
    // is asked with the selector and the verifier's hash, not with the token as sent.
    if (const auto parts = split_token(token)) {
        if (auto account =
                store_.session_account(parts->selector, parts->verifier_hash, config_.session_idle))
            return *account;
    }
    return error_reply(Status::Unauthorized, QString::fromLatin1(protocol::error::UNKNOWN_TOKEN),
                       QStringLiteral("The session has ended; sign in again."));
}

// The full token appears only in this reply; the store receives its selector and verifier hash.
// The store call may throw, so callers run this inside `guarded`.
QHttpServerResponse CloudServer::start_session(const Account& account) {
    const IssuedToken token = issue_token();
    store_.add_session(token.selector, token.verifier_hash, account.id,
                       config_.sessions_per_account, config_.session_idle);
    return QHttpServerResponse(QJsonObject{{QStringLiteral("token"), token.token},
                                           {QStringLiteral("account"), account_json(account)}});
}

void CloudServer::register_account(const QHttpServerRequest& request,
                                   QHttpServerResponder&& responder) {
    // Shared because both the early exits here and the callback after hashing need it; it lives as
    // long as the last of them.
    auto reply = std::make_shared<PendingReply>(std::move(responder));
    // Comes before the body is parsed, so malformed requests count as well. `sign_in` draws on the
    // same limiter, which gives an address one budget for both routes.
    if (!attempts_.allow(client_key(request)))
        return reply->send(too_many_attempts());
    const auto body = json_body(request);
    if (!body)
        return reply->send(bad_request());
    // The name is trimmed but the password is taken as typed, so spaces around it are part of it.
    const QString username = text_field(*body, QStringLiteral("username")).trimmed();
    const QString password = text_field(*body, QStringLiteral("password"));
    if (!username_valid(username))
        return reply->send(username_invalid());
    if (!password_long_enough(password))
        return reply->send(error_reply(Status::BadRequest,
                                       QString::fromLatin1(protocol::error::PASSWORD_TOO_SHORT),
                                       QStringLiteral("The password needs at least 8 "
                                                      "characters.")));
    // Spares a hash for a name that is already taken. It does not settle the matter, since another
    // request may take the name while the hash is computed; `create_account` decides.
    try {
        if (store_.find_account(username))
            return reply->send(username_taken());
    } catch (const StoreError&) {
        return reply->send(server_error());
    }
    // Both lambdas hold copies of what they need because `request` is gone by the time they run. A
    // false result means the work was not queued and the callback will not come, so the reply is
    // sent below.
    const bool queued = hashing_.run<QString>(
        this, [password] { return hash_password(password); },
        [this, reply, username](const QString& hash) {
            // An empty hash means hashing failed; storing it would create an account that
            // `sign_in` treats like an unknown name.
            if (hash.isEmpty())
                return reply->send(server_error());
            reply->send(guarded([&] {
                // The account and its first session stand or fall together.
                CloudStore::Transaction transaction(store_);
                const auto account = store_.create_account(username, hash);
                if (!account)
                    return username_taken();
                // The response is built before the commit but sent only after `guarded` returns,
                // so the client gets no token for a session that was not committed.
                QHttpServerResponse started = start_session(*account);
                transaction.commit();
                return started;
            }));
        });
    if (!queued)
        reply->send(busy());
}

void CloudServer::sign_in(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    auto reply = std::make_shared<PendingReply>(std::move(responder));
    if (!attempts_.allow(client_key(request)))
        return reply->send(too_many_attempts());
    const auto body = json_body(request);
    if (!body)
        return reply->send(bad_request());
    const QString username = text_field(*body, QStringLiteral("username")).trimmed();
    const QString password = text_field(*body, QStringLiteral("password"));
    // Counted as a failure up front, so parallel guesses cannot all slip under the limit;
    // a right password takes it back.
    const QString key = account_key(username, client_key(request));
    // Separate from the per-address limit above: this one counts failures for one name from one
    // address, and a successful sign-in does not use it up.
    if (!account_failures_.allow(key))
        return reply->send(too_many_attempts());
    std::optional<Account> account;
    try {
        account = store_.find_account(username);
    } catch (const StoreError&) {
        // No password was judged, so the attempt counted in advance is given back.
        account_failures_.forgive(key);
        return reply->send(server_error());
    }
    // An unknown name leaves this empty. It still goes through the hashing queue, with
    // `verify_dummy_password` in place of the real check, and ends in the same reply as a wrong
    // password.
    const QString stored_hash = account ? account->password_hash : QString();
    const bool queued = hashing_.run<bool>(
        this,
        [stored_hash, password] {
            if (stored_hash.isEmpty()) {
                verify_dummy_password(password);
                return false;
            }
            return verify_password(stored_hash, password);
        },
        [this, reply, key, account](bool right) {
            // Returning without `forgive` is what leaves the failure counted.
            if (!right)
                return reply->send(error_reply(
                    Status::Unauthorized, QString::fromLatin1(protocol::error::BAD_CREDENTIALS),
                    QStringLiteral("Wrong username or password.")));
            // `account` holds a value here: without one the stored hash is empty and the check
            // returns false.
            account_failures_.forgive(key);
            reply->send(guarded([&] { return start_session(*account); }));
        });
    if (!queued) {
        // A full queue says nothing about the password, so the attempt is given back here too.
        account_failures_.forgive(key);
        reply->send(busy());
    }
}

QHttpServerResponse CloudServer::sign_out(const QHttpServerRequest& request) {
    auto signed_in = authenticate(request);
    if (auto* failure = std::get_if<QHttpServerResponse>(&signed_in))
        return std::move(*failure);
    // `authenticate` has already accepted this header, so skipping 7 characters, the length of
    // "Bearer ", leaves the token. Only its own selector is passed on, not the account.
    const QByteArray header = request.value(QByteArrayLiteral("Authorization")).trimmed();
    if (const auto parts = split_token(QString::fromLatin1(header.mid(7))))
        store_.remove_session(parts->selector);
    return QHttpServerResponse(QJsonObject{{QStringLiteral("ok"), true}});
}

QHttpServerResponse CloudServer::account(const QHttpServerRequest& request) {
    auto signed_in = authenticate(request);
    if (auto* failure = std::get_if<QHttpServerResponse>(&signed_in))
        return std::move(*failure);
    return QHttpServerResponse(account_json(std::get<Account>(signed_in)));
}

QHttpServerResponse CloudServer::rename(const QHttpServerRequest& request) {
    auto signed_in = authenticate(request);
    if (auto* failure = std::get_if<QHttpServerResponse>(&signed_in))
        return std::move(*failure);
    const Account current = std::get<Account>(signed_in);
    const auto body = json_body(request);
    if (!body)
        return bad_request();
    const QString username = text_field(*body, QStringLiteral("username")).trimmed();
    if (!username_valid(username))
        return username_invalid();
    // This comparison is case-sensitive, so changing "anna" to "Anna" counts as a real rename and
    // goes on.
    if (username == current.username)
        return error_reply(Status::BadRequest,
                           QString::fromLatin1(protocol::error::USERNAME_UNCHANGED),
                           QStringLiteral("The new username is the same as the current one."));
    // A holder with the caller's own id is allowed, which lets a change of case through.
    // `rename_account` can still refuse, and that is reported as a taken name as well.
    const auto holder = store_.find_account(username);
    if ((holder && holder->id != current.id) || !store_.rename_account(current.id, username))
        return username_taken();
    // Read again by id, so the reply shows the account as the store now holds it.
    return QHttpServerResponse(account_json(*store_.find_account(current.id)));
}

// Needs no sign-in; the install id and the client's address stand in for an account. Both limits
// are spent only by samples that pass the checks on form, and a refusal by address leaves the
// install's count untouched.
QHttpServerResponse CloudServer::add_sample(const QHttpServerRequest& request) {
    if (request.body().size() > GAME_BODY_CAP)
        return error_reply(Status::PayloadTooLarge,
                           QString::fromLatin1(protocol::error::SAMPLE_TOO_LARGE),
                           QStringLiteral("The sample is too large."));
    const auto body = json_body(request);
    if (!body)
        return bad_request();
    // Exactly 32 lowercase hexadecimal digits; uppercase letters or dashes are refused. Being
    // static, the pattern is built once.
    static const QRegularExpression install_pattern(QStringLiteral("^[0-9a-f]{32}$"));
    const QString install_id = text_field(*body, QStringLiteral("install_id"));
    if (!install_pattern.match(install_id).hasMatch())
        return error_reply(Status::BadRequest,
                           QString::fromLatin1(protocol::error::INSTALL_ID_INVALID),
                           QStringLiteral("A sample needs a valid install_id."));
    if (text_field(*body, QStringLiteral("pgn")).trimmed().isEmpty())
        return error_reply(Status::BadRequest, QString::fromLatin1(protocol::error::PGN_MISSING),
                           QStringLiteral("A sample needs a game."));
    // An install id costs nothing to make up, so the address is counted as well.
    if (!address_samples_.allow(client_key(request)) || !samples_.allow(install_id))
        return error_reply(Status::TooManyRequests,
                           QString::fromLatin1(protocol::error::TOO_MANY_SAMPLES),
                           QStringLiteral("Too many samples from this installation."));
    // The store keeps the whole object as parsed, unknown fields included. The limit below counts
    // this compact form, not the bytes received.
    const QByteArray stored = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    // Filling the store exactly is allowed: with a limit of 1000 bytes and 990 stored, a sample of
    // 10 bytes fits and one of 11 is refused.
    if (store_.sample_bytes() + stored.size() > config_.sample_store_bytes)
        return error_reply(Status::ServiceUnavailable,
                           QString::fromLatin1(protocol::error::SAMPLE_STORE_FULL),
                           QStringLiteral("The server takes no more samples for now."));
    store_.add_sample(install_id, stored);
    return QHttpServerResponse(QJsonObject{{QStringLiteral("accepted"), true}}, Status::Accepted);
}

// The file is read on each request, so a replaced manifest is served without a restart. Its
// content goes out unparsed, and a path that is unset or cannot be opened gives a 404.
QHttpServerResponse CloudServer::version_manifest() const {
    QFile file(config_.version_file);
    if (config_.version_file.isEmpty() || !file.open(QIODevice::ReadOnly))
        return error_reply(Status::NotFound, QString::fromLatin1(protocol::error::NOT_FOUND),
                           QStringLiteral("No update manifest is published."));
    return QHttpServerResponse(QByteArrayLiteral("application/json"), file.readAll());
}

void CloudServer::analyze(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    // Starts out as the 500 reply, so a `StoreError` in `authenticate` leaves that in place and
    // the code below sends it like any other refusal.
    std::variant<Account, QHttpServerResponse> signed_in = server_error();
    try {
        signed_in = authenticate(request);
    } catch (const StoreError&) {
    }
    if (auto* failure = std::get_if<QHttpServerResponse>(&signed_in)) {
        failure->write(std::move(responder));
        return;
    }
    const auto body = json_body(request);
    // From here each refusal writes to the responder and must return, because the responder is
    // moved into the exchange at the end.
    if (!body) {
        responder.write(error_body(QString::fromLatin1(protocol::error::INVALID_REQUEST),
                                   QStringLiteral("The request body must be a JSON object.")),
                        QByteArrayLiteral("application/json"), Status::BadRequest);
        return;
    }
    // Checked before the exchange is created: without a base URL and a model there is nothing to
    // ask.
    if (!config_.backend.configured()) {
        responder.write(error_body(QString::fromLatin1(protocol::error::COACH_UNAVAILABLE),
                                   QStringLiteral("No coach backend is configured on this "
                                                  "server (set TARNWICK_CLOUD_BACKEND_URL and "
                                                  "TARNWICK_CLOUD_BACKEND_MODEL).")),
                        QByteArrayLiteral("application/json"), Status::ServiceUnavailable);
        return;
    }
    // Absent fields reach `compose_messages` as empty strings, and an absent history as an empty
    // array; none of them is rejected here.
    const QJsonArray messages =
        compose_messages(text_field(*body, QStringLiteral("pgn")).trimmed(),
                         text_field(*body, QStringLiteral("analysis")).trimmed(),
                         body->value(QStringLiteral("history")).toArray(),
                         text_field(*body, QStringLiteral("language")).trimmed(),
                         text_field(*body, QStringLiteral("side")).trimmed());
    // Nobody keeps this pointer, as the exchange deletes itself when the reply ends or the client
    // leaves. The network manager belongs to the server and is shared by all exchanges.
    new AnalyzeExchange(std::move(responder), &network_, config_.backend, messages);
}

} // namespace tarnwick::cloud
