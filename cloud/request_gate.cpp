#include "request_gate.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace tarnwick::cloud {

namespace {

// After a refusal the client may still be sending; reading (and dropping) for a while lets
// it see the answer instead of a reset, and the connection goes when either runs out. A
// client too slow to finish its request is given less.
constexpr qint64 LINGER_BYTES = 64 * 1024 * 1024;
constexpr int SLOW_LINGER_MS = 1000;

// Descriptors kept for the database, its journal, the hashing threads and the like.
constexpr int RESERVED_DESCRIPTORS = 64;
constexpr int MIN_CONNECTIONS = 16;
constexpr std::chrono::milliseconds SWEEP_INTERVAL{500};
constexpr std::chrono::milliseconds ACCEPT_RETRY{200};
constexpr int DESCRIPTOR_MARGIN = 8;

QByteArray header_value(const QList<QByteArray>& lines, const QByteArray& name, int* count) {
    QByteArray value;
    *count = 0;
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != name)
            continue;
        ++*count;
        value = line.mid(colon + 1).trimmed();
    }
    return value;
}

// The process's soft descriptor limit.
int descriptor_room() {
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    return 1 << 20;
#else
    return 1 << 20;
#endif
}

} // namespace

int connection_ceiling(int wanted) {
    const int room = descriptor_room();
    const int ceiling = std::max(MIN_CONNECTIONS, (room - RESERVED_DESCRIPTORS) / 2);
    return wanted > 0 ? std::min(wanted, ceiling) : ceiling;
}

GatedTcpServer::GatedTcpServer(BodyCap cap, const ConnectionLimits& limits, QObject* parent)
    : QTcpServer(parent), cap_(std::move(cap)), limits_(limits),
      ceiling_(connection_ceiling(limits.total)), descriptor_room_(descriptor_room()) {
    connect(&sweep_timer_, &QTimer::timeout, this, &GatedTcpServer::sweep);
    sweep_timer_.start(SWEEP_INTERVAL);
    // An accept() that fails all the same pauses accepting for a moment too.
    resume_timer_.setSingleShot(true);
    connect(&resume_timer_, &QTimer::timeout, this, &QTcpServer::resumeAccepting);
    connect(this, &QTcpServer::acceptError, this, &GatedTcpServer::accept_failed);
}

