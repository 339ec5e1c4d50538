#include "core/puzzles/puzzle_import_worker.h"

#include "data/puzzles.h"

namespace tarnwick::puzzles {

PuzzleImportWorker::PuzzleImportWorker(QString path, QString name, QObject* parent, QString base)
    : QThread(parent), _path(std::move(path)), _name(std::move(name)), _base(std::move(base)) {
    qRegisterMetaType<CollectionDescriptor>();
}

void PuzzleImportWorker::run() {
    // A stop is looked at with every progress report; unwinding from there lets the store
    // discard the half-written file before anything reaches the index.
    const auto report = [this](qint64 written) {
        if (isInterruptionRequested()) {
            throw PuzzleImportError("stopped");
        }
        emit progress(int(written));
    };
    try {
        const CollectionDescriptor made = import_collection(_path, _name, report, _base);
        emit done(made);
    } catch (const PuzzleImportError& error) {
        if (isInterruptionRequested()) {
            return;
        }
        emit failed(error.code, error.detail);
    } catch (const std::exception& error) {
        emit failed("read_error", QString::fromUtf8(error.what()));
    } catch (...) {
        emit failed("read_error", {});
    }
}

} // namespace tarnwick::puzzles
