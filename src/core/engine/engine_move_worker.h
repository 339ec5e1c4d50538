#pragma once

#include "core/engine/uci_protocol.h"
#include "core/worker.h"

#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace tarnwick::engine {

class UciEngine;

// Whether the engine declares UCI_Elo, and its declared minimum when that is a number.
std::pair<bool, std::optional<int>> engine_elo_floor(const UciEngine& engine);

// Picks one engine move for Play mode at a target rating, with a fresh engine process.
// `failed` carries the engine's message as its detail, or the key "play_no_move".
//
// Made without a position, the worker starts and sets up its engine at once and then waits
// for set_position(): started while the player thinks, the engine's start-up (about half a
// second) is no longer part of the reply. Nothing is emitted before the position is given,
// so signals connected any time before set_position() miss nothing.
class EngineMoveWorker : public Worker {
    Q_OBJECT
public:
    EngineMoveWorker(QString fen, int rating, QString language, QObject* parent = nullptr);
    EngineMoveWorker(int rating, QString language, QObject* parent = nullptr);
    // The base's destructor could no longer wake a worker waiting for its position.
    ~EngineMoveWorker() override;

    void set_engine_path(const QString& path) { engine_path_ = path; }
    // Makes the choice among the weak levels' candidate moves repeatable.
    void set_seed(quint64 seed) { seed_ = seed; }
    int rating() const { return rating_; }
    const QString& language() const { return language_; }

    // Gives the waiting worker its position, and in a timed game both clocks so the engine
    // spends its own time; only the first call counts. Any thread.
    void set_position(const QString& fen, std::optional<GoClock> clock = std::nullopt);
    // Whether the worker was made without a position and has not been given one yet.
    bool awaiting_position() const;

signals:
    void move_ready(const QString& uci);

protected:
    void work() override;
    void wake() override;

private:
    // Blocks until the position is known; false when stopped first.
    bool wait_for_position();

    int rating_;
    QString language_;
    std::optional<QString> engine_path_;
    std::optional<quint64> seed_;

    mutable std::mutex mutex_;
    std::condition_variable position_given_;
    std::optional<QString> fen_;
    std::optional<GoClock> clock_;
};

} // namespace tarnwick::engine
