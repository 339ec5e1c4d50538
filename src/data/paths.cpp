/*
 * Derives the per-user folder from the platform and the environment, then joins the file names
 * onto it. Nothing is cached, and only the two ensure functions touch the disk.
 */
#include "data/paths.h"

#include "app/identity.h"

#include <QDir>
#include <QFile>

namespace tarnwick {

namespace {

// An unset or empty HOME falls back to Qt's own idea of the home folder.
QString home_dir() {
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

} // namespace

QString data_dir() {
#if defined(Q_OS_WIN)
    QString base = QString::fromLocal8Bit(qgetenv("APPDATA"));
    if (base.isEmpty()) {
        base = QDir::homePath();
    }
    return QDir(base).filePath(APP_NAME);
#elif defined(Q_OS_MACOS)
    return QDir(home_dir()).filePath(QStringLiteral("Library/Application Support/") + APP_NAME);
#else
    return QDir(home_dir()).filePath("." + QString(APP_NAME).toLower());
#endif
}

// The result tells only whether the folder exists; a failure to narrow its permissions is not
// reported.
bool ensure_private_dir(const QString& dir) {
    if (!QDir().mkpath(dir)) {
        return false;
    }
    // Also narrows a folder that an older version made readable by everyone.
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// Returns the path even when the folder could not be made, so a caller learns of that from its own
// write.
QString ensure_data_dir() {
    const QString dir = data_dir();
    ensure_private_dir(dir);
    return dir;
}

QString profile_file() {
    return QDir(data_dir()).filePath(PROFILE_FILE_NAME);
}

QString settings_file() {
    return QDir(data_dir()).filePath(SETTINGS_FILE_NAME);
}

} // namespace tarnwick
