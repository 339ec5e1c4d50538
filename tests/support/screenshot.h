#pragma once

#include <QString>

class QWidget;

namespace tarnwick::test {

// Saves a picture of `widget` as build/screenshots/<name>.png and answers its path.
QString save_screenshot(QWidget* widget, const QString& name);

} // namespace tarnwick::test
