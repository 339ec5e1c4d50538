/*
 * Starts an engine, prepares it for the rating, waits for a position and then has one move chosen
 * for it. One mutex and condition variable guard the position and clock, so these may arrive
 * before, during or after the engine's start-up. The engine is shut down before the outcome is
 * reported, and a stopped run reports nothing.
 */
#include "core/engine/engine_move_worker.h"

#include "core/engine/play_move.h"
#include "core/engine/uci_engine.h"
#include "data/engine_path.h"

#include <QRandomGenerator>
#include <exception>
#include <memory>

namespace tarnwick::engine {

std::pair<bool, std::optional<int>> engine_elo_floor(const UciEngine& engine) {
    const EngineOption* elo = engine.option("UCI_Elo");
    if (!elo) {
        return {false, std::nullopt};
    }
    const std::optional<qint64> minimum = elo->min_value();
    return {true, minimum ? std::optional<int>(int(*minimum)) : std::nullopt};
}

EngineMoveWorker::EngineMoveWorker(QString fen, int rating, QString language, QObject* parent)
    : Worker(parent), rating_(rating), language_(std::move(language)), fen_(std::move(fen)) {}

EngineMoveWorker::EngineMoveWorker(int rating, QString language, QObject* parent)
    : Worker(parent), rating_(rating), language_(std::move(language)) {}

EngineMoveWorker::~EngineMoveWorker() {
    if (isRunning()) {
        stop();
        // The thread uses the mutex, the condition variable and the other members, so it must have
        // ended before they are destroyed.
        wait();
    }
}

void EngineMoveWorker::set_position(const QString& fen, std::optional<GoClock> clock) {
    {
        const std::lock_guard lock(mutex_);
        // A position given to the constructor counts as the first, so a later call changes neither
        // it nor the clock.
        if (fen_) {
            return;
        }
        fen_ = fen;
        clock_ = clock;
    }
    position_given_.notify_all();
}

bool EngineMoveWorker::awaiting_position() const {
    const std::lock_guard lock(mutex_);
    return !fen_;
}

void EngineMoveWorker::wake() {
    // Taking the lock orders the stop flag before the waiter's next look at it.
    { const std::lock_guard lock(mutex_); }
    position_given_.notify_all();
}

bool EngineMoveWorker::wait_for_position() {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping and after each wake-up, so a position that came
    // during start-up is not missed and a spurious wake-up does no harm.
    position_given_.wait(lock, [this] { return fen_.has_value() || stop_requested(); });
    return !stop_requested();
}

void EngineMoveWorker::work() {
    // Until the position arrives nothing may be emitted, so a start-up failure waits too.
    std::unique_ptr<UciEngine> engine;
    PlayPlan plan;
    std::optional<Failure> error;
    try {
        engine = open_stockfish(engine_path_ ? *engine_path_ : get_stockfish_path(language_));
        plan = prepare_play(*engine, rating_);
        engine->ping();
    } catch (const FailureError& e) {
        // Keeps the failure as thrown, while other exceptions are reduced to their text.
        error = e.failure();
    } catch (const std::exception& e) {
        error = Failure::text(QString::fromUtf8(e.what()));
    }
    std::optional<QString> move;
    // The wait must stand first: with the operands swapped, a start-up error would skip it and be
    // emitted before the position is given.
    if (wait_for_position() && !error) {
        QString fen;
        std::optional<GoClock> clock;
        {
            // Copied under the lock, so the choice of a move runs without holding it.
            const std::lock_guard lock(mutex_);
            fen = *fen_;
            clock = clock_;
        }
        std::mt19937_64 random(seed_ ? *seed_ : QRandomGenerator::global()->generate64());
        try {
            move = play_planned_move(*engine, plan, fen, clock, random);
        } catch (const std::exception& e) {
            error = Failure::text(QString::fromUtf8(e.what()));
        }
    }
    if (engine) {
        engine->quit();
    }
    // A stop may also have come while the move was being chosen; that move or error is then
    // dropped.
    if (stop_requested()) {
        return;
    }
    if (error) {
        fail(*error);
    } else if (!move) {
        fail(Failure{QStringLiteral("play_no_move"), {}, {}});
    } else {
        emit move_ready(*move);
    }
}

} // namespace tarnwick::engine

#include "moc_engine_move_worker.cpp"
