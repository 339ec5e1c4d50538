/*
 * Opens the library at the given path, runs the list query on it and emits the result, or fails
 * with the store's error.
 */
#include "core/library/list_worker.h"

#include "data/library_store.h"

namespace tarnwick::library {

ListWorker::ListWorker(QString library_path, ListQuery query, QObject* parent)
    : Worker(parent), library_path_(std::move(library_path)), query_(std::move(query)) {
    qRegisterMetaType<tarnwick::library::ListResult>();
}

void ListWorker::work() {
    auto opened = LibraryStore::open(library_path_);
    if (auto* error = std::get_if<LibraryError>(&opened)) {
        fail(Failure{error->code, {}, error->detail});
        return;
    }
    ListResult result =
        list_result(std::get<std::unique_ptr<LibraryStore>>(opened)->database(), query_);
    // A stop requested while the query ran drops its result unsent.
    if (!stop_requested()) {
        emit ready(result);
    }
}

} // namespace tarnwick::library
