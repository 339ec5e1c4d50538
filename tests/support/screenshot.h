#pragma once

#include <QMainWindow>
#include <QString>

class QTabWidget;
class QWidget;

namespace tarnwick::test {

// Saves a picture of `widget` as build/screenshots/<name>.png and answers its path.
QString save_screenshot(QWidget* widget, const QString& name);

// A window with the analysis view's side-panel tabs, so that a page is pictured on the
// backgrounds it has in the program. The page becomes the only tab.
class SidePanelHost : public QMainWindow {
public:
    SidePanelHost(QWidget* page, const QString& caption, QSize size);
    QTabWidget* tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
};

} // namespace tarnwick::test
