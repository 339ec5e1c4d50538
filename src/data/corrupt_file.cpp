#include "data/corrupt_file.h"

#include "data/atomic_file.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace tarnwick {

QByteArray blank_secret_values(const QByteArray& text, const QStringList& keys) {
    if (keys.isEmpty()) {
        return text;
    }
    QStringList names;
    for (const QString& key : keys) {
        names << QRegularExpression::escape(key);
    }
    // Latin-1 maps every byte to one character and back, so bytes that are not UTF-8 pass
    // through unchanged.
    QString latin = QString::fromLatin1(text);
    const QRegularExpression value(
        QStringLiteral("(\"(?:%1)\"\\s*:\\s*\")((?:[^\"\\\\\\n]|\\\\.)*)")
            .arg(names.join(QLatin1Char('|'))));
    latin.replace(value, QStringLiteral("\\1"));
    return latin.toLatin1();
}

std::optional<QString> move_aside_corrupt(const QString& path, const QStringList& secret_keys) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    // Two failures within one second must not overwrite the first copy.
    for (int n = 2; QFile::exists(target); ++n) {
        target =
            path + QStringLiteral(".corrupt-") + stamp + QStringLiteral("-") + QString::number(n);
    }
    QFile file(path);
    if (!secret_keys.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        file.close();
        if (const auto error = write_file_atomically(
                target, blank_secret_values(content, secret_keys), FileAccess::owner_only)) {
            return error->detail;
        }
        if (!QFile::remove(path)) {
            const QString error = file.errorString();
            QFile::remove(target);
            return error;
        }
        return std::nullopt;
    }
    // Narrowed before the rename, so the kept copy is never readable by others. A file
    // that cannot be narrowed is still kept: the caller's save must not be blocked.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.rename(target)) {
        return file.errorString();
    }
    return std::nullopt;
}

} // namespace tarnwick
