/*
 * Runs an update download on a worker thread behind a modal dialog and hands back the installer
 * path. exec() starts the worker, whose progress drives the bar and whose finished signal closes
 * the dialog. Cancelling, Escape and closing only ask the worker to stop; the dialog stays open
 * until the thread has ended. The worker pointer doubles as the "still running" state that those
 * paths test.
 */
#include "gui/updates/download_dialog.h"

#include "app/i18n.h"
#include "core/update/update_workers.h"
#include "gui/updates/update_dialogs.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick::gui {

namespace {

constexpr int DIALOG_MIN_WIDTH = 360;

} // namespace

DownloadDialog::DownloadDialog(QWidget* parent, const QString& language,
                               const update::UpdateInfo& info, const QString& download_dir)
    : QDialog(parent), language_(language), info_(info), download_dir_(download_dir) {
    setObjectName(QStringLiteral("updateDownloadDialog"));
    setModal(true);
    // No close button: the download must end before the dialog does.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(t(QStringLiteral("update_title"), language_));
    setMinimumWidth(DIALOG_MIN_WIDTH);

    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(t(QStringLiteral("update_downloading"), language_), this);
    status_->setObjectName(QStringLiteral("updateStatus"));
    status_->setWordWrap(true);
    status_->setAccessibleName(t(QStringLiteral("update_title"), language_));
    bar_ = new QProgressBar(this);
    // An empty range makes Qt show a busy bar, which stays until a progress report with a known
    // total arrives.
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(t(QStringLiteral("update_downloading"), language_));
    cancel_button_ = new QPushButton(t(QStringLiteral("update_cancel"), language_), this);
    cancel_button_->setAccessibleName(cancel_button_->text());
    // Keeps Enter from pressing Cancel, as push buttons in a QDialog are auto-default otherwise.
    cancel_button_->setAutoDefault(false);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_button_, 0, Qt::AlignRight);
    connect(cancel_button_, &QPushButton::clicked, this, &DownloadDialog::cancel);
}

DownloadDialog::~DownloadDialog() {
    if (auto* worker = worker_.data()) {
        // Only reached when the dialog is torn down from outside mid-download.
        worker->disconnect(this);
        // Interruption is only a request, so wait() blocks until the thread has returned. The
        // worker is a child of this dialog, and destroying a running QThread aborts the program.
        worker->requestInterruption();
        worker->wait();
    }
}

// Does nothing while a worker runs or once a path or an error is held, so exec() after an explicit
// start() does not download twice.
void DownloadDialog::start() {
    if (worker_ || installer_path_ || error_) {
        return;
    }
    auto* worker = new update::UpdateDownloadWorker(info_.url, info_.version, info_.sha256,
                                                    download_dir_, {}, this);
    worker_ = worker;
    connect(worker, &update::UpdateDownloadWorker::progress, this, &DownloadDialog::on_progress);
    connect(worker, &QThread::finished, this, &DownloadDialog::on_finished);
    worker->start();
}

int DownloadDialog::exec() {
    start();
    return QDialog::exec();
}

// Escape arrives here. During a download it becomes a cancel request, and on_finished closes the
// dialog later.
void DownloadDialog::reject() {
    if (worker_) {
        cancel();
        return;
    }
    QDialog::reject();
}

void DownloadDialog::closeEvent(QCloseEvent* event) {
    if (worker_) {
        event->ignore();
        cancel();
        return;
    }
    QDialog::closeEvent(event);
}

void DownloadDialog::cancel() {
    if (!worker_ || cancelling_) {
        return;
    }
    cancelling_ = true;
    cancel_button_->setEnabled(false);
    status_->setText(t(QStringLiteral("update_canceling"), language_));
    worker_->requestInterruption();
}

// Without a known total the bar stays busy. Reports after a cancel are ignored, so they cannot
// overwrite the canceling text.
void DownloadDialog::on_progress(qint64 downloaded, qint64 total) {
    if (total <= 0 || cancelling_) {
        return;
    }
    // Multiplied before dividing to keep the fraction: 150 of 400 bytes gives 37. More bytes than
    // announced stop at 100.
    const int percent = int(std::min<qint64>(100, downloaded * 100 / total));
    bar_->setRange(0, 100);
    bar_->setValue(percent);
    status_->setText(t(QStringLiteral("update_downloading_progress"), language_,
                       {{QStringLiteral("percent"), percent}}));
}

void DownloadDialog::on_finished() {
    update::UpdateDownloadWorker* worker = worker_.data();
    if (!worker) {
        return;
    }
    // Cleared before closing, so that reject(), closeEvent() and the destructor no longer see a
    // running download.
    worker_.clear();
    installer_path_ = worker->installer_path();
    if (const auto failure = worker->failure()) {
        error_ = failure->message(language_);
    }
    worker->deleteLater();
    if (installer_path_) {
        accept();
    } else {
        QDialog::reject();
    }
}

// Blocks until the dialog ends. The result is empty after a failure and after a cancel without an
// error; only an error brings up the notice.
std::optional<QString> download_update_dialog(QWidget* parent, const QString& language,
                                              const update::UpdateInfo& info,
                                              const QString& download_dir) {
    DownloadDialog dialog(parent, language, info, download_dir);
    dialog.exec();
    if (const auto error = dialog.error()) {
        show_update_notice(parent, language, NoticeKind::warning,
                           t(QStringLiteral("update_title"), language),
                           t(QStringLiteral("update_download_failed"), language,
                             {{QStringLiteral("error"), *error}}));
    }
    return dialog.installer_path();
}

} // namespace tarnwick::gui
