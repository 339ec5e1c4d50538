#pragma once

#include "app/analysis_limits.h"
#include "app/assets.h"
#include "app/i18n.h"
#include "data/atomic_file.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace tarnwick {

inline constexpr int PROFILE_HISTORY_LIMIT = 20;
inline constexpr int PROFILE_PGN_LIMIT = 200; // characters kept of a recorded game

struct HistoryEntry {
    QString date; // local time, "yyyy-MM-dd HH:mm:ss"
    double accuracy = 0.0;
    QString pgn; // cut to PROFILE_PGN_LIMIT characters plus "..."
    // Names the game by its tags and moves, so that reviewing it again replaces this entry;
    // empty in entries written before it existed.
    QString game_key;
    bool operator==(const HistoryEntry&) const = default;
};

// The player's record. Every operation below changes it in place and rewrites profile.json.
struct Profile {
    QString username;
    QString language = LANGUAGE_ZH;
    QString theme = QStringLiteral("light");
    QString piece_set = DEFAULT_PIECE_SET;
    QString board_theme = DEFAULT_BOARD_THEME;
    QString sound_set = DEFAULT_SOUND_SET;
    bool hint_enabled = DEFAULT_HINT_ENABLED;
    // A reviewed game whose player is not known gives training positions from both sides.
    bool mistakes_both_sides = false;
    int eval_depth = DEFAULT_EVAL_DEPTH;
    int analysis_depth = DEFAULT_ANALYSIS_DEPTH;
    QString created_at;
    int total_games = 0;
    QList<HistoryEntry> history; // oldest first, at most PROFILE_HISTORY_LIMIT
    std::optional<double> latest_accuracy;
    // Fields written by another version, kept as they were read.
    nlohmann::ordered_json other_fields = nlohmann::ordered_json::object();
};

// The file's contents in the order a new profile writes them.
nlohmann::ordered_json profile_to_json(const Profile& profile);
// Reads and normalises one stored profile: defaults for missing preferences, the legacy
// `sound` and `eval_enabled` fields replaced or dropped, unknown depths reset.
Profile profile_from_json(const nlohmann::ordered_json& json);

// The stored profile, or absent when there is none or it cannot be read. A profile left in
// `legacy_dir` by an older version moves into the data directory on first load.
std::optional<Profile> load_profile(const QString& legacy_dir = {});

// Functions that write return the write error's text, or nothing on success. An unreadable
// profile.json is moved aside to "profile.json.corrupt-<time>" before it is replaced.
WriteResult save_profile(const Profile& profile);
Profile create_profile(const QString& username, const QString& language,
                       WriteResult* save_error = nullptr);

// Copies profile.json to "profile.json.replaced-<time>" beside it (owner-only) before a fresh
// profile is written over it; nothing to do without a file. The copy's error, if any.
WriteResult keep_replaced_profile();

WriteResult set_username(Profile& profile, const QString& username);
WriteResult set_language(Profile& profile, const QString& language);
WriteResult set_theme(Profile& profile, const QString& theme);
WriteResult set_piece_set(Profile& profile, const QString& piece_set);
WriteResult set_board_theme(Profile& profile, const QString& board_theme);
WriteResult set_sound_set(Profile& profile, const QString& name);
WriteResult set_hint_enabled(Profile& profile, bool enabled);
WriteResult set_eval_depth(Profile& profile, int depth);
WriteResult set_mistakes_both_sides(Profile& profile, bool both);
WriteResult set_analysis_depth(Profile& profile, int depth);
// Records a reviewed game. An entry with the same non-empty `game_key` is replaced (and the
// game not counted again) instead of a new one being added.
WriteResult update_profile(Profile& profile, double accuracy, const QString& pgn,
                           const QString& game_key = {});
WriteResult clear_history(Profile& profile);

std::optional<double> get_avg_accuracy(const Profile& profile);

} // namespace tarnwick
