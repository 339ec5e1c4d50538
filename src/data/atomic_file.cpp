#include "data/atomic_file.h"

#include <QSaveFile>

namespace tarnwick {

std::optional<QString> write_file_atomically(const QString& path, const QByteArray& content,
                                             FileAccess access) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // The temporary file takes the old file's mode (or the umask's), so narrow it first.
    if (access == FileAccess::owner_only &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (file.write(content) != content.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // QSaveFile flushes and fsyncs before the rename.
    if (!file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

} // namespace tarnwick
