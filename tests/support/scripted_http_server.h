#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <functional>
#include <utility>

class QTcpSocket;

namespace tarnwick::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    bool has_header(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// What the server answers: the status, then the body in parts (each after its delay),
// sent with chunked transfer encoding; then the exchange ends normally, breaks off, or
// stalls with the connection held open.
struct ScriptedReply {
    enum class End { finish, abort, stall };

    int status = 200;
    QByteArray content_type = "application/json";
    QList<std::pair<int, QByteArray>> parts;
    End end = End::finish;

    static ScriptedReply json(int status, const QByteArray& body);
    static ScriptedReply text(const QList<QByteArray>& pieces,
                              const QByteArray& content_type = "text/plain; charset=utf-8");
    // An OpenAI-compatible event stream: one chunk per delta (an empty one included as
    // such), then "[DONE]".
    static ScriptedReply chat_stream(const QStringList& deltas);
    static ScriptedReply stalled();
};

// A small HTTP/1.1 server on 127.0.0.1 for client tests. It lives on the thread that
// made it; clients that block that thread still work, since they spin its event loop.
class ScriptedHttpServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    QString url() const;
    quint16 port() const { return server_.serverPort(); }
    void set_handler(Handler handler) { handler_ = std::move(handler); }
    void reply_with(const ScriptedReply& reply) {
        handler_ = [reply](const RecordedRequest&) { return reply; };
    }
    const QList<RecordedRequest>& requests() const { return requests_; }

private:
    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);

    QTcpServer server_;
    Handler handler_;
    QList<RecordedRequest> requests_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<QPointer<QTcpSocket>> held_;
};

// A port on 127.0.0.1 that nothing listens on.
quint16 closed_port();

} // namespace tarnwick::test
