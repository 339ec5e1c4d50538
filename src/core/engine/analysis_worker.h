#pragma once

#include "chess/game.h"
#include "core/engine/analysis_result.h"
#include "core/worker.h"

#include <QList>
#include <QString>
#include <optional>

namespace tarnwick::engine {

// Runs one full-game analysis off the GUI thread, over as many engines as the
// "analysis_engines" setting asks (0: one per core). Stop it with stop(): the searches under
// way are broken off at once and `done` reports the plies done so far. `failed` carries the
// analyzer's message as its detail.
class AnalysisWorker : public Worker {
    Q_OBJECT
public:
    AnalysisWorker(chess::Game game, QString language, std::optional<int> depth = std::nullopt,
                   QObject* parent = nullptr);

    // For tests and tools: analyse with this engine and book instead of looking them up.
    void set_engine_path(const QString& path) { engine_path_ = path; }
    void set_book_path(const QString& path) { book_path_ = path; }
    void set_engine_count(int engines) { engines_ = engines; }

signals:
    void progress(int percent);
    // Before `progress`, once a search is done: the seconds the rest should take.
    void time_left(int seconds);
    void move_done(int index, int total, const QString& san, const QString& fen_after);
    void done(const QList<tarnwick::engine::AnalysisResult>& results, double accuracy);

protected:
    void work() override;

private:
    chess::Game game_;
    QString language_;
    std::optional<int> depth_;
    std::optional<QString> engine_path_;
    std::optional<QString> book_path_;
    std::optional<int> engines_;
};

} // namespace tarnwick::engine
