#pragma once

#include "core/coach/account_worker.h"
#include "core/worker_holder.h"
#include "data/settings.h"

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick::coach {
struct AccountResult;
}

namespace tarnwick::gui {

// The account after the dialog: `token` is empty after signing out; `action` is the last
// request that succeeded.
struct CloudAccountResult {
    QString username;
    QString token;
    QString server_url; // the address the last successful request went to
    coach::AccountAction action = coach::AccountAction::me;
};

// Sign in, sign up, sign out and rename against the cloud service. Requests run on an
// account worker; while one runs every control is disabled and the dialog cannot be closed
// (Escape and the window frame are refused), which the request's own time-out bounds.
// It writes nothing: the caller stores what it returns.
class CloudAccountDialog : public QDialog {
    Q_OBJECT
public:
    CloudAccountDialog(QWidget* parent, const QString& language, const ApiConfig& config);

    // Nothing when no request succeeded.
    std::optional<CloudAccountResult> result_account() const;
    bool is_working() const { return working_; }

    QLineEdit* server_input() const { return server_input_; }
    QLineEdit* username_input() const { return username_input_; }
    QLineEdit* password_input() const { return password_input_; }
    QCheckBox* show_password_box() const { return show_password_; }
    QLabel* status_label() const { return status_; }
    QPushButton* sign_in_button() const { return sign_in_button_; }
    QPushButton* register_button() const { return register_button_; }
    QPushButton* rename_button() const { return rename_button_; }
    QPushButton* sign_out_button() const { return sign_out_button_; }
    QPushButton* close_button() const { return close_button_; }

signals:
    // Emitted when a request ends, after the dialog has shown its outcome.
    void request_finished(bool ok);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void show_state();
    void set_controls_enabled(bool enabled);
    void sign_in_or_register(coach::AccountAction action);
    void sign_out();
    void ask_rename();
    void run_request(coach::AccountAction action, const QString& username, const QString& password,
                     const QString& token);
    void on_done(coach::AccountAction action, const tarnwick::coach::AccountResult& result);
    void on_failed(const QString& message);

    QString language_;
    Account account_;
    QString server_url_;
    WorkerHolder requests_{this};
    bool changed_ = false;
    coach::AccountAction last_action_ = coach::AccountAction::me;
    bool working_ = false;
    bool asked_me_ = false;

    QLabel* username_label_ = nullptr;
    QLabel* password_label_ = nullptr;
    QLineEdit* server_input_ = nullptr;
    QLineEdit* username_input_ = nullptr;
    QLineEdit* password_input_ = nullptr;
    QCheckBox* show_password_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* sign_in_button_ = nullptr;
    QPushButton* register_button_ = nullptr;
    QPushButton* rename_button_ = nullptr;
    QPushButton* sign_out_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

// Runs the dialog modally with `config` (its server address and account).
std::optional<CloudAccountResult> cloud_account_dialog(QWidget* parent, const QString& language,
                                                       const ApiConfig& config);

} // namespace tarnwick::gui
