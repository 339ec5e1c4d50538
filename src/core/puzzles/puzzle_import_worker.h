#pragma once

#include "core/worker.h"
#include "data/puzzles_record.h"

namespace tarnwick::puzzles {

// Imports one puzzle file off the GUI thread; reports only through its signals.
// stop() (or requestInterruption()) ends it at its next progress report, leaving no
// collection file and the index unchanged; a stopped import emits neither done nor failed.
// `failed` carries the import's code ("unsupported_format", "empty", "read_error"), shown
// as the message puzzle_import_error_<code>, with the error text as detail.
class PuzzleImportWorker : public Worker {
    Q_OBJECT
public:
    PuzzleImportWorker(QString path, QString name = {}, QString base = {},
                       QObject* parent = nullptr);

signals:
    void progress(int written);
    void done(const tarnwick::CollectionDescriptor& descriptor);

protected:
    void work() override;

private:
    QString path_;
    QString name_;
    QString base_;
};

} // namespace tarnwick::puzzles
