/*
 * Serves scripted HTTP answers to clients under test, on a thread of its own. A ServerCore on that
 * thread gathers a connection's bytes until parse_request finds a whole request, asks
 * HttpTestServer::answer for the response, turns it into wire pieces and sends them step by step
 * with timers. Routes, handler and request log are shared with the test's thread under mutex_.
 * Construction and destruction both block on the server's thread, so the port is settled when the
 * constructor returns and the core is gone before the thread stops.
 */
#include "support/http_test_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace tarnwick::test {

HttpResponse HttpResponse::text(int status, const QByteArray& body,
                                const QByteArray& content_type) {
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.content_type = content_type;
    return response;
}

HttpResponse HttpResponse::text(const QList<QByteArray>& pieces, const QByteArray& content_type) {
    HttpResponse response;
    response.content_type = content_type;
    response.framing = Framing::chunked;
    for (const QByteArray& piece : pieces) {
        // The delay counts from the piece before, and the head goes out first, so even the first
        // piece waits 30 ms.
        response.pieces.append({piece, 30});
    }
    return response;
}

HttpResponse HttpResponse::chat_stream(const QStringList& deltas) {
    HttpResponse response;
    response.content_type = "text/event-stream";
    response.framing = Framing::chunked;
    // The opening event carries a role and no content, so a client must cope with a delta that has
    // no text.
    response.pieces.append(
        {"data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\"}}]}\n\n"});
    for (const QString& delta : deltas) {
        const QJsonObject chunk{
            {QStringLiteral("choices"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("index"), 0},
                 {QStringLiteral("delta"), QJsonObject{{QStringLiteral("content"), delta}}}}}}};
        response.pieces.append(
            {"data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n", 20});
    }
    // The finish reason and the [DONE] marker share one piece and so one chunk: a client has to
    // split events at blank lines, not take a chunk for an event.
    response.pieces.append({"data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":"
                            "\"stop\"}]}\n\ndata: [DONE]\n\n"});
    return response;
}

HttpResponse HttpResponse::stalled() {
    HttpResponse response;
    response.end = End::stall;
    return response;
}

HttpResponse HttpResponse::json(const QByteArray& body, int status) {
    return text(status, body, "application/json");
}

HttpResponse HttpResponse::redirect(const QUrl& location, int status) {
    HttpResponse response;
    response.status = status;
    response.headers.append({"Location", location.toEncoded()});
    return response;
}

std::optional<TestCertificate> make_test_certificate() {
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return std::nullopt;
    }
    const QString key_path = dir.filePath(QStringLiteral("key.pem"));
    const QString cert_path = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so QSslKey can read it as it is. Clients match
    // the host against the subjectAltName entries, which is why both the address and localhost are
    // listed.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key_path, "-out",
                   cert_path});
    // The wait also fails when openssl could not be started, so a missing tool gives an absent
    // certificate too.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        return std::nullopt;
    }
    QFile key_file(key_path);
    QFile cert_file(cert_path);
    if (!key_file.open(QIODevice::ReadOnly) || !cert_file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Both files are read into memory here because the temporary directory is deleted on return.
    // QSsl::Ec has to match the key type asked of openssl above.
    TestCertificate made{QSslCertificate(cert_file.readAll(), QSsl::Pem),
                         QSslKey(key_file.readAll(), QSsl::Ec, QSsl::Pem)};
    if (made.certificate.isNull() || made.key.isNull()) {
        return std::nullopt;
    }
    return made;
}

namespace {

// A status outside this list gets the phrase "Status"; clients go by the number before it.
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The request is complete once its head and as many body bytes as it announced arrived.
std::optional<HttpRequest> parse_request(const QByteArray& buffer) {
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0) {
        return std::nullopt;
    }
    // Splitting at "\n" leaves a "\r" on the lines, which the trimmed() calls take off. value()
    // gives an empty entry where a part of the request line is absent.
    const QList<QByteArray> lines = buffer.left(head_end).split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    HttpRequest request;
    request.method = request_line.value(0);
    request.path = request_line.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
    }
    // A request without a length counts as having no body and is complete with its head.
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with head_end 50 and a length of 10, the request is
    // complete at 64 bytes. Until then the caller tries again as more bytes arrive.
    if (buffer.size() - head_end - 4 < length) {
        return std::nullopt;
    }
    request.body = buffer.mid(head_end + 4, length);
    return request;
}

