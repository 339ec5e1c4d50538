#pragma once

#include <QString>

class QWidget;

namespace tarnwick::gui {

// The About box: name, version, a short description and the project's links.
void show_about(QWidget* parent, const QString& language, const QString& theme = "light");

} // namespace tarnwick::gui
