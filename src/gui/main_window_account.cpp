#include "app/i18n.h"
#include "core/coach/chat_worker.h"
#include "core/engine/analysis_worker.h"
#include "gui/analysis/analysis_workspace.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/image_read_controller.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/api_settings_dialog.h"
#include "gui/dialogs/cloud_account_dialog.h"
#include "gui/dialogs/confirm_close_dialog.h"
#include "gui/dialogs/language_dialog.h"
#include "gui/library/library_controller.h"
#include "gui/main_window.h"
#include "gui/play/play_page.h"
#include "gui/puzzles/puzzle_page.h"
#include "gui/updates/update_prompts.h"
#include "gui/welcome/welcome_page.h"

#include <QCloseEvent>
#include <QMessageBox>

namespace tarnwick::gui {

void MainWindow::open_api_settings() {
    const auto settings = api_settings_dialog(this, language_);
    if (!settings) {
        return;
    }
    const QString title = t("api_settings_title", language_);
    const SecretSaveResult saved = save_api_config(
        settings->api_key, settings->base_url, settings->model, QString::fromLatin1(MODE_LOCAL));
    if (saved.error) {
        // Nothing may claim success: the endpoint and model did not reach the file.
        QMessageBox::warning(
            this, title,
            t("api_settings_save_failed", language_, {{"error", saved.error->text(language_)}}));
        return;
    }
    ai_mode_ = QString::fromLatin1(MODE_LOCAL);
    workspace_->set_ai_mode(ai_mode_);
    if (saved.secret_for_this_run_only) {
        QMessageBox::information(this, title, t("api_settings_saved_this_run", language_));
    } else {
        QMessageBox::information(this, title, t("api_settings_saved", language_));
    }
}

void MainWindow::open_cloud_account() {
    const auto result = cloud_account_dialog(this, language_, get_api_config());
    if (!result) {
        return;
    }
    store_account(Account{result->username, result->token});
    account_ = get_account();
    workspace_->set_account(account_);
    if (result->action == coach::AccountAction::sign_out) {
        refresh_cloud_entry();
        show_welcome();
        return;
    }
    if (result->action == coach::AccountAction::sign_in ||
        result->action == coach::AccountAction::register_account) {
        store_mode(QString::fromLatin1(MODE_CLOUD));
    } else if (result->action == coach::AccountAction::rename && profile_) {
        warn_profile_error(set_username(*profile_, account_.username));
        refresh_stats();
    }
    refresh_cloud_entry();
}

void MainWindow::open_language_dialog() {
    if (const auto chosen = choose_language_dialog(this, language_)) {
        change_language(*chosen);
    }
}

void MainWindow::open_about() {
    show_about(this, language_, theme_);
}

void MainWindow::run_quiet_update_check() {
    updates_->check_quietly();
}

void MainWindow::run_manual_update_check() {
    // A check the player asked for replaces the pending quiet one.
    update_timer_.stop();
    updates_->check_manually();
}

void MainWindow::store_mode(const QString& mode) {
    if (const auto error = set_ai_mode(mode)) {
        QMessageBox::warning(this, t("app_title", language_),
                             t("mode_save_failed", language_, {{"error", error->text(language_)}}));
    }
    // The chosen mode holds for this run even when the file refused it.
    ai_mode_ = mode;
    workspace_->set_ai_mode(ai_mode_);
}

bool MainWindow::store_account(const Account& account) {
    const SecretSaveResult saved = account.token.trimmed().isEmpty()
                                       ? clear_account()
                                       : save_account(account.username, account.token);
    const QString title = t("cloud_account_title", language_);
    if (saved.error) {
        QMessageBox::warning(
            this, title,
            t("cloud_account_save_failed", language_, {{"error", saved.error->text(language_)}}));
        return false;
    }
    if (saved.secret_for_this_run_only) {
        QMessageBox::information(this, title, t("cloud_account_saved_this_run", language_));
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!installing_update_) {
        const bool confirmed = options_.confirm_close ? options_.confirm_close(this, language_)
                                                      : confirm_close_dialog(this, language_);
        if (!confirmed) {
            event->ignore();
            return;
        }
    }
    shutdown_workers();
    event->accept();
}

void MainWindow::shutdown_workers() {
    if (shut_down_) {
        return;
    }
    shut_down_ = true;
    update_timer_.stop();
    updates_->shutdown();
    image_reader_->shutdown();
    // Analysis (3000 ms), coach (1000 ms) and live evaluation (2000 ms): each is asked to stop
    // and waited for within its bound; what still runs is left to finish on its own.
    workspace_->shutdown();
    welcome_->shutdown();
    play_page_->shutdown();
    puzzle_page_->shutdown();
    // The queue keeps its place in the library file and goes on at the next start.
    library_->shutdown(std::chrono::milliseconds(3000));
}

} // namespace tarnwick::gui
