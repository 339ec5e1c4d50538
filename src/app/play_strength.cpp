#include "app/play_strength.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

const PlayTimeControl& play_time_control(const QString& id) {
    for (const PlayTimeControl& control : PLAY_TIME_CONTROLS) {
        if (id == QLatin1String(control.id)) {
            return control;
        }
    }
    return PLAY_TIME_CONTROLS.front();
}

int clamp_play_rating(double rating) {
    if (std::isnan(rating)) {
        return PLAY_RATING_MIN;
    }
    const double clamped =
        std::clamp(std::trunc(rating), double(PLAY_RATING_MIN), double(PLAY_RATING_MAX));
    return static_cast<int>(clamped);
}

QString play_rating_tier(double rating) {
    const int value = clamp_play_rating(rating);
    const PlayRatingTier* best = &PLAY_RATING_TIERS.front();
    for (const PlayRatingTier& tier : PLAY_RATING_TIERS) {
        if (std::abs(tier.landmark - value) < std::abs(best->landmark - value)) {
            best = &tier;
        }
    }
    return best->id;
}

namespace {

// std::nearbyint under the default rounding mode sends halves to the even neighbour.
qint64 round_half_even(double value) {
    return static_cast<qint64>(std::nearbyint(value));
}

PlayEngineSettings weak_settings(int rating, int floor) {
    const double share = double(rating - PLAY_RATING_MIN) / std::max(1, floor - PLAY_RATING_MIN);
    const double low = double(PLAY_WEAK_NODES[0]);
    const double high = double(PLAY_WEAK_NODES[1]);
    PlayEngineSettings settings;
    settings.options.insert(QStringLiteral("Skill Level"),
                            static_cast<int>(round_half_even(share * 10)));
    settings.nodes = round_half_even(low * std::pow(high / low, share));
    return settings;
}

} // namespace

PlayEngineSettings play_engine_settings(double rating, std::optional<int> elo_floor,
                                        bool supports_elo, std::optional<int> elo_ceiling) {
    const int value = clamp_play_rating(rating);
    if (!supports_elo) {
        return weak_settings(value, PLAY_RATING_MAX);
    }
    const int floor =
        std::clamp(elo_floor.value_or(PLAY_ELO_FLOOR), PLAY_RATING_MIN, PLAY_RATING_MAX);
    if (value < floor) {
        return weak_settings(value, floor);
    }
    const double share = double(value - floor) / std::max(1, PLAY_RATING_MAX - floor);
    const double low = double(PLAY_STRONG_NODES[0]);
    const double high = double(PLAY_STRONG_NODES[1]);
    PlayEngineSettings settings;
    settings.options.insert(QStringLiteral("UCI_LimitStrength"), true);
    // An engine refuses a UCI_Elo above its maximum and then plays at its default strength,
    // so the top ratings ask for its strongest calibrated level instead (the node budget
    // still grows with the rating asked for).
    settings.options.insert(QStringLiteral("UCI_Elo"),
                            elo_ceiling ? std::min(value, std::max(*elo_ceiling, floor)) : value);
    settings.nodes = round_half_even(low + share * (high - low));
    return settings;
}

} // namespace tarnwick
