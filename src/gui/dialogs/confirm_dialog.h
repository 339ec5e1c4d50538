#pragma once

#include <QString>

class QWidget;

namespace tarnwick::gui {

// A warning box with OK and Cancel; true only when OK was pressed. Title and text are
// message keys.
bool confirm_dialog(QWidget* parent, const QString& language, const QString& title_key,
                    const QString& text_key);

} // namespace tarnwick::gui
