/*
 * Opens the library from its path inside work() and answers with either the computed figures or a
 * failure.
 */
#include "core/library/dashboard_worker.h"

#include "data/library_store.h"

namespace tarnwick::library {

DashboardWorker::DashboardWorker(QString library_path, StatsFilter filter, QObject* parent)
    : Worker(parent), library_path_(std::move(library_path)), filter_(std::move(filter)) {
    // Lets a queued connection carry the Dashboard to a receiver in another thread.
    qRegisterMetaType<tarnwick::library::Dashboard>();
}

void DashboardWorker::work() {
    auto opened = LibraryStore::open(library_path_);
    if (auto* error = std::get_if<LibraryError>(&opened)) {
        fail(Failure{error->code, {}, error->detail});
        return;
    }
    const Dashboard board =
        dashboard(std::get<std::unique_ptr<LibraryStore>>(opened)->database(), filter_);
    // A stop request does not interrupt the computation; it only keeps the result from being
    // emitted.
    if (!stop_requested()) {
        emit ready(board);
    }
}

} // namespace tarnwick::library

#include "moc_dashboard_worker.cpp"
