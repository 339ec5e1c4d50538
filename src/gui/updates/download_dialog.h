#pragma once

#include "core/update/updater.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick::update {
class UpdateDownloadWorker;
}

namespace tarnwick::gui {

// The modal download of one offer: a status line, a progress bar (busy until the server
// names a size) and Cancel. It never closes while its worker runs: Cancel, Escape and
// the window's close all ask the download to stop, and the dialog ends once it has.
class DownloadDialog : public QDialog {
    Q_OBJECT
public:
    DownloadDialog(QWidget* parent, const QString& language, const update::UpdateInfo& info,
                   const QString& download_dir = {});
    ~DownloadDialog() override;

    // Starts the download; exec() calls it too.
    void start();
    int exec() override;

    // Set once the download has ended: the installer's path, or the error text. Neither
    // after a cancellation.
    std::optional<QString> installer_path() const { return installer_path_; }
    std::optional<QString> error() const { return error_; }

    bool cancelling() const { return cancelling_; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cancel();
    void on_progress(qint64 downloaded, qint64 total);
    void on_finished();

    QString language_;
    update::UpdateInfo info_;
    QString download_dir_;
    QLabel* status_;
    QProgressBar* bar_;
    QPushButton* cancel_button_;
    QPointer<update::UpdateDownloadWorker> worker_;
    bool cancelling_ = false;
    std::optional<QString> installer_path_;
    std::optional<QString> error_;
};

// Runs the dialog for `info`; shows "update_download_failed" after a failure (nothing after
// a cancellation). Answers the installer's path, or absent.
std::optional<QString> download_update_dialog(QWidget* parent, const QString& language,
                                              const update::UpdateInfo& info,
                                              const QString& download_dir = {});

} // namespace tarnwick::gui
