#pragma once

#include <QString>

namespace tarnwick::gui {

// Qt's own texts (file dialogs, standard buttons, context menus) in `language`: Qt's
// "qtbase" translation for Chinese, none for English. Called again on every change of
// language. False when the translation file is missing (the texts then stay English).
bool use_qt_translations(const QString& language);

} // namespace tarnwick::gui
