#include "core/engine/engine_move_worker.h"

#include "app/play_strength.h"
#include "core/engine/uci_engine.h"
#include "data/engine_path.h"

#include <exception>
#include <memory>

namespace tarnwick::engine {

namespace {

// Sets the options that make the engine play at `rating`; returns the node budget.
qint64 set_up_for_rating(UciEngine& engine, int rating) {
    const auto [supports_elo, floor] = engine_elo_floor(engine);
    const EngineOption* elo = engine.option("UCI_Elo");
    const std::optional<qint64> top = elo ? elo->max_value() : std::nullopt;
    const PlayEngineSettings settings = play_engine_settings(
        rating, floor, supports_elo, top ? std::optional<int>(int(*top)) : std::nullopt);
    const auto text_of = [](const QVariant& value) {
        return value.typeId() == QMetaType::Bool ? QString(value.toBool() ? "true" : "false")
                                                 : value.toString();
    };
    // Limiting strength without an accepted UCI_Elo would leave the engine at its default
    // rating, so the rating goes first and the limiter only follows it.
    bool elo_accepted = false;
    if (settings.options.contains("UCI_Elo")) {
        elo_accepted = !engine.set_option("UCI_Elo", text_of(settings.options["UCI_Elo"]));
    }
    for (auto it = settings.options.cbegin(); it != settings.options.cend(); ++it) {
        if (it.key() == "UCI_Elo" || (it.key() == "UCI_LimitStrength" && !elo_accepted)) {
            continue;
        }
        engine.set_option(it.key(), text_of(it.value())); // a refusal is no reason to stop
    }
    return settings.nodes;
}

} // namespace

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
        wait();
    }
}

void EngineMoveWorker::set_position(const QString& fen) {
    {
        const std::lock_guard lock(mutex_);
        if (fen_) {
            return;
        }
        fen_ = fen;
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
    position_given_.wait(lock, [this] { return fen_.has_value() || stop_requested(); });
    return !stop_requested();
}

void EngineMoveWorker::work() {
    // Until the position arrives nothing may be emitted, so a start-up failure waits too.
    std::unique_ptr<UciEngine> engine;
    qint64 nodes = 0;
    std::optional<Failure> error;
    try {
        engine = open_stockfish(engine_path_ ? *engine_path_ : get_stockfish_path(language_));
        nodes = set_up_for_rating(*engine, rating_);
        engine->ping();
    } catch (const FailureError& e) {
        error = e.failure();
    } catch (const std::exception& e) {
        error = Failure::text(QString::fromUtf8(e.what()));
    }
    std::optional<QString> move;
    if (wait_for_position() && !error) {
        QString fen;
        {
            const std::lock_guard lock(mutex_);
            fen = *fen_;
        }
        try {
            move = engine->play(fen, SearchLimit{std::nullopt, std::nullopt, nodes});
        } catch (const std::exception& e) {
            error = Failure::text(QString::fromUtf8(e.what()));
        }
    }
    if (engine) {
        engine->quit();
    }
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
