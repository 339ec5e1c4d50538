#include "app/shipped_files.h"

namespace tarnwick {

QString current_platform() {
#if defined(Q_OS_WIN)
    return QStringLiteral("win32");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("darwin");
#else
    return QStringLiteral("linux");
#endif
}

QString stockfish_executable_name(const QString& platform) {
    if (platform == QLatin1String("win32")) {
        return STOCKFISH_NAME_WINDOWS;
    }
    if (platform == QLatin1String("darwin")) {
        return STOCKFISH_NAME_MACOS;
    }
    return STOCKFISH_NAME_OTHER;
}

QStringList stockfish_relative() {
    return STOCKFISH_DIRECTORY + QStringList{stockfish_executable_name()};
}

} // namespace tarnwick
