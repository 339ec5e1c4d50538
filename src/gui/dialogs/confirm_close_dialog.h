#pragma once

#include <QString>

class QWidget;

namespace tarnwick::gui {

// "Close Tarnwick?" with OK and Cancel; true only when OK was pressed.
bool confirm_close_dialog(QWidget* parent, const QString& language);

} // namespace tarnwick::gui
