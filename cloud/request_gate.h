#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace tarnwick::cloud {

// The largest body a request may declare, by method and path.
using BodyCap = std::function<qint64(const QByteArray& method, const QByteArray& path)>;

// Longest request line plus headers taken.
inline constexpr qsizetype MAX_REQUEST_HEAD = 16 * 1024;

// The HTTP server library reads a whole request into memory before any route sees it, so
// a body's size can only be refused in front of it. This listener hands each connection
// to the library with a gate that reads every request head first: one that declares a
// body over its route's cap, announces a chunked body, or has an oversized head is
// answered here and the connection is drained and closed, the body never kept.
class GatedTcpServer : public QTcpServer {
    Q_OBJECT

public:
    explicit GatedTcpServer(BodyCap cap, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    BodyCap cap_;
};

// Watches one connection's bytes as they arrive, before the library reads them: it is the
// first receiver of readyRead and only peeks, so it sees each byte exactly once while
// the library (which reads everything offered) keeps the connection.
class RequestGate : public QObject {
    Q_OBJECT

public:
    RequestGate(QTcpSocket* socket, BodyCap cap);

private:
    void inspect();
    // Frames the head that ends at `end` in head_; false when it was refused.
    bool take_head(qsizetype end);
    void refuse(int status, const char* reason, const char* code, const char* message);
    void drain();

    QPointer<QTcpSocket> socket_;
    BodyCap cap_;
    QByteArray head_;
    qint64 body_left_ = 0;
    qint64 drained_ = 0;
    bool refused_ = false;
};

} // namespace tarnwick::cloud
