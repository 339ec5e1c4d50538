#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarnwick::test {

struct HttpRequest {
    QByteArray method;
    QByteArray path;                      // with the query, as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    bool has_header(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// A canned answer. The body goes out in `pieces` when given (else whole), each piece after
// its delay, so streaming and progress can be watched; then the exchange ends as `end` says.
struct HttpResponse {
    enum class Framing {
        content_length, // "Content-Length" (or `declared_length`), then the body
        chunked,        // "Transfer-Encoding: chunked", one chunk per piece
        until_close,    // no length at all: the body ends when the connection closes
    };
    enum class End {
        finish, // the body is complete and the connection closes
        abort,  // the connection breaks off after the pieces
        stall,  // the connection stays open and nothing more comes; with no body at all,
                // not even the head is sent
    };
    struct Piece {
        Piece(QByteArray bytes, int delay_ms = 0) : bytes(std::move(bytes)), delay_ms(delay_ms) {}
        QByteArray bytes;
        int delay_ms; // after the piece before it
    };

    int status = 200;
    QByteArray content_type; // no header when empty
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<Piece> pieces;
    Framing framing = Framing::content_length;
    qint64 declared_length = -1; // a length to announce instead of the true one
    End end = End::finish;

    static HttpResponse text(int status, const QByteArray& body,
                             const QByteArray& content_type = "text/plain; charset=utf-8");
    // Streamed in chunks, 30 ms apart.
    static HttpResponse text(const QList<QByteArray>& pieces,
                             const QByteArray& content_type = "text/plain; charset=utf-8");
    static HttpResponse json(const QByteArray& body, int status = 200);
    static HttpResponse json(int status, const QByteArray& body) { return json(body, status); }
    static HttpResponse redirect(const QUrl& location, int status = 302);
    // An OpenAI-compatible event stream: one chunk per delta (an empty one included as
    // such), then "[DONE]".
    static HttpResponse chat_stream(const QStringList& deltas);
    // A service that accepts the connection and never answers.
    static HttpResponse stalled();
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
    // "http(s)://127.0.0.1:<port>", the form a client's base address takes.
    QString base_url() const;

    // Answers requests for `path` (the query ignored); any other path gets 404.
    void on(const QString& path, const HttpResponse& response);
    // Answers every request; routes are then not consulted.
    void set_handler(Handler handler);
    // Answers every request with `response`.
    void reply_with(const HttpResponse& response);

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

// A port on 127.0.0.1 that nothing listens on.
quint16 closed_port();

} // namespace tarnwick::test
