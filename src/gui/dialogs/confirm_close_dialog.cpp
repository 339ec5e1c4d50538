/*
 * Puts the close question as an ordinary one, since no kind is passed, so Return answers yes.
 */
#include "gui/dialogs/confirm_close_dialog.h"

#include "app/i18n.h"
#include "gui/dialogs/message_box.h"

namespace tarnwick::gui {

bool confirm_close_dialog(QWidget* parent, const QString& language) {
    return ask_yes_no(parent, language, t("confirm_close_title", language),
                      t("confirm_close_text", language));
}

} // namespace tarnwick::gui
