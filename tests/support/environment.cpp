/*
 * Gives tests their source paths and keeps what they write away from the user's own files and
 * secrets. TempHome swaps HOME and the secret service name and puts both back when destroyed,
 * while the secret store probe runs under whichever service name is current at the call.
 */
#include "support/environment.h"

#include "data/secret_store.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace tarnwick::test {

QString source_dir() {
    return QString::fromUtf8(TW_SOURCE_DIR);
}

QString fixture(const QString& relative) {
    return QDir(source_dir()).filePath("tests/fixtures/" + relative);
}

// The old values are saved in the initialisers, before the body overwrites them.
TempHome::TempHome() : old_home_(qgetenv("HOME")), old_secret_service_(secret_service()) {
    qputenv("HOME", dir_.path().toLocal8Bit());
    set_secret_service(QStringLiteral("Tarnwick-test-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces));
}

TempHome::~TempHome() {
    qputenv("HOME", old_home_);
    set_secret_service(old_secret_service_);
}

bool owner_only(const QString& path) {
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions mode = QFile::permissions(path);
    // Mode 0600 passes and 0640 fails on ReadGroup; owner execute is not looked at, so 0700 passes
    // too.
    return QFile::exists(path) && !(mode & others) && (mode & QFileDevice::ReadOwner) &&
           (mode & QFileDevice::WriteOwner);
}

bool secret_service_available() {
    static const QString probe = QStringLiteral("tarnwick-test-probe");
    if (!write_secret(probe, QStringLiteral("probe"))) {
        delete_secret(probe);
        return false;
    }
    delete_secret(probe);
    return true;
}

} // namespace tarnwick::test
