#pragma once

#include "data/puzzles_record.h"

#include <QThread>

namespace tarnwick::puzzles {

// Imports one puzzle file off the GUI thread; reports only through its signals.
// requestInterruption() stops it at its next progress report, leaving no collection file
// and the index unchanged; a stopped import emits neither done nor failed.
class PuzzleImportWorker : public QThread {
    Q_OBJECT
public:
    PuzzleImportWorker(QString path, QString name = {}, QObject* parent = nullptr,
                       QString base = {});

signals:
    void progress(int written);
    void done(const tarnwick::CollectionDescriptor& descriptor);
    void failed(const QString& code, const QString& detail);

protected:
    void run() override;

private:
    QString _path;
    QString _name;
    QString _base;
};

} // namespace tarnwick::puzzles
