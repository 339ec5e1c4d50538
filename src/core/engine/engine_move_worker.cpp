#include "core/engine/engine_move_worker.h"

#include "app/config.h"
#include "core/engine/uci_engine.h"
#include "data/engine_path.h"

#include <exception>
#include <memory>

namespace tarnwick::engine {

std::pair<bool, std::optional<int>> _engine_elo_floor(const UciEngine& engine) {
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
        const auto [supports_elo, floor] = _engine_elo_floor(*engine);
        const PlayEngineSettings settings = play_engine_settings(rating_, floor, supports_elo);
        for (auto it = settings.options.cbegin(); it != settings.options.cend(); ++it) {
            const QVariant& value = it.value();
            const QString text = value.typeId() == QMetaType::Bool
                                     ? QString(value.toBool() ? "true" : "false")
                                     : value.toString();
            engine->set_option(it.key(), text); // a refused option is no reason to stop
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
