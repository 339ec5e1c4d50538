#pragma once

#include "core/update/updater.h"

#include <QThread>
#include <optional>

namespace tarnwick::update {

// Runs a strict check; `checked` carries the offer, or absent when nothing is newer.
class UpdateCheckWorker : public QThread {
    Q_OBJECT
public:
    UpdateCheckWorker(QObject* owner, bool quick,
                      const QStringList& primary_urls = PRIMARY_MANIFEST_URLS,
                      const QStringList& fallback_urls = FALLBACK_MANIFEST_URLS);

signals:
    void checked(std::optional<tarnwick::update::UpdateInfo> info);
    void failed();

protected:
    void run() override;

private:
    bool quick_;
    QStringList primary_urls_;
    QStringList fallback_urls_;
};

// Downloads and unpacks one offer. Cancel with requestInterruption(); after the thread has
// finished, installer_path() or error() tells the outcome, and neither is set after a
// cancellation.
class UpdateDownloadWorker : public QThread {
    Q_OBJECT
public:
    UpdateDownloadWorker(const QString& url, const QString& version, const QString& sha256,
                         QObject* owner = nullptr, const QString& download_dir = {},
                         const QList<QSslCertificate>& extra_ca_certificates = {});

    std::optional<QString> installer_path() const { return installer_path_; }
    std::optional<QString> error() const { return error_; }

signals:
    void progress(qint64 downloaded, qint64 total);

protected:
    void run() override;

private:
    QString url_;
    QString version_;
    QString sha256_;
    QString download_dir_;
    QList<QSslCertificate> extra_ca_certificates_;
    std::optional<QString> installer_path_;
    std::optional<QString> error_;
};

} // namespace tarnwick::update

Q_DECLARE_METATYPE(std::optional<tarnwick::update::UpdateInfo>)
