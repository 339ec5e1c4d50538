#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick::test {

struct HttpRequest {
    QByteArray method;
    QByteArray path;                      // with the query, as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// A canned answer. The body goes out in `pieces` when given (else whole), with
// `piece_delay_ms` between them, so streaming and progress can be watched.
struct HttpResponse {
    enum class Framing {
        content_length, // "Content-Length" (or `declared_length`), then the body
        chunked,        // "Transfer-Encoding: chunked", one chunk per piece
        until_close,    // no length at all: the body ends when the connection closes
    };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<QByteArray> pieces;
    Framing framing = Framing::content_length;
    qint64 declared_length = -1; // a length to announce instead of the true one
    int piece_delay_ms = 0;
    bool stall = false; // after the pieces, hold the connection open and never finish

    static HttpResponse text(int status, const QByteArray& body,
                             const QByteArray& content_type = "text/plain; charset=utf-8");
    static HttpResponse json(const QByteArray& body, int status = 200);
    static HttpResponse redirect(const QUrl& location, int status = 302);
};

// A key pair for 127.0.0.1 and localhost, made by the openssl tool; absent when that fails.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};
std::optional<TestCertificate> make_test_certificate();

class ServerCore;

// A small HTTP/1.1 server on 127.0.0.1 for tests of network clients, plain or over TLS.
// It runs on a thread of its own, so a client under test may block the test's thread.
// Handlers run on that thread; canned routes are the simple way.
class HttpTestServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // With a certificate the server speaks HTTPS only.
    explicit HttpTestServer(std::optional<TestCertificate> tls = std::nullopt);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool is_listening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "http(s)://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // Answers requests for `path` (the query ignored); any other path gets 404.
    void on(const QString& path, const HttpResponse& response);
    // Answers every request; routes are then not consulted.
    void set_handler(Handler handler);

    QList<HttpRequest> requests() const;
    int request_count(const QString& path) const;

private:
    friend class ServerCore;
    HttpResponse answer(const HttpRequest& request);

    mutable QMutex mutex_;
    QMap<QString, HttpResponse> routes_;
    Handler handler_;
    QList<HttpRequest> requests_;
    bool tls_ = false;
    quint16 port_ = 0;
    QThread thread_;
    ServerCore* core_ = nullptr; // lives on thread_
};

} // namespace tarnwick::test
