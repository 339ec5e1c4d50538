#include "app/resources.h"

#include "app/shipped_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#define NOMINMAX
#include <string>
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <cstdint>
#include <mach-o/dyld.h>
#endif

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
        if (root.isEmpty()) {
            continue; // unknown, and never the working directory
        }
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

// Asked of the system, because .env is read before the application object exists.
QString executable_dir() {
    QString file;
#if defined(Q_OS_WIN)
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (length > 0 && length < buffer.size()) {
        file = QString::fromWCharArray(buffer.data(), int(length));
    }
#elif defined(Q_OS_MACOS)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    QByteArray buffer(qsizetype(size), '\0');
    if (size > 0 && _NSGetExecutablePath(buffer.data(), &size) == 0) {
        file = QFileInfo(QString::fromUtf8(buffer.constData())).canonicalFilePath();
    }
#elif defined(Q_OS_LINUX)
    file = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
#endif
    if (file.isEmpty() && QCoreApplication::instance() != nullptr) {
        file = QCoreApplication::applicationFilePath();
    }
    // Unknown stays empty: the working directory is wherever the program was started from,
    // and nothing may be read from there as if it were shipped.
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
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
    if (exe_dir.isEmpty()) {
        return {};
    }
    // The programs sit in bin/, the command-line helper in lib/tarnwick/.
    const bool helper = QDir::cleanPath(exe_dir).endsWith(QStringLiteral("/lib/tarnwick"));
    const QString installed =
        QDir::cleanPath(exe_dir + (helper ? QStringLiteral("/../../share/tarnwick")
                                          : QStringLiteral("/../share/tarnwick")));
    if (QFileInfo(installed).isDir()) {
        return installed;
    }
    return exe_dir;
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

QString app_icon_path() {
#if defined(Q_OS_MACOS)
    const QString icns = resource_path("assets", "app.icns");
    if (QFileInfo(icns).isFile()) {
        return icns;
    }
#endif
    return resource_path("assets", "app.ico");
}

} // namespace tarnwick
