#include "data/atomic_file.h"

#include <QSaveFile>

namespace tarnwick {

std::optional<QString> write_file_atomically(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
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
