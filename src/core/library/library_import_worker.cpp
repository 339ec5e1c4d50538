/*
 * Runs one PGN import as a background job: the file is read first, then the library is opened and
 * filled. Either of the first two steps can end the job with a failure instead of a report.
 */
#include "core/library/library_import_worker.h"

#include "data/pgn_file.h"

namespace tarnwick::library {

LibraryImportWorker::LibraryImportWorker(QString library_path, QString file, QString username,
                                         QObject* parent)
    : Worker(parent), library_path_(std::move(library_path)), file_(std::move(file)),
      username_(std::move(username)) {
    // Queued signals between threads can carry only registered types.
    qRegisterMetaType<tarnwick::library::ImportReport>();
}

void LibraryImportWorker::work() {
    const PgnFileText text = read_pgn_file(file_);
    if (text.error) {
        fail(Failure{QStringLiteral("library_read_failed"), {}, *text.error});
        return;
    }
    auto opened = LibraryStore::open(library_path_);
    if (auto* error = std::get_if<LibraryError>(&opened)) {
        fail(Failure{error->code, {}, error->detail});
        return;
    }
    LibraryStore& store = *std::get<std::unique_ptr<LibraryStore>>(opened);
    const ImportReport report = import_pgn_text(
        store, text.text, username_, {}, [this](int read) { emit progress(read); },
        [this] { return stop_requested(); });
    // Also sent after a stop or a failed write, so receivers check `report.error`.
    emit done(report);
}

} // namespace tarnwick::library

#include "moc_library_import_worker.cpp"
