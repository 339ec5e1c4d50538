#include "request_gate.h"

#include <QTcpSocket>
#include <QTimer>

namespace tarnwick::cloud {

namespace {

// After a refusal the client may still be sending; reading (and dropping) for a while lets
// it see the answer instead of a reset, and the connection goes when either runs out.
constexpr int LINGER_MS = 5000;
constexpr qint64 LINGER_BYTES = 64 * 1024 * 1024;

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

} // namespace

GatedTcpServer::GatedTcpServer(BodyCap cap, QObject* parent)
    : QTcpServer(parent), cap_(std::move(cap)) {}

void GatedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Connected before the library takes the socket, so the gate hears every readyRead
    // first.
    new RequestGate(socket, cap_);
    addPendingConnection(socket);
}

RequestGate::RequestGate(QTcpSocket* socket, BodyCap cap)
    : QObject(socket), socket_(socket), cap_(std::move(cap)) {
    connect(socket, &QTcpSocket::readyRead, this, &RequestGate::inspect);
}

void RequestGate::inspect() {
    if (!socket_ || refused_)
        return;
    // What the library has not read yet, which is exactly what arrived since last time.
    const QByteArray fresh = socket_->peek(socket_->bytesAvailable());
    qsizetype at = 0;
    while (at < fresh.size()) {
        if (body_left_ > 0) {
            const qint64 take = std::min<qint64>(body_left_, fresh.size() - at);
            body_left_ -= take;
            at += take;
            continue;
        }
        // Blank lines between requests are allowed and ignored.
        if (head_.isEmpty()) {
            while (at < fresh.size() && (fresh[at] == '\r' || fresh[at] == '\n'))
                ++at;
            if (at == fresh.size())
                break;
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

void RequestGate::refuse(int status, const char* reason, const char* code, const char* message) {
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
    QTimer::singleShot(LINGER_MS, socket_, [socket = socket_] {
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
