#include "core/engine/play_move.h"

#include "app/play_strength.h"
#include "core/engine/engine_move_worker.h"
#include "core/engine/uci_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tarnwick::engine {

namespace {

constexpr int MATE_CP = 100000;
// Beyond this a loss counts the same: a lapse may hang a queen or walk into a mate alike.
constexpr int LOSS_CAP = 1500;

int mover_cp(const UciScore& score) {
    if (score.mate) {
        const int mate = *score.mate;
        return mate > 0 ? MATE_CP - mate : -MATE_CP - mate;
    }
    return score.cp.value_or(0);
}

QString option_text(const QVariant& value) {
    return value.typeId() == QMetaType::Bool ? QString(value.toBool() ? "true" : "false")
                                             : value.toString();
}

// The engine's own share of a clock, kept well clear of the flag: what the process start,
// the pipe and the player's clock ticks cost is not seen by the engine.
constexpr qint64 MOVE_OVERHEAD_MS = 150;

void set_move_overhead(UciEngine& engine) {
    if (engine.option("Move Overhead")) {
        engine.set_option("Move Overhead", QString::number(MOVE_OVERHEAD_MS));
    }
}

// A small search in a timed game still must not outlast the clock.
std::optional<std::chrono::milliseconds> clock_cap(const std::optional<PlayClock>& clock,
                                                   bool white) {
    if (!clock) {
        return std::nullopt;
    }
    const qint64 left = white ? clock->white_ms : clock->black_ms;
    const qint64 increment = white ? clock->white_increment_ms : clock->black_increment_ms;
    return std::chrono::milliseconds(
        std::max<qint64>(20, std::min(left / 20 + increment / 2, left - MOVE_OVERHEAD_MS)));
}

bool white_to_move(const QString& fen) {
    const QStringList fields = fen.simplified().split(' ');
    return fields.size() < 2 || fields[1] != "b";
}

} // namespace

HumanStyle human_style(int rating, int floor) {
    const int top = std::max(PLAY_RATING_MIN + 1, floor);
    const double share = std::clamp(double(clamp_play_rating(rating) - PLAY_RATING_MIN) /
                                        double(top - PLAY_RATING_MIN),
                                    0.0, 1.0);
    // Strength grows much faster near the top of these settings than near the bottom, so the
    // rating is spread over them unevenly. Fitted by matches between neighbouring levels and
    // against the engine's own floor (bench/calibrate_levels.sh).
    constexpr std::array<std::pair<double, double>, 5> KNOTS{
        {{0.0, 0.12}, {0.24, 0.33}, {0.56, 0.64}, {0.88, 0.91}, {1.0, 1.04}}};
    double effort = KNOTS.back().second;
    for (std::size_t i = 1; i < KNOTS.size(); ++i) {
        if (share <= KNOTS[i].first) {
            const auto [x0, y0] = KNOTS[i - 1];
            const auto [x1, y1] = KNOTS[i];
            effort = y0 + (share - x0) / (x1 - x0) * (y1 - y0);
            break;
        }
    }
    HumanStyle style;
    style.lines = int(std::lround(14 - 6 * effort));
    // Never so few nodes that the lower lines go unsearched: with fewer candidates a weak
    // level would play the best move more often, not less.
    style.nodes = qint64(std::llround(1000 * std::pow(6.0, effort)));
    style.lapse = 0.95 - 0.5 * effort;
    style.temperature = 900 * std::pow(0.22, effort);
    return style;
}

std::vector<double> human_move_chances(const std::vector<MoveCandidate>& candidates,
                                       const HumanStyle& style) {
    const std::size_t count = std::min(candidates.size(), std::size_t(std::max(1, style.lines)));
    std::vector<double> chances(count, 0.0);
    if (count == 0) {
        return chances;
    }
    if (count == 1) {
        chances[0] = 1.0;
        return chances;
    }
    const int best = candidates.front().cp;
    double total = 0.0;
    for (std::size_t i = 1; i < count; ++i) {
        const int loss = std::clamp(best - candidates[i].cp, 0, LOSS_CAP);
        chances[i] = std::exp(-double(loss) / std::max(1.0, style.temperature));
        total += chances[i];
    }
    const double lapse = std::clamp(style.lapse, 0.0, 1.0);
    chances[0] = 1.0 - lapse;
    for (std::size_t i = 1; i < count; ++i) {
        chances[i] = total > 0 ? lapse * chances[i] / total : 0.0;
    }
    return chances;
}

