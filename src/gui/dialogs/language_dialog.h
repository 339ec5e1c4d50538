#pragma once

#include "app/i18n.h"

#include <QString>
#include <optional>

class QWidget;

namespace tarnwick::gui {

// Asks for the interface language. The chosen code ("zh-CN" or "en-US"), or nothing when
// the player cancels or closes the box.
std::optional<QString> choose_language_dialog(QWidget* parent,
                                              const QString& language = LANGUAGE_ZH);

} // namespace tarnwick::gui
