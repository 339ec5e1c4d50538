#pragma once

#include "core/failure.h"
#include "core/worker_holder.h"
#include "data/settings.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick::coach {
class AccountWorker;
enum class AccountAction;
struct AccountResult;
} // namespace tarnwick::coach

namespace tarnwick::gui {

inline constexpr int CARD_WIDTH = 400;

// What the player chose on the welcome page.
struct WelcomeResult {
    QString language;
    QString username;
    QString mode;                   // "cloud" or "local"
    std::optional<Account> account; // cloud only: the service's user name and token
};

// Shown instead of the main view until the player signs in to the cloud or goes offline. It
// stores nothing: the window writes the profile and the account from `started`.
class WelcomePage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePage(QWidget* parent = nullptr);
    ~WelcomePage() override;

    void prepare(const QString& language);
    void retranslate(const QString& language);
    // A running account request is no longer heard; the window is closing and waits for
    // it with every other worker (holders()).
    void shutdown();
    QList<WorkerHolder*> holders() { return {&accounts_}; }

    QString language() const { return language_; }
    bool busy() const { return accounts_.current() != nullptr; }
    QLineEdit* username_input() const { return username_; }
    QLineEdit* password_input() const { return password_; }
    QCheckBox* show_password_box() const { return show_password_; }
    QComboBox* language_box() const { return language_box_; }
    QLabel* status_label() const { return status_; }
    QPushButton* sign_up_button() const { return sign_up_; }
    QPushButton* sign_in_button() const { return sign_in_; }
    QPushButton* offline_button() const { return offline_; }

signals:
    void started(const tarnwick::gui::WelcomeResult& result);

private:
    void submit(coach::AccountAction action);
    void on_offline();
    void on_language_chosen(int index);
    void on_account_done(const coach::AccountResult& result);
    void on_account_failed(const Failure& failure);
    void set_controls_enabled(bool enabled);
    void set_status(const QString& text, bool error);

    QString language_;
    WorkerHolder accounts_{this};

    QLabel* title_;
    QLabel* subtitle_;
    QLabel* username_label_;
    QLineEdit* username_;
    QLabel* password_label_;
    QLineEdit* password_;
    QCheckBox* show_password_;
    QLabel* language_label_;
    QComboBox* language_box_;
    QLabel* status_;
    QPushButton* sign_up_;
    QPushButton* sign_in_;
    QPushButton* offline_;
};

} // namespace tarnwick::gui

Q_DECLARE_METATYPE(tarnwick::gui::WelcomeResult)
