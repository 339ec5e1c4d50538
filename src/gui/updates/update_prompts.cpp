/*
 * Leads the player from a finished check to a started installer, one modal step after another.
 * on_offered() carries the sequence: a package-managed build gets a notice and stops, otherwise
 * the offer is followed, with in-app updating, by the download, the install question and
 * start_installer(). Refusing the offer declines the version; backing out at a later step does
 * not, so the next check may offer it again.
 */
#include "gui/updates/update_prompts.h"

#include "app/i18n.h"
#include "app/identity.h"
#include "core/update/installer_launch.h"
#include "gui/updates/download_dialog.h"
#include "gui/updates/update_dialogs.h"

#include <QWidget>

namespace tarnwick::gui {

// The window owns this object, which owns the controller, so both are deleted with the window.
UpdatePrompts::UpdatePrompts(QWidget* window, bool in_app)
    : QObject(window), window_(window), controller_(new UpdateController(this)), in_app_(in_app),
      language_(QString::fromLatin1(DEFAULT_LANGUAGE)) {
    connect(controller_, &UpdateController::update_offered, this, &UpdatePrompts::on_offered);
    connect(controller_, &UpdateController::no_update_found, this, [this] {
        show_update_notice(window_, language_, NoticeKind::information,
                           t(QStringLiteral("action_check_update"), language_),
                           t(QStringLiteral("update_none"), language_));
    });
    connect(controller_, &UpdateController::check_failed, this, [this] {
        show_update_notice(window_, language_, NoticeKind::warning,
                           t(QStringLiteral("action_check_update"), language_),
                           t(QStringLiteral("update_failed"), language_));
    });
}

void UpdatePrompts::on_offered(const update::UpdateInfo& info) {
    if (package_managed_) {
        const QString text = t(QStringLiteral("update_available"), language_,
                               {{QStringLiteral("version"), info.version},
                                {QStringLiteral("current"), QString::fromLatin1(APP_VERSION)}}) +
                             QStringLiteral("\n\n") +
                             t(QStringLiteral("update_package_manager"), language_);
        show_update_notice(window_, language_, NoticeKind::information,
                           t(QStringLiteral("update_title"), language_), text);
        // Told once per run, like an offer the player declined.
        controller_->decline(info.version);
        return;
    }
    // An address that may not be opened also answers false, so quiet checks then stay silent about
    // that version too.
    if (!show_update_dialog(window_, language_, info, in_app_)) {
        controller_->decline(info.version);
        return;
    }
    if (!in_app_) {
        return;
    }
    const std::optional<QString> installer =
        download_update_dialog(window_, language_, info, download_dir_);
    // Absent means cancelled or failed, and a failure has been shown by then. Postponing forgets
    // the path, so a later offer goes through the download again.
    if (!installer || !confirm_update_install(window_, language_)) {
        return;
    }
    start_installer(*installer);
}

void UpdatePrompts::start_installer(const QString& path) {
    // A value here is the error text: the window stays open and installing_ stays false.
    if (const auto error = update::launch_installer(path)) {
        show_update_notice(window_, language_, NoticeKind::warning,
                           t(QStringLiteral("update_title"), language_),
                           t(QStringLiteral("update_install_failed"), language_,
                             {{QStringLiteral("error"), *error}}));
        return;
    }
    // Must precede the signal, because a directly connected slot runs inside the emit and may ask
    // installing().
    installing_ = true;
    emit close_requested();
}

} // namespace tarnwick::gui
