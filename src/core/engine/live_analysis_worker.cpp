/*
 * Keeps an engine process open and searches the most recently requested position, one search at a
 * time. A request overwrites the single pending slot and raises the generation number under the
 * mutex; the worker thread takes the slot and compares that number during the search to notice
 * that it is outdated. Requests made in the meantime replace one another, so intermediate
 * positions are skipped. Results go out as signals bearing the request's token.
 */
#include "core/engine/live_analysis_worker.h"

#include "app/analysis_limits.h"
#include "chess/position.h"
#include "core/engine/uci_engine.h"
#include "data/engine_path.h"

#include <QElapsedTimer>
#include <algorithm>
#include <exception>
#include <map>
#include <memory>

namespace tarnwick::engine {

LiveAnalysisWorker::LiveAnalysisWorker(QString language, QObject* parent)
    : Worker(parent), language_(std::move(language)) {
    qRegisterMetaType<tarnwick::engine::LiveEvaluation>();
}

LiveAnalysisWorker::~LiveAnalysisWorker() {
    // Here, not in the base: the base's destructor can no longer reach wake().
    stop();
    // The thread still uses the mutex and the wait condition, so it must finish before the members
    // go.
    wait();
}

void LiveAnalysisWorker::request(const QString& fen, int depth, qint64 token, int lines) {
    QMutexLocker lock(&mutex_);
    pending_ = Request{fen, depth, token, std::max(1, lines)};
    // Raised under the same lock that fills the slot; this is what makes a search under way fail
    // its next is_current() test.
    ++generation_;
    wake_.wakeAll();
}

void LiveAnalysisWorker::wake() {
    // Without the lock, the wake-up could fall between the waiter's look at the stop flag and its
    // wait, and be lost.
    QMutexLocker lock(&mutex_);
    wake_.wakeAll();
}

bool LiveAnalysisWorker::is_current(quint64 generation) {
    QMutexLocker lock(&mutex_);
    return !stop_requested() && generation_ == generation;
}

void LiveAnalysisWorker::work() {
    std::unique_ptr<UciEngine> engine =
        open_stockfish(engine_path_ ? *engine_path_ : get_stockfish_path(language_));
    engine_pid_ = engine->process_id();
    for (;;) {
        Request next;
        quint64 generation = 0;
        {
            QMutexLocker lock(&mutex_);
            // A loop, because a wake-up may be spurious or mean a stop rather than a request.
            while (!stop_requested() && !pending_) {
                wake_.wait(&mutex_);
            }
            if (stop_requested()) {
                break;
            }
            next = *pending_;
            pending_.reset();
            // Must be read together with the slot. Read after unlocking, it could already belong
            // to a newer request, and the outdated search would pass as current.
            generation = generation_;
        }
        try {
            search(*engine, next, generation);
        } catch (const std::exception& error) {
            fail(Failure::text(QString::fromUtf8(error.what())));
            // After an error that leaves the engine alive, the same process serves the next
            // request.
            if (engine->state() == UciEngine::State::dead) {
                // The next request gets a fresh engine rather than a dead one.
                try {
                    engine = open_stockfish(engine_path_ ? *engine_path_
                                                         : get_stockfish_path(language_));
                    engine_pid_ = engine->process_id();
                } catch (const std::exception& restart) {
                    engine_pid_ = 0;
                    fail(Failure::text(QString::fromUtf8(restart.what())));
                    // With no engine left to serve requests, the thread ends.
                    return;
                }
            }
        }
    }
    engine->quit();
    engine_pid_ = 0;
}

void LiveAnalysisWorker::search(UciEngine& engine, const Request& request, quint64 generation) {
    const auto position = chess::Position::from_fen(request.fen.toStdString());
    // The engine may crash on an impossible position, so such a request is dropped unsearched.
    if (!position || !position->is_valid()) {
        return;
    }
    const QString fen = QString::fromStdString(position->fen());
    std::map<int, InfoReport> latest;
    QElapsedTimer since_emit;
    bool emitted = false;

    const auto on_report = [&](const InfoReport& report) {
        if (!is_current(generation)) {
            return false;
        }
        // A report without a line number or score has no place in the list; it is passed over and
        // the search goes on.
        if (!report.multipv || !report.score) {
            return true;
        }
        // Holds the newest report of each line, so an emission shows all lines known so far, even
        // when their depths differ.
        latest[*report.multipv] = report;
        const int depth = report.depth.value_or(0);
        // Limits how often the display is updated. The first report and those at the requested
        // depth go out at once; with depth 20 asked, one at depth 12 inside the interval is only
        // stored. `emitted` is tested first because the timer has not been started before the
        // first emission.
        if (depth < request.depth && emitted && since_emit.elapsed() < EVAL_EMIT_INTERVAL.count()) {
            return true;
        }
        emit evaluated(LiveEvaluation{request.token, depth, read_lines(latest)});
        since_emit.start();
        emitted = true;
        return true;
    };
    engine.search(fen, SearchLimit{request.depth, std::nullopt, std::nullopt}, request.lines,
                  on_report, {}, [&] { return is_current(generation); });
}

} // namespace tarnwick::engine

#include "moc_live_analysis_worker.cpp"