// What goes on the wire, in order: the head (at once), then the body's pieces, each after
// its delay. Empty when nothing is ever sent.
QList<HttpResponse::Piece> wire_pieces(const HttpResponse& response) {
    // Given pieces win over body; a body alone becomes a single piece without delay.
    QList<HttpResponse::Piece> pieces = response.pieces;
    if (pieces.isEmpty() && !response.body.isEmpty()) {
        pieces.append(response.body);
    }
    // Tested after the body has joined the pieces, so a stalling response that has a body still
    // sends its head and bytes.
    if (pieces.isEmpty() && response.end == HttpResponse::End::stall) {
        return {};
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                      reason(response.status) + "\r\nConnection: close\r\n";
    if (!response.content_type.isEmpty()) {
        head += "Content-Type: " + response.content_type + "\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    // Summed before chunk framing is added, so it counts body bytes alone.
    qint64 total = 0;
    for (const HttpResponse::Piece& piece : pieces) {
        total += piece.bytes.size();
    }
    switch (response.framing) {
    case HttpResponse::Framing::content_length:
        // A declared_length of 0 is announced as such; a negative one means the true total.
        head +=
            "Content-Length: " +
            QByteArray::number(response.declared_length >= 0 ? response.declared_length : total) +
            "\r\n";
        break;
    case HttpResponse::Framing::chunked:
        head += "Transfer-Encoding: chunked\r\n";
        for (HttpResponse::Piece& piece : pieces) {
            // An empty chunk would end the body early.
            if (!piece.bytes.isEmpty()) {
                // Chunk sizes are hexadecimal: a piece of 26 bytes goes out as "1a", a line break,
                // the bytes and another line break.
                piece.bytes =
                    QByteArray::number(piece.bytes.size(), 16) + "\r\n" + piece.bytes + "\r\n";
            }
        }
        // The closing zero chunk is sent for finish alone, so after abort or stall the client sees
        // a body that has not ended.
        if (response.end == HttpResponse::End::finish) {
            pieces.append({"0\r\n\r\n", 10});
        }
        break;
    case HttpResponse::Framing::until_close:
        break;
    }
    // Put in front last, so the chunk loop above does not frame the head. The extra line break
    // makes the blank line that ends it.
    pieces.prepend(head + "\r\n");
    return pieces;
}

} // namespace

// Does the socket work for HttpTestServer. It is moved to the server's thread before start() runs,
// so the listening server is created on the thread where its signals and timers are handled.
class ServerCore : public QObject {
public:
    explicit ServerCore(HttpTestServer* owner) : owner_(owner) {}

    quint16 start(const std::optional<TestCertificate>& tls) {
        if (tls) {
            auto* server = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(tls->certificate);
            config.setPrivateKey(tls->key);
            // Clients are not asked for a certificate of their own.
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
            server_ = server;
        } else {
            server_ = new QTcpServer(this);
        }
        // This signal comes once a connection is queued, for TLS after its handshake, so
        // nextPendingConnection() has a socket to return.
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, &ServerCore::accept);
        // No port is given, so the system picks a free one. The 0 returned on failure is what
        // is_listening() tests for.
        if (!server_->listen(QHostAddress::LocalHost)) {
            return 0;
        }
        return server_->serverPort();
    }

private:
    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // The state of one connection, kept alive by the lambda that shares it.
            auto buffer = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
                buffer->append(socket->readAll());
                // One request is answered per connection, in line with the "Connection: close"
                // header; later bytes are read and ignored.
                if (*answered) {
                    return;
                }
                if (auto request = parse_request(*buffer)) {
                    *answered = true;
                    // A handler runs right here, so while it blocks, no other connection moves on.
                    const HttpResponse response = owner_->answer(*request);
                    send(socket, wire_pieces(response), 0, response.end);
                }
            });
        }
    }

    // Sends one piece and schedules itself for the next. A head and two pieces of 30 ms run as
    // index 0 at once, 1 after 30 ms, 2 after 60 ms, and 3 straight after, where the exchange
    // ends. An empty list goes directly to the end.
    void send(QTcpSocket* socket, QList<HttpResponse::Piece> pieces, int index,
              HttpResponse::End end) {
        QPointer<QTcpSocket> guard(socket);
        // A client may hang up between two pieces; the rest is then dropped.
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        if (index >= pieces.size()) {
            // disconnectFromHost() lets pending bytes go out first, whereas abort() discards them,
            // hence the flush before it. A stall does neither and leaves the connection open.
            if (end == HttpResponse::End::finish) {
                socket->disconnectFromHost();
            } else if (end == HttpResponse::End::abort) {
                socket->flush();
                socket->abort();
            }
            return;
        }
        // An empty piece writes nothing but its delay still passes.
        if (!pieces[index].bytes.isEmpty()) {
            socket->write(pieces[index].bytes);
            socket->flush();
        }
        const int delay = index + 1 < pieces.size() ? pieces[index + 1].delay_ms : 0;
        // With the socket as context, the timer's call is dropped if the socket is deleted first.
        QTimer::singleShot(delay, socket, [this, socket, pieces, index, end] {
            send(socket, pieces, index + 1, end);
        });
    }

    HttpTestServer* owner_;
    QTcpServer* server_ = nullptr;
};

