/*
 * Wraps the toolkit's message boxes and file chooser in calls that block until the player answers.
 * Buttons are added by hand with captions from the catalogue, while title and text arrive already
 * translated.
 */
#include "gui/dialogs/message_box.h"

#include "app/i18n.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tarnwick::gui {

bool ask_yes_no(QWidget* parent, const QString& language, const QString& title, const QString& text,
                QuestionKind kind) {
    const bool destructive = kind == QuestionKind::destructive;
    QMessageBox box(parent);
    box.setIcon(destructive ? QMessageBox::Warning : QMessageBox::Question);
    box.setWindowTitle(title);
    box.setText(text);
    box.setAccessibleName(title);
    // Named before the box lays it out, which is when the style sheet is first applied.
    auto* yes = new QPushButton(t("btn_answer_yes", language), &box);
    yes->setObjectName(destructive ? QStringLiteral("dangerButton")
                                   : QStringLiteral("primaryButton"));
    yes->setAccessibleName(yes->text());
    box.addButton(yes, QMessageBox::YesRole);
    QPushButton* no = box.addButton(t("btn_answer_no", language), QMessageBox::NoRole);
    no->setAccessibleName(no->text());
    // Return presses the default button, so this choice keeps a destructive action from being
    // confirmed by a stray key.
    box.setDefaultButton(destructive ? no : yes);
    box.setEscapeButton(no);
    box.exec();
    // Compares buttons instead of the exec() code. Escape and closing the box report the escape
    // button, here No, and so give false.
    return box.clickedButton() == yes;
}

void show_notice(QWidget* parent, const QString& language, const QString& title,
                 const QString& text, NoticeKind kind) {
    QMessageBox box(parent);
    box.setIcon(kind == NoticeKind::warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setWindowTitle(title);
    box.setText(text);
    box.setAccessibleName(title);
    QPushButton* ok = box.addButton(t("btn_yes", language), QMessageBox::AcceptRole);
    ok->setAccessibleName(ok->text());
    box.setDefaultButton(ok);
    // The only button also serves as the escape button, so Escape closes the notice.
    box.setEscapeButton(ok);
    box.exec();
}

QString choose_open_file(QWidget* parent, const QString& title, const QString& filter,
                         const QString& folder) {
    // An empty folder starts the chooser in the process's working directory.
    return QFileDialog::getOpenFileName(parent, title,
                                        folder.isEmpty() ? QDir::currentPath() : folder, filter);
}

} // namespace tarnwick::gui
