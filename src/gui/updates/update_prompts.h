#pragma once

#include "core/update/updater.h"
#include "gui/updates/update_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace tarnwick::gui {

// The player's side of updating, owned by the main window: runs the checks of its
// UpdateController and answers them with the offer, the download dialog, the install
// question and the start of the installer.
//
// The window's part: call check_quietly() from its start-up timer, connect "Check for
// updates" to check_manually() (stopping that timer), call shutdown() when closing, and
// on close_requested() close itself without asking.
class UpdatePrompts : public QObject {
    Q_OBJECT
public:
    explicit UpdatePrompts(QWidget* window, bool in_app = in_app_update());

    void set_language(const QString& language) { language_ = language; }
    // Where downloads go; the temporary directory unless a test says otherwise.
    void set_download_dir(const QString& folder) { download_dir_ = folder; }
    // An offer then only names the version and points to the package manager.
    void set_package_managed(bool managed) { package_managed_ = managed; }

    UpdateController* controller() const { return controller_; }
    bool in_app() const { return in_app_; }
    // Set just before close_requested(): the installer is starting, so the window closes
    // without asking.
    bool installing() const { return installing_; }

    void check_quietly() { controller_->check_for_update(false); }
    void check_manually() { controller_->check_for_update(true); }
    void shutdown() { controller_->shutdown(); }

signals:
    void close_requested();

private:
    void on_offered(const update::UpdateInfo& info);
    void start_installer(const QString& path);

    QPointer<QWidget> window_;
    UpdateController* controller_;
    bool in_app_;
    bool package_managed_ = package_managed_update();
    QString language_;
    QString download_dir_;
    bool installing_ = false;
};

} // namespace tarnwick::gui