HttpTestServer::HttpTestServer(std::optional<TestCertificate> tls) : tls_(tls.has_value()) {
    thread_.setObjectName(QStringLiteral("http-test-server"));
    thread_.start();
    core_ = new ServerCore(this);
    core_->moveToThread(&thread_);
    // Blocks until start() has run on the server's thread, so port_ is set before the caller can
    // read it.
    QMetaObject::invokeMethod(
        core_, [this, tls] { port_ = core_->start(tls); }, Qt::BlockingQueuedConnection);
}

HttpTestServer::~HttpTestServer() {
    // The core and its sockets are deleted on their own thread while its event loop still runs;
    // after quit() this blocking call would have nobody to serve it.
    QMetaObject::invokeMethod(
        core_, [this] { delete core_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QUrl HttpTestServer::url(const QString& path) const {
    // The path goes in last, so a "%20" in it is not taken for a placeholder.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port_)
                    .arg(path));
}

QString HttpTestServer::base_url() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port_);
}

void HttpTestServer::reply_with(const HttpResponse& response) {
    set_handler([response](const HttpRequest&) { return response; });
}

void HttpTestServer::on(const QString& path, const HttpResponse& response) {
    QMutexLocker lock(&mutex_);
    routes_.insert(path, response);
}

void HttpTestServer::set_handler(Handler handler) {
    QMutexLocker lock(&mutex_);
    handler_ = std::move(handler);
}

QList<HttpRequest> HttpTestServer::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

int HttpTestServer::request_count(const QString& path) const {
    QMutexLocker lock(&mutex_);
    int count = 0;
    for (const HttpRequest& request : requests_) {
        // "/models?limit=2" counts as "/models", the same cut answer() makes when it looks up a
        // route.
        if (QString::fromUtf8(request.path).section('?', 0, 0) == path) {
            ++count;
        }
    }
    return count;
}

// The request is logged before an answer is chosen, so a handler already finds it in requests().
HttpResponse HttpTestServer::answer(const HttpRequest& request) {
    Handler handler;
    {
        QMutexLocker lock(&mutex_);
        requests_.append(request);
        handler = handler_;
        if (!handler) {
            const QString path = QString::fromUtf8(request.path).section('?', 0, 0);
            return routes_.value(path, HttpResponse::text(404, "not found"));
        }
    }
    // Called on a copy after the lock is released: the mutex is not recursive, so a handler
    // calling requests() or on() under it would deadlock.
    return handler(request);
}

quint16 closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read while the probe still listens, since serverPort() is 0 after close().
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace tarnwick::test
