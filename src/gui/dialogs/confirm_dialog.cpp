#include "gui/dialogs/confirm_dialog.h"

#include "app/i18n.h"

#include <QMessageBox>
#include <QPushButton>

namespace tarnwick::gui {

bool confirm_dialog(QWidget* parent, const QString& language, const QString& title_key,
                    const QString& text_key) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(t(title_key, language));
    box.setText(t(text_key, language));
    box.setAccessibleName(box.windowTitle());
    // Named before the box lays it out, which is when the style sheet is first applied.
    auto* yes = new QPushButton(t("btn_yes", language), &box);
    yes->setObjectName(QStringLiteral("dangerButton"));
    box.addButton(yes, QMessageBox::AcceptRole);
    yes->setAccessibleName(yes->text());
    QPushButton* no = box.addButton(t("btn_no", language), QMessageBox::RejectRole);
    no->setAccessibleName(no->text());
    // A destructive question: Return must not answer yes by itself.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace tarnwick::gui
