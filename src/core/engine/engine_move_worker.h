#pragma once

#include "core/worker.h"

#include <QString>
#include <optional>
#include <utility>

namespace tarnwick::engine {

class UciEngine;

// Whether the engine declares UCI_Elo, and its declared minimum when that is a number.
std::pair<bool, std::optional<int>> engine_elo_floor(const UciEngine& engine);

// Picks one engine move for Play mode at a target rating, with a fresh engine process.
// `failed` carries the engine's message as its detail, or the key "play_no_move".
class EngineMoveWorker : public Worker {
    Q_OBJECT
public:
    EngineMoveWorker(QString fen, int rating, QString language, QObject* parent = nullptr);

    void set_engine_path(const QString& path) { engine_path_ = path; }

signals:
    void move_ready(const QString& uci);

protected:
    void work() override;

private:
    QString fen_;
    int rating_;
    QString language_;
    std::optional<QString> engine_path_;
};

} // namespace tarnwick::engine
