#pragma once

#include "core/update/updater.h"
#include "core/worker_holder.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick::update {
class UpdateCheckWorker;
}

namespace tarnwick::gui {

// Whether this build downloads and starts installers itself: packaged Windows builds only
// (a build setting). Elsewhere an offer opens the release's address in the browser.
bool in_app_update();

// Whether the system's package manager brings updates: an installed Linux package, which
// neither downloads releases nor sends the player to a download page.
bool package_managed_update();

// Whether an address from a manifest may be opened or downloaded: https with a host.
bool is_safe_release_url(const QString& url);

// The checking half of updating: the quiet check (which the window starts 2500 ms after
// its start), the manual check, and the version declined for this run. Says what the
// player should see through its signals; UpdatePrompts shows it.
class UpdateController : public QObject {
    Q_OBJECT
public:
    explicit UpdateController(QObject* parent = nullptr);
    ~UpdateController() override;

    // Where the manifests are fetched; the built-in addresses unless a test says otherwise.
    void set_manifest_urls(const QStringList& primary, const QStringList& fallback);

    // A manual check clears the declined version and reports every outcome; a quiet one
    // reports only an offer. While a check runs a new one is not started, but a manual
    // request makes the running one report as manual.
    void check_for_update(bool manual);
    bool checking() const;

    // The player chose "Later": quiet checks stay silent about this version for the run.
    void decline(const QString& version);
    QString skipped_version() const { return skipped_version_; }

    // For closing: a running check is asked to stop and no longer heard; the window waits
    // for it together with every other worker (holders()).
    void shutdown();
    QList<WorkerHolder*> holders() { return {&checks_}; }

signals:
    void update_offered(const tarnwick::update::UpdateInfo& info);
    // Only after a manual check.
    void no_update_found();
    void check_failed();

private:
    void on_checked(const std::optional<update::UpdateInfo>& info);
    void on_failed();

    WorkerHolder checks_{this};
    QStringList primary_urls_ = update::PRIMARY_MANIFEST_URLS;
    QStringList fallback_urls_ = update::FALLBACK_MANIFEST_URLS;
    bool manual_ = false;
    QString skipped_version_;
};

} // namespace tarnwick::gui
