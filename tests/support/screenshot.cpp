/*
 * Renders widgets to PNG files and hosts a page in a tabbed main window to be pictured there.
 */
#include "support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace tarnwick::test {

QString save_screenshot(QWidget* widget, const QString& name) {
    // Pending layout and paint events run first, so that the picture shows the widget as they
    // leave it.
    QApplication::processEvents();
    const QDir dir(QString::fromUtf8(TW_BINARY_DIR) + "/screenshots");
    dir.mkpath(".");
    const QString path = dir.filePath(name + ".png");
    widget->grab().save(path);
    return path;
}

SidePanelHost::SidePanelHost(QWidget* page, const QString& caption, QSize size)
    : tabs_(new QTabWidget()) {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(10, 10, 10, 10);
    tabs_->setObjectName("sidePanelTabs");
    // The tab widget takes ownership of the page, so it is deleted with this window.
    tabs_->addTab(page, caption);
    layout->addWidget(tabs_);
    setCentralWidget(central);
    resize(size);
    show();
    QVERIFY(QTest::qWaitForWindowExposed(this));
}

} // namespace tarnwick::test
