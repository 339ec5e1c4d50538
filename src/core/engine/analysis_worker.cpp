/*
 * Runs a whole-game analysis on the worker's thread and turns the analyzer's callbacks into
 * signals. Overrides and settings are settled first, then one blocking call goes through the game
 * while its callbacks emit progress and check for a stop. Its outcome ends the run as either a
 * failure or `done`.
 */
#include "core/engine/analysis_worker.h"

#include "core/engine/engine_budget.h"
#include "core/engine/stockfish_analyzer.h"
#include "data/settings.h"

namespace tarnwick::engine {

AnalysisWorker::AnalysisWorker(chess::Game game, QString language, std::optional<int> depth,
                               QObject* parent)
    : Worker(parent), game_(std::move(game)), language_(std::move(language)), depth_(depth) {
    // A queued connection can carry the list in `done` to another thread only if its type is
    // registered.
    qRegisterMetaType<QList<tarnwick::engine::AnalysisResult>>();
}

void AnalysisWorker::work() {
    const std::optional<double> depth = depth_ ? std::optional<double>(*depth_) : std::nullopt;
    const int engines = analysis_engine_count(engines_ ? *engines_ : get_analysis_engines(),
                                              QThread::idealThreadCount());
    StockfishAnalyzer analyzer(engine_path_, analysis_limit(depth), book_path_, engines);
    const GameAnalysis outcome = analyzer.analyze(
        game_, language_,
        [this](int percent, std::optional<int> seconds_left) {
            if (seconds_left) {
                emit time_left(*seconds_left);
            }
            emit progress(percent);
        },
        [this](int index, int total, const QString& san, const QString& fen_after,
               const AnalysisResult&) { emit move_done(index, total, san, fen_after); },
        [this] { return stop_requested(); });
    if (outcome.error) {
        fail(Failure::text(*outcome.error));
        return;
    }
    // Absent results or accuracy become an empty list and 0.0, so a run without an error still
    // ends in `done`.
    emit done(outcome.results.value_or(QList<AnalysisResult>{}), outcome.accuracy.value_or(0.0));
}

} // namespace tarnwick::engine

#include "moc_analysis_worker.cpp"
