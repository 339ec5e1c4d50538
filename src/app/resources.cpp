#include "app/resources.h"

#include "app/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#if !defined(TARNWICK_PACKAGED) && !defined(TW_SOURCE_ROOT)
#error "TW_SOURCE_ROOT must name the source tree (set by the build for this file)"
#endif

namespace tarnwick {

namespace {

QString join(const QString& root, const QStringList& parts) {
    QString path = root;
    for (const QString& part : parts) {
        path = QDir(path).filePath(part);
    }
    return QDir::cleanPath(path);
}

// The first of the roots under which `relative` is an existing file.
std::optional<QString> find_data_file(const QStringList& relative) {
    QStringList roots{resource_root()};
    if (is_packaged_build()) {
        roots << executable_dir();
    }
    roots << base_dir();
    for (const QString& root : roots) {
        const QString path = join(root, relative);
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return std::nullopt;
}

} // namespace

bool is_packaged_build() {
#ifdef TARNWICK_PACKAGED
    return true;
#else
    return false;
#endif
}

QString executable_dir() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationDirPath();
    }
#if defined(Q_OS_LINUX)
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!target.isEmpty()) {
        return QFileInfo(target).absolutePath();
    }
#endif
    return QDir::currentPath();
}

QString base_dir() {
#ifdef TARNWICK_PACKAGED
    return executable_dir();
#else
    return QDir::cleanPath(QString::fromUtf8(TW_SOURCE_ROOT));
#endif
}

QString resource_root() {
    if (!is_packaged_build()) {
        return base_dir();
    }
    return packaged_resource_root(executable_dir());
}

QString packaged_resource_root(const QString& exe_dir) {
    const QString installed = QDir::cleanPath(exe_dir + QStringLiteral("/../share/tarnwick"));
    return QFileInfo(installed).isDir() ? installed : exe_dir;
}

QString resource_path(const QStringList& parts) {
    return join(resource_root(), parts);
}

std::optional<QString> get_opening_book_path() {
    return find_data_file(OPENING_BOOK_RELATIVE);
}

std::optional<QString> get_recognizer_model_path() {
    return find_data_file(RECOGNIZER_MODEL_RELATIVE);
}

QString _icon_path() {
#if defined(Q_OS_MACOS)
    const QString icns = resource_path("assets", "app.icns");
    if (QFileInfo(icns).isFile()) {
        return icns;
    }
#endif
    return resource_path("assets", "app.ico");
}

} // namespace tarnwick
