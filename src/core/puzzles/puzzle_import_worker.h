#pragma once

#include "core/worker.h"
#include "data/puzzles.h"
#include "data/puzzles_record.h"

namespace tarnwick::puzzles {

// Imports one puzzle file off the GUI thread; reports only through its signals.
// stop() (or requestInterruption()) ends it at its next progress report, leaving no
// collection file and the index unchanged; a stopped import emits neither done nor failed.
// `failed` carries the import's code (see PuzzleImportError), shown as the message
// puzzle_import_error_<code>, with the error text as detail.
class PuzzleImportWorker : public Worker {
    Q_OBJECT
public:
    PuzzleImportWorker(QString path, QString name = {}, QString base = {},
                       QObject* parent = nullptr);

signals:
    // `permille` is how much of the source has been read, 0 to 1000.
    void progress(int written, int permille);
    void done(const tarnwick::CollectionDescriptor& descriptor,
              const tarnwick::ImportSummary& summary);

protected:
    void work() override;

private:
    QString path_;
    QString name_;
    QString base_;
};

} // namespace tarnwick::puzzles

Q_DECLARE_METATYPE(tarnwick::ImportSummary)
