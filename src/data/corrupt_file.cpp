#include "data/corrupt_file.h"

#include <QDateTime>
#include <QFile>

namespace tarnwick {

std::optional<QString> move_aside_corrupt(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    // Two failures within one second must not overwrite the first copy.
    for (int n = 2; QFile::exists(target); ++n) {
        target =
            path + QStringLiteral(".corrupt-") + stamp + QStringLiteral("-") + QString::number(n);
    }
    QFile file(path);
    // Narrowed before the rename, so the kept copy is never readable by others. A file
    // that cannot be narrowed is still kept: the caller's save must not be blocked.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.rename(target)) {
        return file.errorString();
    }
    return std::nullopt;
}

} // namespace tarnwick
