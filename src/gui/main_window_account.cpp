#include "app/i18n.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/coach_controller.h"
#include "gui/analysis/image_read_controller.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/api_settings_dialog.h"
#include "gui/dialogs/cloud_account_dialog.h"
#include "gui/dialogs/confirm_close_dialog.h"
#include "gui/dialogs/language_dialog.h"
#include "gui/dialogs/message_box.h"
#include "gui/library/library_controller.h"
#include "gui/main_window.h"
#include "gui/play/play_page.h"
#include "gui/puzzles/puzzle_page.h"
#include "gui/updates/update_prompts.h"
#include "gui/welcome/welcome_page.h"

#include <QCloseEvent>

namespace tarnwick::gui {

namespace {

// One deadline for every worker at close, the review's bound; a worker still running after
// it finishes unowned once it reaches its next checkpoint.
constexpr std::chrono::milliseconds CLOSE_WAIT{3000};

} // namespace

void MainWindow::open_api_settings() {
    const QString& language = preferences_->language();
    const auto settings = api_settings_dialog(this, language);
    if (!settings) {
        return;
    }
    const QString title = t("api_settings_title", language);
    const SecretSaveResult saved = save_api_config(
        settings->api_key, settings->base_url, settings->model, QString::fromLatin1(MODE_LOCAL));
    if (saved.error) {
        // Nothing may claim success: the endpoint and model did not reach the file.
        show_notice(
            this, language, title,
            t("api_settings_save_failed", language, {{"error", saved.error->text(language)}}),
            NoticeKind::warning);
        return;
    }
    preferences_->set_ai_mode(QString::fromLatin1(MODE_LOCAL));
    show_notice(
        this, language, title,
        t(saved.secret_for_this_run_only ? "api_settings_saved_this_run" : "api_settings_saved",
          language));
}

void MainWindow::open_cloud_account() {
    ApiConfig config = get_api_config();
    config.server_url = preferences_->server_url();
    const auto result = cloud_account_dialog(this, preferences_->language(), config);
    if (!result) {
        return;
    }
    // The server the player typed is the one that answered: the coach and the welcome page
    // go there from now on.
    if (!result->server_url.isEmpty()) {
        preferences_->set_server_url(result->server_url);
    }
    preferences_->set_account(Account{result->username, result->token});
    if (result->action == coach::AccountAction::sign_out) {
        // The account goes; the player's profile, history and preferences stay.
        refresh_cloud_entry();
        show_welcome();
        return;
    }
    if (result->action == coach::AccountAction::sign_in ||
        result->action == coach::AccountAction::register_account) {
        preferences_->set_ai_mode(QString::fromLatin1(MODE_CLOUD));
    } else if (result->action == coach::AccountAction::rename) {
        preferences_->set_username(preferences_->account().username);
    }
    refresh_cloud_entry();
}

void MainWindow::open_language_dialog() {
    if (const auto chosen = choose_language_dialog(this, preferences_->language())) {
        change_language(*chosen);
    }
}

void MainWindow::open_about() {
    show_about(this, preferences_->language(), preferences_->theme());
}

void MainWindow::run_quiet_update_check() {
    updates_->check_quietly();
}

void MainWindow::run_manual_update_check() {
    // A check the player asked for replaces the pending quiet one.
    update_timer_.stop();
    updates_->check_manually();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!installing_update_) {
        const QString& language = preferences_->language();
        const bool confirmed = options_.confirm_close ? options_.confirm_close(this, language)
                                                      : confirm_close_dialog(this, language);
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
    welcome_->shutdown();
    analysis_view_->controller()->shut_down();
    analysis_view_->coach()->shut_down();
    // Every worker is told to stop first and then all are waited for against one deadline,
    // so the waits overlap; what still runs afterwards finishes unowned.
    QList<WorkerHolder*> holders = updates_->controller()->holders();
    holders += welcome_->holders();
    holders += analysis_view_->controller()->holders();
    holders += analysis_view_->coach()->holders();
    holders += analysis_view_->image_reader()->holders();
    holders += play_page_->controller()->holders();
    holders += puzzle_page_->controller()->holders();
    holders += library_->holders();
    close_holders(holders, CLOSE_WAIT);
    // Their holders are closed by now: these only settle the pages' own state.
    play_page_->shutdown();
    puzzle_page_->shutdown();
}

} // namespace tarnwick::gui
