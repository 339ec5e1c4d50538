#include "support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace tarnwick::test {

QString save_screenshot(QWidget* widget, const QString& name) {
    QApplication::processEvents();
    const QDir dir(QString::fromUtf8(TW_BINARY_DIR) + "/screenshots");
    dir.mkpath(".");
    const QString path = dir.filePath(name + ".png");
    widget->grab().save(path);
    return path;
}

} // namespace tarnwick::test