void GatedTcpServer::incomingConnection(qintptr descriptor) {
    // The system hands out the lowest free descriptor, so every one below this is taken.
    // Near the end, accepting waits for one to come free rather than run into a failing
    // accept(), which Qt retries at once, spinning.
    if (descriptor >= descriptor_room_ - DESCRIPTOR_MARGIN) {
        pauseAccepting();
        resume_timer_.start(ACCEPT_RETRY);
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (!make_room(socket->peerAddress())) {
        socket->abort();
        delete socket;
        return;
    }
    // Connected before the library takes the socket, so the gate hears every readyRead
    // first.
    gates_.append(new RequestGate(socket, cap_, limits_, this));
    addPendingConnection(socket);
}

void GatedTcpServer::accept_failed() {
    pauseAccepting();
    resume_timer_.start(ACCEPT_RETRY);
}

void GatedTcpServer::forget(RequestGate* gate) {
    if (gates_.removeOne(gate) && resume_timer_.isActive()) {
        resume_timer_.stop();
        resumeAccepting();
    }
}

bool GatedTcpServer::make_room(const QHostAddress& peer) {
    const auto same_peer = [&peer](const RequestGate& gate) { return gate.peer_ == peer; };
    int from_peer = 0;
    for (const RequestGate* gate : std::as_const(gates_))
        from_peer += same_peer(*gate) ? 1 : 0;
    if (from_peer >= limits_.per_address && !evict(same_peer))
        return false;
    if (gates_.size() >= ceiling_ && !evict([](const RequestGate&) { return true; }))
        return false;
    return true;
}

bool GatedTcpServer::evict(const std::function<bool(const RequestGate&)>& among) {
    RequestGate* victim = nullptr;
    // Those already on their way out, then the connection idle longest, then the one that
    // has waited longest for a head.
    for (RequestGate* gate : std::as_const(gates_)) {
        if (among(*gate) && gate->going()) {
            gate->close_now();
            return true;
        }
    }
    for (RequestGate* gate : std::as_const(gates_)) {
        if (among(*gate) && gate->idle() &&
            (!victim || gate->last_activity_ < victim->last_activity_))
            victim = gate;
    }
    if (!victim) {
        for (RequestGate* gate : std::as_const(gates_)) {
            if (among(*gate) && gate->waiting_for_head() &&
                (!victim || *gate->head_since_ < *victim->head_since_))
                victim = gate;
        }
    }
    if (!victim)
        return false;
    victim->close_now();
    return true;
}

void GatedTcpServer::sweep() {
    const auto now = RequestGate::Clock::now();
    // A check may close its connection, which the list then forgets; the gate itself goes
    // later, with its socket.
    QList<QPointer<RequestGate>> gates;
    gates.reserve(gates_.size());
    for (RequestGate* gate : std::as_const(gates_))
        gates.append(gate);
    for (const QPointer<RequestGate>& gate : std::as_const(gates)) {
        if (gate)
            gate->check(now);
    }
}

RequestGate::RequestGate(QTcpSocket* socket, BodyCap cap, const ConnectionLimits& limits,
                         GatedTcpServer* server)
    : QObject(socket), socket_(socket), server_(server), cap_(std::move(cap)), limits_(limits),
      peer_(socket->peerAddress()), head_since_(Clock::now()), last_activity_(Clock::now()) {
    connect(socket, &QTcpSocket::readyRead, this, &RequestGate::inspect);
    connect(socket, &QTcpSocket::bytesWritten, this, &RequestGate::written);
    connect(socket, &QTcpSocket::disconnected, this, &RequestGate::gone);
}

RequestGate::~RequestGate() {
    gone();
}

void RequestGate::hold_open(QTcpSocket* socket) {
    if (auto* gate = socket ? socket->findChild<RequestGate*>() : nullptr)
        gate->streaming_ = true;
}

void RequestGate::gone() {
    closed_ = true;
    if (server_)
        server_->forget(this);
}

void RequestGate::written() {
    last_activity_ = Clock::now();
    awaiting_reply_ = false;
}

bool RequestGate::idle() const {
    return !going() && !head_since_ && body_left_ == 0 && !awaiting_reply_ && !streaming_ &&
           socket_ && socket_->bytesToWrite() == 0;
}

bool RequestGate::waiting_for_head() const {
    return !going() && head_since_ && !awaiting_reply_ && !streaming_;
}

void RequestGate::check(Clock::time_point now) {
    if (going() || !socket_)
        return;
    if (head_since_ && now - *head_since_ >= limits_.head_timeout)
        return refuse(408, "Request Timeout", "request_timeout",
                      "The request head took too long to arrive.", SLOW_LINGER_MS);
    if (body_left_ > 0 && now - body_window_start_ >= limits_.body_window) {
        if (body_window_bytes_ < limits_.body_min_bytes)
            return refuse(408, "Request Timeout", "request_timeout",
                          "The request body arrived too slowly.", SLOW_LINGER_MS);
        body_window_start_ = now;
        body_window_bytes_ = 0;
    }
    if (idle() && now - last_activity_ >= limits_.idle_timeout)
        close_now();
}

void RequestGate::close_now() {
    if (closed_ || !socket_)
        return;
    closed_ = true;
    if (server_)
        server_->forget(this);
    socket_->abort();
}

void RequestGate::inspect() {
    if (!socket_ || refused_)
        return;
    last_activity_ = Clock::now();
    // What the library has not read yet, which is exactly what arrived since last time.
    const QByteArray fresh = socket_->peek(socket_->bytesAvailable());
    qsizetype at = 0;
    while (at < fresh.size()) {
        if (body_left_ > 0) {
            const qint64 take = std::min<qint64>(body_left_, fresh.size() - at);
            body_left_ -= take;
            body_window_bytes_ += take;
            at += take;
            awaiting_reply_ = body_left_ == 0;
            continue;
        }
        // Blank lines between requests are allowed and ignored.
        if (head_.isEmpty()) {
            while (at < fresh.size() && (fresh[at] == '\r' || fresh[at] == '\n'))
                ++at;
            if (at == fresh.size())
                break;
            if (!head_since_)
                head_since_ = last_activity_;
        }
        const qsizetype search_from = std::max<qsizetype>(0, head_.size() - 3);
        const qsizetype room = MAX_REQUEST_HEAD + 4 - head_.size();
        const qsizetype chunk = std::min<qsizetype>(room, fresh.size() - at);
        head_ += fresh.mid(at, chunk);
        const qsizetype end = head_.indexOf("\r\n\r\n", search_from);
        if (end < 0) {
            if (head_.size() > MAX_REQUEST_HEAD)
                return refuse(431, "Request Header Fields Too Large", "request_too_large",
                              "The request head is too large.");
            at += chunk;
            continue;
        }
        // Only the part of this chunk up to the end of the head belongs to it.
        at += end + 4 - (head_.size() - chunk);
        if (!take_head(end))
            return;
        head_.clear();
        head_since_.reset();
        if (body_left_ > 0) {
            body_window_start_ = last_activity_;
            body_window_bytes_ = 0;
        } else {
            awaiting_reply_ = true;
        }
    }
}

bool RequestGate::take_head(qsizetype end) {
    const QList<QByteArray> lines = head_.left(end).split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    const QByteArray method = request_line.value(0);
    const QByteArray target = request_line.value(1);
    const QByteArray path =
        target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    int encodings = 0;
    header_value(lines.mid(1), "transfer-encoding", &encodings);
    if (encodings > 0) {
        refuse(411, "Length Required", "length_required", "Send the body with a Content-Length.");
        return false;
    }
    int lengths = 0;
    const QByteArray length_text = header_value(lines.mid(1), "content-length", &lengths);
    qint64 length = 0;
    if (lengths > 0) {
        bool digits = !length_text.isEmpty() && length_text.size() <= 18;
        for (char c : length_text)
            digits = digits && c >= '0' && c <= '9';
        if (!digits || lengths > 1) {
            refuse(400, "Bad Request", "invalid_request", "The Content-Length is not valid.");
            return false;
        }
        length = length_text.toLongLong();
    }
    if (length > cap_(method, path)) {
        refuse(413, "Payload Too Large", "request_too_large", "The request body is too large.");
        return false;
    }
    body_left_ = length;
    return true;
}

void RequestGate::refuse(int status, const char* reason, const char* code, const char* message,
                         int linger_ms) {
    refused_ = true;
    // The library must not see this request, nor keep what is already buffered of it.
    disconnect(socket_, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(socket_, &QTcpSocket::readyRead, this, &RequestGate::drain);
    if (socket_->isTransactionStarted())
        socket_->rollbackTransaction();
    socket_->readAll();
    const QByteArray body =
        QByteArray(R"({"detail":{"code":")") + code + R"(","message":")" + message + R"("}})";
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket_->flush();
    QTimer::singleShot(linger_ms, socket_, [socket = socket_] {
        if (socket)
            socket->abort();
    });
}

void RequestGate::drain() {
    if (!socket_)
        return;
    drained_ += socket_->skip(socket_->bytesAvailable());
    if (drained_ > LINGER_BYTES)
        socket_->abort();
}

} // namespace tarnwick::cloud
