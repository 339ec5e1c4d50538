/*
 * Runs one collection import as a worker's job and turns its outcome into signals. The import
 * calls back with its progress, and that callback is also where a stop takes hold, by throwing
 * through the import into the handlers below.
 */
#include "core/puzzles/puzzle_import_worker.h"

#include "data/puzzles.h"

#include <algorithm>
#include <climits>

namespace tarnwick::puzzles {

PuzzleImportWorker::PuzzleImportWorker(QString path, QString name, QString base, QObject* parent)
    : Worker(parent), path_(std::move(path)), name_(std::move(name)), base_(std::move(base)) {
    // Qt needs both types registered to carry them in a queued signal between threads.
    qRegisterMetaType<CollectionDescriptor>();
    qRegisterMetaType<ImportSummary>();
}

void PuzzleImportWorker::work() {
    // A stop is looked at with every progress report; unwinding from there lets the store
    // discard the half-written file before anything reaches the index.
    const auto report = [this](const ImportProgress& at) {
        if (stop_requested()) {
            throw PuzzleImportError("stopped");
        }
        // 500 of 2000 bytes give 250; an unknown total of 0 gives 0 rather than a division by
        // zero.
        const qint64 permille =
            at.bytes_total > 0 ? std::clamp<qint64>(at.bytes_read * 1000 / at.bytes_total, 0, 1000)
                               : 0;
        emit progress(int(std::min<qint64>(at.written, INT_MAX)), int(permille));
    };
    try {
        ImportSummary summary;
        const CollectionDescriptor made = import_collection(path_, name_, report, base_, &summary);
        emit done(made, summary);
    } catch (const PuzzleImportError& error) {
        // A stop arrives here as the same exception type as a real error, so the flag decides
        // whether to report it.
        if (!stop_requested()) {
            fail(Failure{error.code, {}, error.detail});
        }
    } catch (const std::exception& error) {
        if (!stop_requested()) {
            fail(Failure{QStringLiteral("read_error"), {}, QString::fromUtf8(error.what())});
        }
    } catch (...) {
        if (!stop_requested()) {
            fail(Failure{QStringLiteral("read_error"), {}, {}});
        }
    }
}

} // namespace tarnwick::puzzles

#include "moc_puzzle_import_worker.cpp"
