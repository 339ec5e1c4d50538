#include "core/single_instance.h"

#include "app/identity.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

namespace tarnwick {

namespace {

constexpr const char* LOCK_NAME = "window.lock";
constexpr QByteArrayView SHOW = "show\n";
constexpr QByteArrayView OPEN = "open ";

} // namespace

SingleInstance::SingleInstance(QString data_folder, QObject* parent)
    : QObject(parent), folder_(QDir(std::move(data_folder)).absolutePath()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::server_name(const QString& data_folder) {
    // Short and free of separators, as local socket names must be on every platform; the
    // user's id keeps two accounts with the same home path apart.
    const QByteArray key = QDir(data_folder).absolutePath().toUtf8();
    return QString::fromLatin1(APP_NAME) + QLatin1Char('-') +
           QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

bool SingleInstance::claim(int wait_ms, const QString& file) {
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QString::fromLatin1(LOCK_NAME)));
    // Held for the whole run, so only a holder that died frees it.
    lock_->setStaleLockTime(std::chrono::milliseconds(0));
    if (!lock_->tryLock(std::chrono::milliseconds(0))) {
        const bool owned_elsewhere = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        if (owned_elsewhere) {
            notify_owner(wait_ms, file);
            return false;
        }
        // A folder where no lock can be made (read-only, full): run without the guard
        // rather than not at all.
        return true;
    }
    const QString name = server_name(folder_);
    // A socket file left by a crashed owner would refuse the name.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Lines until the sender hangs up: "show", then perhaps "open <path>".
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine().trimmed();
                    if (line == SHOW.trimmed()) {
                        emit activation_requested();
                    } else if (line.startsWith(OPEN.data()) && line.size() > OPEN.size()) {
                        emit open_requested(QString::fromUtf8(line.mid(OPEN.size())));
                    }
                }
            });
        }
    });
    server_->listen(name);
    return true;
}

bool SingleInstance::notify_owner(int wait_ms, const QString& file) {
    QByteArray message = SHOW.toByteArray();
    if (!file.isEmpty() && !file.contains(QLatin1Char('\n'))) {
        message += OPEN.toByteArray() + file.toUtf8() + '\n';
    }
    const QDeadlineTimer deadline(wait_ms);
    // The owner may still be starting and not listen yet.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(server_name(folder_));
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(message);
            const bool sent =
                socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace tarnwick

#include "moc_single_instance.cpp"
