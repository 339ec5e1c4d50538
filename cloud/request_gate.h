#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;

namespace tarnwick::cloud {

// The largest body a request may declare, by method and path.
using BodyCap = std::function<qint64(const QByteArray& method, const QByteArray& path)>;

// Longest request line plus headers taken.
inline constexpr qsizetype MAX_REQUEST_HEAD = 16 * 1024;

// How long a client may take over each part of a request, and how many connections are
// kept open. A client that is too slow is answered 408 and let go.
struct ConnectionLimits {
    // From the connection's start, or from the first byte of a later request, to the end
    // of the head.
    std::chrono::milliseconds head_timeout{10000};
    // A body must bring `body_min_bytes` in every `body_window` (1 kB/s over ten seconds).
    std::chrono::milliseconds body_window{10000};
    qint64 body_min_bytes = 10 * 1024;
    // A kept-alive connection with nothing to do.
    std::chrono::milliseconds idle_timeout{30000};
    int per_address = 32;
    // 0: as many as the descriptor limit leaves room for (see connection_ceiling).
    int total = 0;
};

// The most connections open at once: `wanted` (0 for no wish) but at most half of what
// the process's descriptor limit leaves after a reserve for the database and the rest,
// since a coach reply holds a second connection to the backend.
int connection_ceiling(int wanted);

class RequestGate;

// The HTTP server library reads a whole request into memory before any route sees it, and
// keeps a connection for as long as the client likes, so both are watched in front of it.
// This listener hands each connection to the library with a gate that reads every
// request head first: one that declares a body over its route's cap, announces a chunked
// body, or has an oversized head is answered here and the connection is drained and
// closed, the body never kept. It also holds the connections to their time limits and
// their number to the caps: when a cap is reached, the connection idle longest goes
// first, then the one that has waited longest for a head; one in the middle of a body or
// awaiting its answer is never dropped, and when nothing can go the newcomer is turned
// away.
class GatedTcpServer : public QTcpServer {
    Q_OBJECT

public:
    GatedTcpServer(BodyCap cap, const ConnectionLimits& limits, QObject* parent = nullptr);

    int open_connections() const { return int(gates_.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class RequestGate;
    void forget(RequestGate* gate);
    // Frees a place for a connection from `peer`; false when none could be freed.
    bool make_room(const QHostAddress& peer);
    bool evict(const std::function<bool(const RequestGate&)>& among);
    void sweep();
    void accept_failed();

    BodyCap cap_;
    ConnectionLimits limits_;
    int ceiling_;
    int descriptor_room_;
    QList<RequestGate*> gates_; // in the order the connections came
    QTimer sweep_timer_;
    QTimer resume_timer_;
};

// Watches one connection's bytes as they arrive, before the library reads them: it is the
// first receiver of readyRead and only peeks, so it sees each byte exactly once while
// the library (which reads everything offered) keeps the connection.
class RequestGate : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    RequestGate(QTcpSocket* socket, BodyCap cap, const ConnectionLimits& limits,
                GatedTcpServer* server);
    ~RequestGate() override;

    // The answer on this socket streams for as long as it takes: the connection is busy
    // until it closes, however quiet.
    static void hold_open(QTcpSocket* socket);

private:
    friend class GatedTcpServer;
    void inspect();
    // Frames the head that ends at `end` in head_; false when it was refused.
    bool take_head(qsizetype end);
    // Answers and closes; a client still sending is read and ignored for `linger_ms`, so
    // that it sees the answer instead of a reset.
    void refuse(int status, const char* reason, const char* code, const char* message,
                int linger_ms = 5000);
    void drain();
    void written();
    void gone();

    // Held to its limits at `now`.
    void check(Clock::time_point now);
    void close_now();
    bool idle() const;
    bool waiting_for_head() const;
    bool going() const { return refused_ || closed_; }

    QPointer<QTcpSocket> socket_;
    QPointer<GatedTcpServer> server_;
    BodyCap cap_;
    ConnectionLimits limits_;
    QHostAddress peer_;
    QByteArray head_;
    qint64 body_left_ = 0;
    qint64 drained_ = 0;
    bool refused_ = false;
    bool closed_ = false;
    bool awaiting_reply_ = false;
    bool streaming_ = false;
    std::optional<Clock::time_point> head_since_;
    Clock::time_point body_window_start_;
    qint64 body_window_bytes_ = 0;
    Clock::time_point last_activity_;
};

} // namespace tarnwick::cloud
