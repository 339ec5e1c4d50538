#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>
#include <array>
#include <optional>

namespace tarnwick {

inline constexpr int PLAY_RATING_MIN = 100;
inline constexpr int PLAY_RATING_MAX = 3000;
inline constexpr int PLAY_RATING_DEFAULT = 1500;
inline constexpr int PLAY_RATING_STEP = 50;
inline constexpr int PLAY_ELO_FLOOR = 1320;
inline constexpr std::array<qint64, 2> PLAY_WEAK_NODES{16, 32768};
inline constexpr std::array<qint64, 2> PLAY_STRONG_NODES{32768, 1000000};

struct PlayRatingTier {
    const char* id;
    int landmark;
};

// In menu order; the caption of a tier is the message "play_level_" + id.
inline constexpr std::array<PlayRatingTier, 5> PLAY_RATING_TIERS{{
    {"beginner", 600},
    {"easy", 1000},
    {"medium", 1500},
    {"hard", 2100},
    {"master", 2800},
}};

struct PlayTimeControl {
    const char* id;
    std::optional<int> base; // seconds; absent when the game is untimed
    int increment;           // seconds
};

// In menu order; the caption is the message "play_time_" + id.
inline constexpr std::array<PlayTimeControl, 10> PLAY_TIME_CONTROLS{{
    {"unlimited", std::nullopt, 0},
    {"bullet_1_0", 60, 0},
    {"blitz_3_0", 180, 0},
    {"blitz_3_2", 180, 2},
    {"blitz_5_0", 300, 0},
    {"blitz_5_3", 300, 3},
    {"rapid_10_0", 600, 0},
    {"rapid_10_5", 600, 5},
    {"rapid_15_10", 900, 10},
    {"classical_30_0", 1800, 0},
}};
inline constexpr const char* DEFAULT_PLAY_TIME = "unlimited";

// The row with this id; an unknown id means the first row.
const PlayTimeControl& play_time_control(const QString& id);

// Whole number (cut towards zero) clamped into PLAY_RATING_MIN..PLAY_RATING_MAX.
int clamp_play_rating(double rating);
// The tier whose landmark is nearest the clamped rating; ties go to the earlier tier.
QString play_rating_tier(double rating);

struct PlayEngineSettings {
    QVariantMap options; // UCI option name -> value (bool or int), sent before the search
    qint64 nodes;        // node budget of the move search
};

// How to make the engine play at `rating`. `elo_floor` and `elo_ceiling` are the lowest and
// highest UCI_Elo the engine accepts (absent when it did not say); `supports_elo` whether it
// has UCI_Elo at all.
PlayEngineSettings play_engine_settings(double rating, std::optional<int> elo_floor,
                                        bool supports_elo,
                                        std::optional<int> elo_ceiling = std::nullopt);

} // namespace tarnwick
