#include "gui/dialogs/confirm_close_dialog.h"

#include "app/i18n.h"

#include <QMessageBox>
#include <QPushButton>

namespace tarnwick::gui {

bool confirm_close_dialog(QWidget* parent, const QString& language) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(t("confirm_close_title", language));
    box.setText(t("confirm_close_text", language));
    box.setAccessibleName(box.windowTitle());
    // Named before the box lays it out, which is when the style sheet is first applied.
    auto* yes = new QPushButton(t("btn_yes", language), &box);
    yes->setObjectName(QStringLiteral("primaryButton"));
    box.addButton(yes, QMessageBox::AcceptRole);
    yes->setAccessibleName(yes->text());
    QPushButton* no = box.addButton(t("btn_no", language), QMessageBox::RejectRole);
    no->setAccessibleName(no->text());
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace tarnwick::gui
