/*
 * Resolves paths against TW_SOURCE_DIR, which the build must define as a UTF-8 string.
 */
#include "support/paths.h"

#include <QDir>

namespace tarnwick::test {

QString source_dir() {
    return QString::fromUtf8(TW_SOURCE_DIR);
}

QString fixture(const QString& relative) {
    return QDir(source_dir()).filePath("tests/fixtures/" + relative);
}

} // namespace tarnwick::test
