/*
 * Shows the message boxes of updating and turns the pressed button into an answer. Each box lives
 * on the stack, takes its buttons from add_button() and blocks in exec(); where an answer is
 * needed, clickedButton() is compared with a kept pointer. Escape and the window's close count as
 * the box's escape button.
 */
#include "gui/updates/update_dialogs.h"

#include "app/i18n.h"
#include "app/identity.h"
#include "gui/updates/update_controller.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tarnwick::gui {

namespace {

// The object name must be set before the box measures the button, which polishes it.
QPushButton* add_button(QMessageBox& box, const QString& text, QMessageBox::ButtonRole role,
                        const QString& object_name = {}) {
    auto* button = new QPushButton(text);
    button->setObjectName(object_name);
    button->setAccessibleName(text);
    // The box takes ownership here, so the returned pointer is good only while the box lives.
    box.addButton(button, role);
    return button;
}

} // namespace

bool show_update_dialog(QWidget* parent, const QString& language, const update::UpdateInfo& info,
                        bool in_app) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("updateOffer"));
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(t(QStringLiteral("update_title"), language));
    // The version and the notes come from the network: plain text, never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(t(QStringLiteral("update_available"), language,
                  {{QStringLiteral("version"), info.version},
                   {QStringLiteral("current"), QString::fromLatin1(APP_VERSION)}}));
    if (!info.notes.isEmpty()) {
        box.setInformativeText(info.notes);
        // Qt creates this label when an informative text is set, so the lookup must follow that
        // call. The format set on the box covers the main text alone, and the notes need their
        // own.
        if (auto* notes = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            notes->setTextFormat(Qt::PlainText);
        }
    }
    // With an http address accept stays null: Later is then the only button and the default, and
    // the answer can only be false.
    const bool safe = is_safe_release_url(info.url);
    QPushButton* accept = nullptr;
    if (safe) {
        accept = add_button(box,
                            t(in_app ? QStringLiteral("update_download_install")
                                     : QStringLiteral("update_download"),
                              language),
                            QMessageBox::AcceptRole, QStringLiteral("primaryButton"));
    }
    QPushButton* later =
        add_button(box, t(QStringLiteral("update_later"), language), QMessageBox::RejectRole);
    box.setDefaultButton(accept ? accept : later);
    box.setEscapeButton(later);
    box.exec();
    // clickedButton() can be null; without the first test it would equal a null accept and count
    // as consent.
    if (!accept || box.clickedButton() != accept) {
        return false;
    }
    // accept exists only for an address that passed the check above, so no other reaches the
    // browser. With in-app updating the caller downloads instead.
    if (!in_app) {
        QDesktopServices::openUrl(QUrl(info.url, QUrl::StrictMode));
    }
    return true;
}

bool confirm_update_install(QWidget* parent, const QString& language) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("updateInstall"));
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(t(QStringLiteral("update_title"), language));
    box.setText(t(QStringLiteral("update_install_prompt"), language));
    QPushButton* now = add_button(box, t(QStringLiteral("update_install_now"), language),
                                  QMessageBox::AcceptRole, QStringLiteral("primaryButton"));
    QPushButton* later = add_button(box, t(QStringLiteral("update_install_later"), language),
                                    QMessageBox::RejectRole);
    box.setDefaultButton(now);
    // Escape postpones, whereas Return takes the default button and installs.
    box.setEscapeButton(later);
    box.exec();
    return box.clickedButton() == now;
}

void show_update_notice(QWidget* parent, const QString& language, NoticeKind kind,
                        const QString& title, const QString& text) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("updateNotice"));
    box.setIcon(kind == NoticeKind::warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setWindowTitle(title);
    // Callers put version strings from the manifest and launch errors into this text, so it must
    // not be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* ok =
        add_button(box, t(QStringLiteral("btn_yes"), language), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace tarnwick::gui
