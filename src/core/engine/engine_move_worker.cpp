#include "core/engine/engine_move_worker.h"

#include "app/config.h"
#include "core/engine/uci_engine.h"
#include "data/engine_path.h"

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
    : Worker(parent), fen_(std::move(fen)), rating_(rating), language_(std::move(language)) {}

void EngineMoveWorker::work() {
    const std::unique_ptr<UciEngine> engine =
        open_stockfish(engine_path_ ? *engine_path_ : get_stockfish_path(language_));
    std::optional<QString> move;
    std::optional<QString> error;
    try {
        const auto [supports_elo, floor] = engine_elo_floor(*engine);
        const EngineOption* elo = engine->option("UCI_Elo");
        const std::optional<qint64> top = elo ? elo->max_value() : std::nullopt;
        const PlayEngineSettings settings = play_engine_settings(
            rating_, floor, supports_elo, top ? std::optional<int>(int(*top)) : std::nullopt);
        const auto text_of = [](const QVariant& value) {
            return value.typeId() == QMetaType::Bool ? QString(value.toBool() ? "true" : "false")
                                                     : value.toString();
        };
        // Limiting strength without an accepted UCI_Elo would leave the engine at its default
        // rating, so the rating goes first and the limiter only follows it.
        bool elo_accepted = false;
        if (settings.options.contains("UCI_Elo")) {
            elo_accepted = !engine->set_option("UCI_Elo", text_of(settings.options["UCI_Elo"]));
        }
        for (auto it = settings.options.cbegin(); it != settings.options.cend(); ++it) {
            if (it.key() == "UCI_Elo" || (it.key() == "UCI_LimitStrength" && !elo_accepted)) {
                continue;
            }
            engine->set_option(it.key(), text_of(it.value())); // a refusal is no reason to stop
        }
        move = engine->play(fen_, SearchLimit{std::nullopt, std::nullopt, settings.nodes});
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    engine->quit();
    if (error) {
        fail(Failure::text(*error));
    } else if (!move) {
        fail(Failure{QStringLiteral("play_no_move"), {}, {}});
    } else {
        emit move_ready(*move);
    }
}

} // namespace tarnwick::engine
