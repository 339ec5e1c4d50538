/*
 * Shows the account form, sends one account request at a time to a worker and keeps the latest
 * successful answer for the caller. A button ends up in run_request, which locks the controls and
 * starts the worker; its signals come back through on_done or on_failed, which unlock the dialog
 * and report the outcome. Whether account_ holds a token decides which controls are visible.
 * working_ marks a request in flight, and changed_ says that there is something to return.
 */
#include "gui/dialogs/cloud_account_dialog.h"

#include "app/i18n.h"
#include "core/coach/account_worker.h"
#include "core/coach/server_address.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::gui {

// Works on a copy of the configured account, so the caller's config keeps its values whatever
// happens in the dialog.
CloudAccountDialog::CloudAccountDialog(QWidget* parent, const QString& language,
                                       const ApiConfig& config)
    : QDialog(parent), language_(language), account_(config.account) {
    setWindowTitle(t("cloud_account_title", language));
    setAccessibleName(windowTitle());
    setMinimumWidth(500);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);

    server_input_ = new QLineEdit(coach::server_address(config.server_url), this);
    server_input_->setPlaceholderText(t("cloud_account_server_placeholder", language));
    server_input_->setAccessibleName(t("cloud_account_server", language));
    form->addRow(t("cloud_account_server", language), server_input_);

    username_label_ = new QLabel(t("cloud_account_username", language), this);
    username_input_ = new QLineEdit(account_.username, this);
    username_input_->setAccessibleName(username_label_->text());
    form->addRow(username_label_, username_input_);

    password_label_ = new QLabel(t("cloud_account_password", language), this);
    password_input_ = new QLineEdit(this);
    password_input_->setEchoMode(QLineEdit::Password);
    password_input_->setAccessibleName(password_label_->text());
    form->addRow(password_label_, password_input_);

    show_password_ = new QCheckBox(t("cloud_account_show_password", language), this);
    show_password_->setAccessibleName(show_password_->text());
    connect(show_password_, &QCheckBox::toggled, this, [this](bool shown) {
        password_input_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    form->addRow(QString(), show_password_);
    layout->addLayout(form);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setObjectName(QStringLiteral("mutedLabel"));
    layout->addWidget(status_);

    auto make_button = [this](const char* key) {
        auto* button = new QPushButton(t(key, language_), this);
        button->setAccessibleName(button->text());
        // Buttons in a dialog are auto-default unless told otherwise, and a focused one would then
        // take over the Return key. With this off, the sign-in button made default below keeps it.
        button->setAutoDefault(false);
        return button;
    };
    sign_in_button_ = make_button("cloud_account_sign_in");
    sign_in_button_->setObjectName(QStringLiteral("primaryButton"));
    sign_in_button_->setDefault(true);
    register_button_ = make_button("cloud_account_register");
    rename_button_ = make_button("cloud_account_rename");
    sign_out_button_ = make_button("cloud_account_sign_out");
    close_button_ = make_button("cloud_account_close");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sign_in_button_);
    buttons->addWidget(register_button_);
    buttons->addWidget(rename_button_);
    buttons->addWidget(sign_out_button_);
    buttons->addStretch(1);
    buttons->addWidget(close_button_);
    layout->addLayout(buttons);

    connect(sign_in_button_, &QPushButton::clicked, this,
            [this] { sign_in_or_register(coach::AccountAction::sign_in); });
    connect(register_button_, &QPushButton::clicked, this,
            [this] { sign_in_or_register(coach::AccountAction::register_account); });
    connect(rename_button_, &QPushButton::clicked, this, &CloudAccountDialog::ask_rename);
    connect(sign_out_button_, &QPushButton::clicked, this, &CloudAccountDialog::sign_out);
    // accept() does not look at working_ as reject() does; what holds it back during a request is
    // that run_request disables this button.
    connect(close_button_, &QPushButton::clicked, this, &QDialog::accept);

    // Comes last because it touches nearly every widget created above.
    show_state();
}

std::optional<CloudAccountResult> CloudAccountDialog::result_account() const {
    // Any successful request sets the flag, the check on opening included, so a result may carry
    // the same name and token as before.
    if (!changed_) {
        return std::nullopt;
    }
    return CloudAccountResult{account_.username, account_.token, server_url_, last_action_};
}

void CloudAccountDialog::reject() {
    // A request in flight ends within its own time-out; closing meanwhile would leave the
    // caller without the answer it is about to give.
    if (!working_) {
        QDialog::reject();
    }
}

