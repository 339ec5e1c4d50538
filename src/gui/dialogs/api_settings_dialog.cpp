/*
 * Builds a form of three line edits, filled from the stored settings, and turns it into an
 * ApiSettings value once each of them holds text. The OK button leads to try_accept, which either
 * warns and leaves the dialog open or fills result_ and closes it. The function at the end runs
 * the dialog modally and hands that value to its caller.
 */
#include "gui/dialogs/api_settings_dialog.h"

#include "app/i18n.h"
#include "data/settings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::gui {

ApiSettingsDialog::ApiSettingsDialog(QWidget* parent, const QString& language)
    : QDialog(parent), language_(language) {
    setWindowTitle(t("api_settings_title", language));
    setAccessibleName(windowTitle());
    setMinimumWidth(520);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);

    key_input_ = new QLineEdit(get_api_key(), this);
    key_input_->setEchoMode(QLineEdit::Password);
    key_input_->setPlaceholderText(t("api_key_placeholder", language));
    key_input_->setAccessibleName(t("api_key_label", language));
    form->addRow(t("api_key_label", language), key_input_);

    show_key_ = new QCheckBox(t("api_key_show", language), this);
    show_key_->setAccessibleName(show_key_->text());
    connect(show_key_, &QCheckBox::toggled, this, [this](bool shown) {
        // Only the display changes; the text in the field stays as typed.
        key_input_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    form->addRow(QString(), show_key_);

    base_url_input_ = new QLineEdit(get_base_url(), this);
    base_url_input_->setAccessibleName(t("api_base_url_label", language));
    form->addRow(t("api_base_url_label", language), base_url_input_);

    model_input_ = new QLineEdit(get_model(), this);
    model_input_->setAccessibleName(t("api_model_label", language));
    form->addRow(t("api_model_label", language), model_input_);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok_button_ = new QPushButton(t("btn_yes", language), this);
    ok_button_->setObjectName(QStringLiteral("primaryButton"));
    ok_button_->setAccessibleName(ok_button_->text());
    ok_button_->setDefault(true);
    cancel_button_ = new QPushButton(t("btn_no", language), this);
    cancel_button_->setAccessibleName(cancel_button_->text());
    buttons->addWidget(ok_button_);
    buttons->addWidget(cancel_button_);
    layout->addLayout(buttons);

    // OK goes through try_accept instead of straight to accept, so the dialog cannot end as
    // accepted with result_ still empty.
    connect(ok_button_, &QPushButton::clicked, this, &ApiSettingsDialog::try_accept);
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
}

void ApiSettingsDialog::try_accept() {
    const ApiSettings settings{QString(MODE_LOCAL), key_input_->text().trimmed(),
                               base_url_input_->text().trimmed(), model_input_->text().trimmed()};
    // Listed in the order of the form, so with several fields empty the topmost one is named and
    // gets the focus. Text of spaces only counts as empty, since the check trims as the stored
    // copy does.
    const std::pair<QLineEdit*, const char*> checks[] = {
        {key_input_, "api_key_empty"},
        {base_url_input_, "api_base_url_empty"},
        {model_input_, "api_model_empty"},
    };
    for (const auto& [input, key] : checks) {
        if (input->text().trimmed().isEmpty()) {
            QMessageBox::warning(this, t("api_settings_title", language_), t(key, language_));
            input->setFocus();
            return;
        }
    }
    // Filled before accept(), which ends exec() and lets the caller read it.
    result_ = settings;
    accept();
}

std::optional<ApiSettings> api_settings_dialog(QWidget* parent, const QString& language) {
    ApiSettingsDialog dialog(parent, language);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // The getter returns a reference into the local dialog; the return type makes a copy before
    // the dialog is destroyed.
    return dialog.result_settings();
}

} // namespace tarnwick::gui
