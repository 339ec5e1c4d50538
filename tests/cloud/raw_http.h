#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <memory>

namespace tarnwick::test {

// A connection to the service from `source` (any loopback address works on Linux), so
// that one test can be several clients.
inline std::unique_ptr<QTcpSocket> connect_from(const QString& url,
                                                const QHostAddress& source = {}) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!source.isNull() && !socket->bind(source)) {
        return nullptr;
    }
    const QUrl address(url);
    socket->connectToHost(address.host(), quint16(address.port()));
    if (!socket->waitForConnected(10000)) {
        return nullptr;
    }
    return socket;
}

inline QByteArray post_request(const QByteArray& path, const QByteArray& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

inline QByteArray sign_in_request(const QString& username, const QString& password) {
    return post_request("/v1/accounts/login",
                        QJsonDocument(QJsonObject{{"username", username}, {"password", password}})
                            .toJson(QJsonDocument::Compact));
}

// One whole answer (head and a Content-Length body) from `socket`, or what came before
// the connection closed or `ms` ran out.
inline QByteArray read_answer(QTcpSocket& socket, int ms = 30000) {
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        seen += socket.readAll();
        const qsizetype end = seen.indexOf("\r\n\r\n");
        if (end >= 0) {
            const qsizetype at = seen.toLower().indexOf("content-length:");
            const qsizetype length =
                at >= 0 && at < end
                    ? seen.mid(at + 15, seen.indexOf("\r\n", at) - at - 15).trimmed().toLongLong()
                    : 0;
            if (seen.size() >= end + 4 + length) {
                return seen;
            }
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            return seen;
        }
        socket.waitForReadyRead(50);
    }
    return seen;
}

inline int status_of(const QByteArray& answer) {
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

inline QString code_of(const QByteArray& answer) {
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
        .object()
        .value("detail")
        .toObject()
        .value("code")
        .toString();
}

// Status and error code of one request sent on a fresh connection from `source`.
inline std::pair<int, QString> exchange(const QString& url, const QByteArray& request,
                                        const QHostAddress& source = {}) {
    auto socket = connect_from(url, source);
    if (!socket) {
        return {0, QStringLiteral("no connection")};
    }
    socket->write(request);
    const QByteArray answer = read_answer(*socket);
    return {status_of(answer), code_of(answer)};
}

} // namespace tarnwick::test
