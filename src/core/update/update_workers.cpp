#include "core/update/update_workers.h"

namespace tarnwick::update {

UpdateCheckWorker::UpdateCheckWorker(QObject* owner, bool quick, const QStringList& primary_urls,
                                     const QStringList& fallback_urls)
    : QThread(owner), quick_(quick), primary_urls_(primary_urls), fallback_urls_(fallback_urls) {}

void UpdateCheckWorker::run() {
    try {
        emit checked(check_for_update(QString::fromLatin1(APP_VERSION), true, quick_,
                                      platform_key(), primary_urls_, fallback_urls_));
    } catch (...) {
        emit failed();
    }
}

UpdateDownloadWorker::UpdateDownloadWorker(const QString& url, const QString& version,
                                           const QString& sha256, QObject* owner,
                                           const QString& download_dir,
                                           const QList<QSslCertificate>& extra_ca_certificates)
    : QThread(owner), url_(url), version_(version), sha256_(sha256), download_dir_(download_dir),
      extra_ca_certificates_(extra_ca_certificates) {}

void UpdateDownloadWorker::run() {
    try {
        installer_path_ = download_update(
            url_, version_, sha256_,
            [this](qint64 downloaded, qint64 total) { emit progress(downloaded, total); },
            [this] { return isInterruptionRequested(); }, download_dir_, extra_ca_certificates_);
    } catch (const UpdateDownloadCancelledError&) {
    } catch (const UpdateError& failure) {
        error_ = failure.message();
    } catch (const std::exception& failure) {
        error_ = QString::fromUtf8(failure.what());
    } catch (...) {
        error_ = QStringLiteral("unknown error");
    }
}

} // namespace tarnwick::update
