#include "core/puzzles/puzzle_import_worker.h"

#include "data/puzzles.h"

namespace tarnwick::puzzles {

PuzzleImportWorker::PuzzleImportWorker(QString path, QString name, QString base, QObject* parent)
    : Worker(parent), path_(std::move(path)), name_(std::move(name)), base_(std::move(base)) {
    qRegisterMetaType<CollectionDescriptor>();
}

void PuzzleImportWorker::work() {
    // A stop is looked at with every progress report; unwinding from there lets the store
    // discard the half-written file before anything reaches the index.
    const auto report = [this](qint64 written) {
        if (stop_requested()) {
            throw PuzzleImportError("stopped");
        }
        emit progress(int(written));
    };
    try {
        const CollectionDescriptor made = import_collection(path_, name_, report, base_);
        emit done(made);
    } catch (const PuzzleImportError& error) {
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
