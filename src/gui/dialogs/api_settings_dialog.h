#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tarnwick::gui {

// What the key settings dialog answers; every field trimmed, `mode` always "local".
struct ApiSettings {
    QString mode;
    QString api_key;
    QString base_url;
    QString model;
};

// Key, endpoint and model for the player's own chat service, pre-filled from the settings.
// It writes nothing itself; OK refuses an empty field with a warning and stays open.
class ApiSettingsDialog : public QDialog {
    Q_OBJECT
public:
    ApiSettingsDialog(QWidget* parent, const QString& language);

    // Set once OK was accepted.
    const std::optional<ApiSettings>& result_settings() const { return result_; }

    QLineEdit* key_input() const { return key_input_; }
    QLineEdit* base_url_input() const { return base_url_input_; }
    QLineEdit* model_input() const { return model_input_; }
    QCheckBox* show_key_box() const { return show_key_; }
    QPushButton* ok_button() const { return ok_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

private:
    void try_accept();

    QString language_;
    QLineEdit* key_input_ = nullptr;
    QLineEdit* base_url_input_ = nullptr;
    QLineEdit* model_input_ = nullptr;
    QCheckBox* show_key_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    std::optional<ApiSettings> result_;
};

// Runs the dialog modally: the entered settings, or nothing when cancelled.
std::optional<ApiSettings> api_settings_dialog(QWidget* parent, const QString& language);

} // namespace tarnwick::gui
