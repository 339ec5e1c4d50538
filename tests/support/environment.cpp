#include "support/environment.h"

#include <QDir>

namespace tarnwick::test {

QString source_dir() { return QString::fromUtf8(TW_SOURCE_DIR); }

QString test_data(const QString& relative) {
    return QDir(source_dir()).filePath("tests/data/" + relative);
}

TempHome::TempHome() : old_home_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toLocal8Bit()); }

TempHome::~TempHome() { qputenv("HOME", old_home_); }

} // namespace tarnwick::test