void CloudAccountDialog::closeEvent(QCloseEvent* event) {
    // Covers the window frame, as reject() covers Escape; both wait for working_ to be cleared by
    // on_done or on_failed.
    if (working_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CloudAccountDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Confirms the stored session and picks up a name changed elsewhere.
    if (!asked_me_ && !account_.token.isEmpty()) {
        // A dialog can be shown more than once; the flag limits the check to the first time a
        // token is present.
        asked_me_ = true;
        run_request(coach::AccountAction::me, {}, {}, account_.token);
    }
}

// Derives the whole view from account_, so it can be called after any change. An empty token means
// signed out: the name and password fields show, and rename and sign-out are hidden.
void CloudAccountDialog::show_state() {
    const bool signed_in = !account_.token.isEmpty();
    for (QWidget* widget : std::initializer_list<QWidget*>{
             username_label_, username_input_, password_label_, password_input_, show_password_,
             sign_in_button_, register_button_}) {
        widget->setVisible(!signed_in);
    }
    rename_button_->setVisible(signed_in);
    sign_out_button_->setVisible(signed_in);
    set_controls_enabled(true);
    // Must follow set_controls_enabled(true), which would enable the field again. While signed in
    // the address stays fixed, so a rename or sign-out goes to the address the field already
    // holds.
    server_input_->setEnabled(!signed_in);
    status_->setText(signed_in ? t("cloud_account_signed_in", language_,
                                   {{QStringLiteral("username"), account_.username}})
                               : t("cloud_account_not_signed_in", language_));
    if (!signed_in) {
        username_input_->setFocus();
    }
}

// Takes in the hidden controls too, so that a later show_state can reveal them without caring
// about their earlier state.
void CloudAccountDialog::set_controls_enabled(bool enabled) {
    for (QWidget* widget : std::initializer_list<QWidget*>{
             server_input_, username_input_, password_input_, show_password_, sign_in_button_,
             register_button_, rename_button_, sign_out_button_, close_button_}) {
        widget->setEnabled(enabled);
    }
}

void CloudAccountDialog::sign_in_or_register(coach::AccountAction action) {
    const QString username = username_input_->text().trimmed();
    // Taken as typed, unlike the name, because spaces can be part of a password.
    const QString password = password_input_->text();
    // The name is checked first: with both fields empty only the missing name is reported, and no
    // request is sent.
    const char* missing = username.isEmpty()   ? "cloud_account_username_empty"
                          : password.isEmpty() ? "cloud_account_password_empty"
                                               : nullptr;
    if (missing) {
        QMessageBox::warning(this, t("cloud_account_title", language_), t(missing, language_));
        return;
    }
    run_request(action, username, password, {});
}

void CloudAccountDialog::sign_out() {
    run_request(coach::AccountAction::sign_out, {}, {}, account_.token);
}

void CloudAccountDialog::ask_rename() {
    // run_request refuses a second request anyway; checking here avoids asking for a name that
    // would then be dropped.
    if (account_.token.isEmpty() || working_) {
        return;
    }
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, t("cloud_rename_title", language_),
                              t("cloud_rename_prompt", language_), QLineEdit::Normal, {}, &ok)
            .trimmed();
    // A cancelled prompt and a blank name both end quietly, without a request or a warning.
    if (!ok || name.isEmpty()) {
        return;
    }
    // The new name travels in the username argument, and the token identifies the session.
    run_request(coach::AccountAction::rename, name, {}, account_.token);
}

void CloudAccountDialog::run_request(coach::AccountAction action, const QString& username,
                                     const QString& password, const QString& token) {
    // One request at a time: on_done and on_failed clear a single flag, which could not tell two
    // overlapping requests apart.
    if (working_) {
        return;
    }
    working_ = true;
    set_controls_enabled(false);
    status_->setText(t("cloud_account_working", language_));

    // The holder never destroys a running worker: one still running when the dialog goes
    // is detached and released by its own end, and its late answer reaches no one.
    const QString server = server_input_->text().trimmed();
    auto* worker = new coach::AccountWorker(action, server, language_, username, password, token);
    connect(worker, &coach::AccountWorker::done, this,
            [this, action, server](const coach::AccountResult& result) {
                // Set before on_done, which emits request_finished and may close the dialog; a
                // listener calling result_account then sees the matching address. A failed request
                // leaves the earlier address in place.
                server_url_ = server;
                on_done(action, result);
            });
    connect(worker, &Worker::failed, this,
            [this](const Failure& failure) { on_failed(failure.message(language_)); });
    // Started only after both signals are connected, so no outcome can arrive unheard.
    requests_.start(worker);
}

void CloudAccountDialog::on_done(coach::AccountAction action, const coach::AccountResult& result) {
    // Cleared before show_state and the message box, so the dialog is in its idle state by the
    // time the player reads the outcome.
    working_ = false;
    changed_ = true;
    last_action_ = action;
    // Name and token are replaced by what the answer holds; an answer without a username gives an
    // empty name.
    account_.username = result.account.value(QStringLiteral("username")).toString();
    account_.token = result.token;
    // Wiped on success only; after a failure the typed password stays for another try.
    password_input_->clear();
    // With no name in the answer, the field keeps its text.
    if (!account_.username.isEmpty()) {
        username_input_->setText(account_.username);
    }
    show_state();
    const QVariantMap name{{QStringLiteral("username"), account_.username}};
    // The check on opening and the sign-out show no box; the first was not asked for by the
    // player, and the second closes the dialog.
    if (action == coach::AccountAction::sign_in ||
        action == coach::AccountAction::register_account) {
        QMessageBox::information(this, t("cloud_account_title", language_),
                                 t("cloud_account_welcome", language_, name));
    } else if (action == coach::AccountAction::rename) {
        QMessageBox::information(this, t("cloud_rename_title", language_),
                                 t("cloud_rename_done", language_, name));
    }
    emit request_finished(true);
    // Signing out ends the dialog, after listeners have heard of the success.
    if (action == coach::AccountAction::sign_out) {
        accept();
    }
}

// Leaves account_, changed_ and server_url_ alone, so a failed request neither signs the player
// out nor discards an earlier success.
void CloudAccountDialog::on_failed(const QString& message) {
    working_ = false;
    show_state();
    QMessageBox::warning(this, t("cloud_account_title", language_), message);
    emit request_finished(false);
}

std::optional<CloudAccountResult> cloud_account_dialog(QWidget* parent, const QString& language,
                                                       const ApiConfig& config) {
    CloudAccountDialog dialog(parent, language, config);
    // The dialog code is ignored on purpose of the flow: a sign-in followed by Escape still
    // returns the new account, since only changed_ decides.
    dialog.exec();
    return dialog.result_account();
}

} // namespace tarnwick::gui