int choose_human_move(const std::vector<MoveCandidate>& candidates, const HumanStyle& style,
                      std::mt19937_64& random) {
    const std::vector<double> chances = human_move_chances(candidates, style);
    if (chances.empty()) {
        return -1;
    }
    // Drawn by hand: std::discrete_distribution's sequence differs between libraries, and a
    // seed must pick the same moves everywhere.
    const double draw = double(random() >> 11) * 0x1.0p-53;
    double sum = 0.0;
    for (std::size_t i = 0; i < chances.size(); ++i) {
        sum += chances[i];
        if (draw < sum) {
            return int(i);
        }
    }
    return 0;
}

std::vector<MoveCandidate> candidates_of(const SearchResult& result) {
    std::vector<MoveCandidate> candidates;
    for (const auto& [number, report] : result.lines) {
        if (report.pv.isEmpty() || !report.score) {
            continue;
        }
        candidates.push_back({report.pv.front(), mover_cp(*report.score)});
    }
    // Lines of a stopped search may come out of order; the chooser needs the best first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MoveCandidate& a, const MoveCandidate& b) { return a.cp > b.cp; });
    return candidates;
}

PlayPlan prepare_play(UciEngine& engine, int rating) {
    const auto [supports_elo, declared_floor] = engine_elo_floor(engine);
    const int floor =
        std::clamp(declared_floor.value_or(PLAY_ELO_FLOOR), PLAY_RATING_MIN, PLAY_RATING_MAX);
    const int level = clamp_play_rating(rating);
    set_move_overhead(engine);
    PlayPlan plan;
    if (level < floor) {
        if (engine.option("UCI_LimitStrength")) {
            engine.set_option("UCI_LimitStrength", "false");
        }
        if (const EngineOption* skill = engine.option("Skill Level")) {
            if (const auto top = skill->max_value()) {
                engine.set_option("Skill Level", QString::number(*top));
            }
        }
        plan.human = human_style(level, floor);
        plan.nodes = plan.human->nodes;
        return plan;
    }
    const EngineOption* elo = engine.option("UCI_Elo");
    const std::optional<qint64> ceiling = elo ? elo->max_value() : std::nullopt;
    // An engine without a limiter plays the upper range at full strength on a growing budget.
    const PlayEngineSettings settings = play_engine_settings(
        level, floor, true, ceiling ? std::optional<int>(int(*ceiling)) : std::nullopt);
    plan.nodes = settings.nodes;
    if (!supports_elo) {
        return plan;
    }
    // Limiting strength without an accepted UCI_Elo would leave the engine at its default
    // rating, so the rating goes first and the limiter only follows it.
    bool elo_accepted = false;
    if (settings.options.contains("UCI_Elo")) {
        elo_accepted = !engine.set_option("UCI_Elo", option_text(settings.options["UCI_Elo"]));
    }
    for (auto it = settings.options.cbegin(); it != settings.options.cend(); ++it) {
        if (it.key() == "UCI_Elo" || (it.key() == "UCI_LimitStrength" && !elo_accepted)) {
            continue;
        }
        engine.set_option(it.key(), option_text(it.value())); // a refusal is no reason to stop
    }
    return plan;
}

std::optional<QString> play_planned_move(UciEngine& engine, const PlayPlan& plan,
                                         const QString& fen, const std::optional<PlayClock>& clock,
                                         std::mt19937_64& random) {
    SearchLimit limit;
    limit.nodes = plan.nodes;
    if (!plan.human) {
        limit.clock = clock;
        return engine.search(fen, limit, 1).best_move;
    }
    limit.movetime = clock_cap(clock, white_to_move(fen));
    const SearchResult result = engine.search(fen, limit, plan.human->lines);
    const std::vector<MoveCandidate> candidates = candidates_of(result);
    const int chosen = choose_human_move(candidates, *plan.human, random);
    if (chosen < 0) {
        return result.best_move;
    }
    return candidates[std::size_t(chosen)].uci;
}

std::optional<QString> play_move_at_rating(UciEngine& engine, const QString& fen, int rating,
                                           const std::optional<PlayClock>& clock,
                                           std::mt19937_64& random) {
    return play_planned_move(engine, prepare_play(engine, rating), fen, clock, random);
}

} // namespace tarnwick::engine
