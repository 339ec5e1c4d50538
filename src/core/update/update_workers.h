#pragma once

#include "core/update/updater.h"
#include "core/worker.h"

#include <optional>

namespace tarnwick::update {

// Runs a strict check; `checked` carries the offer, or absent when nothing is newer.
// `failed` carries the check's error text as detail.
class UpdateCheckWorker : public Worker {
    Q_OBJECT
public:
    explicit UpdateCheckWorker(bool quick, const QStringList& primary_urls = PRIMARY_MANIFEST_URLS,
                               const QStringList& fallback_urls = FALLBACK_MANIFEST_URLS,
                               QObject* parent = nullptr);

signals:
    void checked(std::optional<tarnwick::update::UpdateInfo> info);

protected:
    void work() override;

private:
    bool quick_;
    QStringList primary_urls_;
    QStringList fallback_urls_;
};

// Downloads and unpacks one offer: `downloaded` with the installer's path, or `failed`
// with the error text as detail (and a catalogue key as code where there is one); neither after
// stop(). Once finished, installer_path() or error() tells the same outcome.
class UpdateDownloadWorker : public Worker {
    Q_OBJECT
public:
    UpdateDownloadWorker(const QString& url, const QString& version, const QString& sha256,
                         const QString& download_dir = {},
                         const QList<QSslCertificate>& extra_ca_certificates = {},
                         QObject* parent = nullptr);

    std::optional<QString> installer_path() const { return installer_path_; }
    std::optional<QString> error() const { return error_; }
    // The same failure with its catalogue key, where it has one, for the player's language.
    std::optional<Failure> failure() const { return failure_; }

signals:
    void progress(qint64 downloaded, qint64 total);
    void downloaded(const QString& installer_path);

protected:
    void work() override;

private:
    QString url_;
    QString version_;
    QString sha256_;
    QString download_dir_;
    QList<QSslCertificate> extra_ca_certificates_;
    std::optional<QString> installer_path_;
    std::optional<QString> error_;
    std::optional<Failure> failure_;
};

} // namespace tarnwick::update

Q_DECLARE_METATYPE(std::optional<tarnwick::update::UpdateInfo>)
