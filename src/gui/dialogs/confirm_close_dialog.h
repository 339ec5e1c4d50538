#pragma once

#include <QString>

class QWidget;

namespace tarnwick::gui {

// "Close Tarnwick?" with Yes and No; true only when Yes was pressed.
bool confirm_close_dialog(QWidget* parent, const QString& language);

} // namespace tarnwick::gui
