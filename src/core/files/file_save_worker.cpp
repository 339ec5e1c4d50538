#include "core/files/file_save_worker.h"

#include "data/atomic_file.h"

namespace tarnwick {

FileSaveWorker::FileSaveWorker(QString path, QByteArray content, QString language, QObject* parent)
    : Worker(parent), path_(std::move(path)), content_(std::move(content)),
      language_(std::move(language)) {}

void FileSaveWorker::work() {
    // A file the player saves is theirs to share, so it gets the usual permissions.
    if (const WriteResult error = write_file_atomically(path_, content_, FileAccess::usual)) {
        fail(Failure::text(error->text(language_)));
        return;
    }
    emit saved(path_);
}

} // namespace tarnwick
