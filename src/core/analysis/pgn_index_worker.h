#pragma once

#include "core/analysis/pgn_index.h"
#include "core/worker.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::analysis {

// Reads, decodes and indexes one PGN file off the GUI thread, reporting the games in
// batches as they are found. Failures: "pgn_file_too_large" (values `size` and `limit`, in MB)
// for a file over PGN_FILE_MAX_BYTES, "pgn_file_unreadable" (the system's reason as detail).
class PgnIndexWorker : public Worker {
    Q_OBJECT
public:
    PgnIndexWorker(QString path, QString language, QObject* parent = nullptr);
    // Indexes text already in memory (a paste of several games) instead of a file.
    static PgnIndexWorker* for_text(QString text, QString language, QObject* parent = nullptr);

signals:
    void progress(int percent);
    // The next games of the file, in order.
    void games_found(const QList<tarnwick::analysis::PgnIndexEntry>& games);
    // The whole file is indexed: `games` in all (0: the file holds no game).
    void done(int games);

protected:
    void work() override;

private:
    void index(const std::shared_ptr<const std::string>& text);

    std::optional<QString> text_;
    QString path_;
    QString language_;
};

} // namespace tarnwick::analysis
