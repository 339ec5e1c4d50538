#include "data/puzzles.h"

#include <QCoreApplication>
#include <QDir>

namespace tarnwick {

QString builtin_puzzles_file() {
    return QDir(QCoreApplication::applicationDirPath() + "/..").filePath(BUILTIN_PUZZLES_RELATIVE);
}

} // namespace tarnwick
