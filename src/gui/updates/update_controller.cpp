/*
 * Runs update checks and decides which outcomes reach the player. check_for_update() hands a fresh
 * worker to the holder, whose current worker doubles as the busy flag, and on_checked() or
 * on_failed() turns its answer into a signal or silence. manual_ describes the check in progress
 * and is cleared by the handler that ends it, while skipped_version_ lasts until a manual request
 * empties it.
 */
#include "gui/updates/update_controller.h"

#include "app/resources.h"
#include "core/update/update_workers.h"

#include <QUrl>

namespace tarnwick::gui {

bool in_app_update() {
#if defined(Q_OS_WIN) && defined(TARNWICK_IN_APP_UPDATE) && TARNWICK_IN_APP_UPDATE
    return true;
#else
    return false;
#endif
}

bool package_managed_update() {
#if defined(Q_OS_LINUX)
    return is_packaged_build();
#else
    return false;
#endif
}

bool is_safe_release_url(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == QStringLiteral("https") &&
           !parsed.host().isEmpty();
}

UpdateController::UpdateController(QObject* parent) : QObject(parent) {
    qRegisterMetaType<std::optional<update::UpdateInfo>>();
}

UpdateController::~UpdateController() {
    shutdown();
}

void UpdateController::set_manifest_urls(const QStringList& primary, const QStringList& fallback) {
    primary_urls_ = primary;
    fallback_urls_ = fallback;
}

bool UpdateController::checking() const {
    return checks_.current() != nullptr;
}

void UpdateController::check_for_update(bool manual) {
    // Comes before the busy test so that a click during a quiet check still changes how that check
    // reports.
    if (manual) {
        skipped_version_.clear();
        manual_ = true;
    }
    if (checking()) {
        return;
    }
    // A manual check dropped by shutdown() reaches no handler and would leave the flag set.
    if (!manual) {
        manual_ = false;
    }
    auto* worker = new update::UpdateCheckWorker(manual, primary_urls_, fallback_urls_);
    connect(worker, &update::UpdateCheckWorker::checked, this, &UpdateController::on_checked);
    connect(worker, &update::UpdateCheckWorker::failed, this, &UpdateController::on_failed);
    checks_.start(worker);
}

void UpdateController::decline(const QString& version) {
    skipped_version_ = version;
}

void UpdateController::on_checked(const std::optional<update::UpdateInfo>& info) {
    const bool manual = manual_;
    manual_ = false;
    if (!info) {
        if (manual) {
            emit no_update_found();
        }
        return;
    }
    if (info->version == skipped_version_) {
        return;
    }
    emit update_offered(*info);
}

void UpdateController::on_failed() {
    if (!manual_) {
        return;
    }
    manual_ = false;
    emit check_failed();
}

void UpdateController::shutdown() {
    checks_.drop();
}

} // namespace tarnwick::gui
