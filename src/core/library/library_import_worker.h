#pragma once

#include "core/library/library_import.h"
#include "core/worker.h"

#include <QString>

namespace tarnwick::library {

// Reads a PGN file into the library off the GUI thread, through its own connection.
// `failed` carries a library error's code (a catalogue key) or the file's read error.
class LibraryImportWorker : public Worker {
    Q_OBJECT
public:
    LibraryImportWorker(QString library_path, QString file, QString username,
                        QObject* parent = nullptr);

signals:
    void progress(int games_read);
    void done(const tarnwick::library::ImportReport& report);

protected:
    void work() override;

private:
    QString library_path_;
    QString file_;
    QString username_;
};

} // namespace tarnwick::library

Q_DECLARE_METATYPE(tarnwick::library::ImportReport)
