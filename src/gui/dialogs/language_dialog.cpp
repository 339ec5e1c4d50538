/*
 * Runs a small modal dialog with two languages in a combo box and returns the code of the chosen
 * one. Each code is stored as item data beside its translated caption, so the answer does not
 * depend on the language shown.
 */
#include "gui/dialogs/language_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::gui {

std::optional<QString> choose_language_dialog(QWidget* parent, const QString& language) {
    QDialog dialog(parent);
    dialog.setWindowTitle(t("menu_language", language));
    dialog.setAccessibleName(dialog.windowTitle());

    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* choice = new QComboBox(&dialog);
    choice->addItem(t("lang_zh", language), QString(LANGUAGE_ZH));
    choice->addItem(t("lang_en", language), QString(LANGUAGE_EN));
    // The index follows the order of the two addItem calls; a code other than English selects the
    // Chinese row.
    choice->setCurrentIndex(language == LANGUAGE_EN ? 1 : 0);
    choice->setAccessibleName(t("label_language", language));
    form->addRow(t("label_language", language), choice);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // The toolkit's own buttons, captioned from the catalogue so they follow the language.
    buttons->button(QDialogButtonBox::Ok)->setText(t("btn_yes", language));
    buttons->button(QDialogButtonBox::Cancel)->setText(t("btn_no", language));
    // Runs after the captions were replaced, so the accessible names match them.
    for (QAbstractButton* button : buttons->buttons()) {
        button->setAccessibleName(button->text());
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // The combo box belongs to the local dialog, so its value is copied out before both are
    // destroyed.
    return choice->currentData().toString();
}

} // namespace tarnwick::gui
