/*
 * Runs the manifest check and the installer download as background jobs and turns their results
 * into signals. Both jobs pass stop_requested() down as the cancel callback, so a stop reaches the
 * code that waits on the network, and both report an UpdateError through fail(). The download also
 * keeps its outcome in members, which can be read once the job has ended.
 */
#include "core/update/update_workers.h"

namespace tarnwick::update {

UpdateCheckWorker::UpdateCheckWorker(bool quick, const QStringList& primary_urls,
                                     const QStringList& fallback_urls, QObject* parent)
    : Worker(parent), quick_(quick), primary_urls_(primary_urls), fallback_urls_(fallback_urls) {}

void UpdateCheckWorker::work() {
    try {
        auto info =
            check_for_update(QString::fromLatin1(APP_VERSION), true, quick_, platform_key(),
                             primary_urls_, fallback_urls_, [this] { return stop_requested(); });
        // A stop can arrive after the last manifest is in, when the check still returns normally,
        // so the flag is read again before `checked` goes out.
        if (!stop_requested()) {
            emit checked(info);
        }
    } catch (const UpdateError& error) {
        fail(error.failure());
    }
}

UpdateDownloadWorker::UpdateDownloadWorker(const QString& url, const QString& version,
                                           const QString& sha256, const QString& download_dir,
                                           const QList<QSslCertificate>& extra_ca_certificates,
                                           QObject* parent)
    : Worker(parent), url_(url), version_(version), sha256_(sha256), download_dir_(download_dir),
      extra_ca_certificates_(extra_ca_certificates) {}

void UpdateDownloadWorker::work() {
    try {
        installer_path_ = download_update(
            url_, version_, sha256_,
            [this](qint64 downloaded, qint64 total) { emit progress(downloaded, total); },
            [this] { return stop_requested(); }, download_dir_, extra_ca_certificates_);
    } catch (const UpdateDownloadCancelledError&) {
        // Cancelling is no failure: the path, error and failure all stay empty and no closing
        // signal is sent from here.
        return;
    } catch (const UpdateError& failure) {
        failure_ = failure.failure();
    } catch (const std::exception& failure) {
        failure_ = Failure::text(QString::fromUtf8(failure.what()));
    } catch (...) {
        failure_ = Failure::text(QStringLiteral("unknown error"));
    }
    // The outcome is stored before its signal is sent, so a directly connected slot already finds
    // it in the getters.
    if (failure_) {
        error_ = failure_->detail;
        fail(*failure_);
    } else if (installer_path_) {
        emit downloaded(*installer_path_);
    }
}

} // namespace tarnwick::update

#include "moc_update_workers.cpp"
