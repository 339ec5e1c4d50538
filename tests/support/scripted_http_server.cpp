/*
 * Answers HTTP requests on the loopback address, driven by the event loop of its thread. The bytes
 * of a connection gather in a buffer of their own until a whole request is there; the request is
 * then recorded and handed to the handler, whose reply goes out in timed chunks. The handler is
 * asked anew for each request, so a test can swap it in between. A socket may be gone before its
 * timers fire, hence the guarded pointers.
 */
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

namespace tarnwick::test {

ScriptedReply ScriptedReply::json(int status, const QByteArray& body) {
    ScriptedReply reply;
    reply.status = status;
    reply.parts = {{0, body}};
    return reply;
}

ScriptedReply ScriptedReply::text(const QList<QByteArray>& pieces, const QByteArray& content_type) {
    ScriptedReply reply;
    reply.content_type = content_type;
    // Delays count from the part before, so three pieces leave at 30, 60 and 90 ms.
    for (const QByteArray& piece : pieces)
        reply.parts.append({30, piece});
    return reply;
}

ScriptedReply ScriptedReply::chat_stream(const QStringList& deltas) {
    ScriptedReply reply;
    reply.content_type = "text/event-stream";
    reply.parts.append(
        {0, "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\"}}]}\n\n"});
    for (const QString& delta : deltas) {
        const QJsonObject chunk{
            {QStringLiteral("choices"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("index"), 0},
                 {QStringLiteral("delta"), QJsonObject{{QStringLiteral("content"), delta}}}}}}};
        reply.parts.append(
            {20, "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n"});
    }
    reply.parts.append({0, "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":"
                           "\"stop\"}]}\n\ndata: [DONE]\n\n"});
    return reply;
}

ScriptedReply ScriptedReply::stalled() {
    ScriptedReply reply;
    // With no parts, answer() sends nothing, not even a status line.
    reply.end = End::stall;
    return reply;
}

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent) {
    handler_ = [](const RecordedRequest&) { return ScriptedReply::json(200, "{}"); };
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
    // Port 0 lets the system choose a free port, which url() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
}

ScriptedHttpServer::~ScriptedHttpServer() {
    for (const auto& socket : held_) {
        if (!socket)
            continue;
        // abort() and delete make the socket emit signals; without this cut the lambdas would run
        // on a server that is being destroyed.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket.data();
    }
}

QString ScriptedHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void ScriptedHttpServer::accept() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        held_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // Once the socket is deleted, its entry in held_ turns null and the destroyed handler
        // drops its buffer.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { buffers_.remove(socket); });
    }
}

void ScriptedHttpServer::read(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    // The request may arrive in pieces: what is there stays buffered, and the next readyRead
    // parses again from the start.
    if (head_end < 0)
        return;
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(head_end).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing or unreadable length counts as 0, so such a request ends at the blank line. With
    // the head ending at 100 and a length of 20, the buffer must hold 124 bytes.
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() < head_end + 4 + length)
        return;
    request.body = buffer.mid(head_end + 4, length);
    buffer.remove(0, head_end + 4 + length);
    requests_.append(request);
    answer(socket, request);
}

void ScriptedHttpServer::answer(QTcpSocket* socket, const RecordedRequest& request) {
    const ScriptedReply reply = handler_(request);
    if (reply.end == ScriptedReply::End::stall && reply.parts.isEmpty())
        return; // a service that never answers
    QPointer<QTcpSocket> guarded(socket);
    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n" +
                  "Content-Type: " + reply.content_type + "\r\n" +
                  "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    int at = 0;
    for (const auto& [delay, bytes] : reply.parts) {
        // The timers all start now, so delays are summed: parts of 0, 20 and 20 ms go out at 0, 20
        // and 40.
        at += delay;
        QTimer::singleShot(at, this, [guarded, bytes] {
            // An empty part is passed over, because a chunk of size zero would end the body.
            if (guarded && !bytes.isEmpty())
                guarded->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        });
    }
    QTimer::singleShot(at + 10, this, [guarded, end = reply.end] {
        if (!guarded)
            return;
        if (end == ScriptedReply::End::finish) {
            guarded->write("0\r\n\r\n");
            guarded->disconnectFromHost();
        } else if (end == ScriptedReply::End::abort) {
            // abort() throws away unsent bytes, so they are flushed first; the client then sees a
            // body without its closing chunk.
            guarded->flush();
            guarded->abort();
        }
    });
}

quint16 closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() would answer 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace tarnwick::test
