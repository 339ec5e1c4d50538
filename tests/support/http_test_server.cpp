#include "support/http_test_server.h"

#include <QFile>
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
    response.headers.append({"Content-Type", content_type});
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
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key_path, "-out",
                   cert_path});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        return std::nullopt;
    }
    QFile key_file(key_path);
    QFile cert_file(cert_path);
    if (!key_file.open(QIODevice::ReadOnly) || !cert_file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    TestCertificate made{QSslCertificate(cert_file.readAll(), QSsl::Pem),
                         QSslKey(key_file.readAll(), QSsl::Ec, QSsl::Pem)};
    if (made.certificate.isNull() || made.key.isNull()) {
        return std::nullopt;
    }
    return made;
}

namespace {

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
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - head_end - 4 < length) {
        return std::nullopt;
    }
    request.body = buffer.mid(head_end + 4, length);
    return request;
}

QList<QByteArray> wire_pieces(const HttpResponse& response) {
    QList<QByteArray> pieces = response.pieces;
    if (pieces.isEmpty() && !response.body.isEmpty()) {
        pieces.append(response.body);
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                      reason(response.status) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    qint64 total = 0;
    for (const QByteArray& piece : pieces) {
        total += piece.size();
    }
    switch (response.framing) {
    case HttpResponse::Framing::content_length:
        head +=
            "Content-Length: " +
            QByteArray::number(response.declared_length >= 0 ? response.declared_length : total) +
            "\r\n";
        break;
    case HttpResponse::Framing::chunked:
        head += "Transfer-Encoding: chunked\r\n";
        for (QByteArray& piece : pieces) {
            piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        if (!response.stall) {
            pieces.append("0\r\n\r\n");
        }
        break;
    case HttpResponse::Framing::until_close:
        break;
    }
    pieces.prepend(head + "\r\n");
    return pieces;
}

} // namespace

class ServerCore : public QObject {
public:
    explicit ServerCore(HttpTestServer* owner) : owner_(owner) {}

    quint16 start(const std::optional<TestCertificate>& tls) {
        if (tls) {
            auto* server = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(tls->certificate);
            config.setPrivateKey(tls->key);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
            server_ = server;
        } else {
            server_ = new QTcpServer(this);
        }
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, &ServerCore::accept);
        if (!server_->listen(QHostAddress::LocalHost)) {
            return 0;
        }
        return server_->serverPort();
    }

private:
    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
                buffer->append(socket->readAll());
                if (*answered) {
                    return;
                }
                if (auto request = parse_request(*buffer)) {
                    *answered = true;
                    const HttpResponse response = owner_->answer(*request);
                    send(socket, wire_pieces(response), 0,
                         {response.piece_delay_ms, response.stall});
                }
            });
        }
    }

    void send(QTcpSocket* socket, QList<QByteArray> pieces, int index,
              std::pair<int, bool> delay_and_stall) {
        QPointer<QTcpSocket> guard(socket);
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        if (index >= pieces.size()) {
            if (!delay_and_stall.second) {
                socket->disconnectFromHost();
            }
            return;
        }
        socket->write(pieces[index]);
        socket->flush();
        // The head goes out at once; every body piece after the first waits its turn.
        const int delay = index == 0 ? 0 : delay_and_stall.first;
        QTimer::singleShot(delay, socket, [this, socket, pieces, index, delay_and_stall] {
            send(socket, pieces, index + 1, delay_and_stall);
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
    QMetaObject::invokeMethod(
        core_, [this, tls] { port_ = core_->start(tls); }, Qt::BlockingQueuedConnection);
}

HttpTestServer::~HttpTestServer() {
    QMetaObject::invokeMethod(
        core_, [this] { delete core_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QUrl HttpTestServer::url(const QString& path) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port_)
                    .arg(path));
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
        if (QString::fromUtf8(request.path).section('?', 0, 0) == path) {
            ++count;
        }
    }
    return count;
}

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
    return handler(request);
}

} // namespace tarnwick::test
