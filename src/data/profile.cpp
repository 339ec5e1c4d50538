/*
 * Keeps the player's record in memory as a Profile and on disk as one JSON file. Loading parses
 * the file, normalises it field by field and carries unknown keys along; saving turns the whole
 * record back into JSON and replaces the file atomically. A setter changes the Profile it is given
 * first and saves second, so memory keeps the new value even when the write fails and the error is
 * returned.
 */
#include "data/profile.h"

#include "app/resources.h"
#include "data/atomic_file.h"
#include "data/corrupt_file.h"
#include "data/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

using Json = nlohmann::ordered_json;

// Keys that profile_from_json reads into members; a key in neither list lands in other_fields and
// is written back as it was. A key missing here can come back from the dead: an unlisted
// mistakes_both_sides would stay true in other_fields and be saved again after the player had
// turned it off.
const char* const KNOWN_FIELDS[] = {
    "username",    "language",     "theme",           "piece_set",           "board_theme",
    "sound_set",   "hint_enabled", "eval_depth",      "analysis_depth",      "created_at",
    "total_games", "history",      "latest_accuracy", "mistakes_both_sides",
};
// Fields of older versions that normalisation consumes.
const char* const LEGACY_FIELDS[] = {"sound", "eval_enabled"};

QString now_text() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A value of the wrong type counts as missing, so one bad field never rejects the whole profile.
QString text_or(const Json& json, const char* key, const QString& fallback) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : fallback;
}

// Integers and fractions both pass; strings, booleans and null give nothing.
std::optional<double> number(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

template <std::size_t N>
bool is_choice(const QString& value, const std::array<const char*, N>& set) {
    return std::any_of(set.begin(), set.end(), [&](const char* c) { return value == c; });
}

// A fractional depth such as 12.5 falls back instead of being truncated, and a whole one must be
// among the options offered.
template <std::size_t N>
int depth_or_default(std::optional<double> depth, const std::array<int, N>& options, int fallback) {
    if (!depth || std::floor(*depth) != *depth) {
        return fallback;
    }
    const int value = static_cast<int>(*depth);
    return std::find(options.begin(), options.end(), value) != options.end() ? value : fallback;
}

// Python-style character count: code points, not UTF-16 units.
QString cut_pgn(const QString& pgn) {
    // Counting code points keeps a surrogate pair from being split at the cut. A text of 200
    // characters is returned unchanged; one of 201 becomes its first 200 plus the dots, 203 in
    // all.
    const QList<uint> points = pgn.toUcs4();
    if (points.size() <= PROFILE_PGN_LIMIT) {
        return pgn;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                             PROFILE_PGN_LIMIT) +
           QStringLiteral("...");
}

std::optional<Json> read_json(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray content = file.readAll();
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // is no object and so fails the test below.
    Json json =
        Json::parse(content.constData(), content.constData() + content.size(), nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    return json;
}

WriteResult saved(const Profile& profile) {
    return save_profile(profile);
}

} // namespace

Json profile_to_json(const Profile& profile) {
    Json json = Json::object();
    json["username"] = profile.username.toStdString();
    json["language"] = profile.language.toStdString();
    json["theme"] = profile.theme.toStdString();
    json["piece_set"] = profile.piece_set.toStdString();
    json["board_theme"] = profile.board_theme.toStdString();
    json["sound_set"] = profile.sound_set.toStdString();
    json["hint_enabled"] = profile.hint_enabled;
    json["eval_depth"] = profile.eval_depth;
    json["analysis_depth"] = profile.analysis_depth;
    json["created_at"] = profile.created_at.toStdString();
    json["total_games"] = profile.total_games;
    Json history = Json::array();
    for (const HistoryEntry& entry : profile.history) {
        Json item = {{"date", entry.date.toStdString()},
                     {"accuracy", entry.accuracy},
                     {"pgn", entry.pgn.toStdString()}};
        // Left out when empty, so an entry that was read without a key is written without one.
        if (!entry.game_key.isEmpty()) {
            item["game_key"] = entry.game_key.toStdString();
        }
        history.push_back(std::move(item));
    }
    json["history"] = std::move(history);
    json["latest_accuracy"] =
        profile.latest_accuracy ? Json(*profile.latest_accuracy) : Json(nullptr);
    // Written only once chosen, so that profiles without it keep their familiar shape.
    if (profile.mistakes_both_sides) {
        json["mistakes_both_sides"] = true;
    }
    // Runs last and only fills gaps, so a carried-over field can never overwrite a value set from
    // a member above.
    for (const auto& [key, value] : profile.other_fields.items()) {
        if (!json.contains(key)) {
            json[key] = value;
        }
    }
    return json;
}

Profile profile_from_json(const Json& json) {
    Profile profile;
    profile.username = text_or(json, "username", QString());
    profile.language = text_or(json, "language", profile.language);
    profile.theme = text_or(json, "theme", profile.theme);
    profile.piece_set = text_or(json, "piece_set", profile.piece_set);
    profile.board_theme = text_or(json, "board_theme", profile.board_theme);

    // A stored sound_set wins over the older boolean. Without it, only an explicit false in
    // "sound" means off; a missing or non-boolean "sound" gives the default set.
    if (json.contains("sound_set")) {
        profile.sound_set = text_or(json, "sound_set", QString());
    } else {
        const auto sound = json.find("sound");
        const bool off = sound != json.end() && sound->is_boolean() && !sound->get<bool>();
        profile.sound_set = off ? QString(SOUND_OFF) : QString(DEFAULT_SOUND_SET);
    }
    if (!is_choice(profile.sound_set, SOUND_CHOICES)) {
        profile.sound_set = DEFAULT_SOUND_SET;
    }

    // Numbers are accepted too: 0 is off and other numbers are on. Another type leaves the
    // default.
    const auto hint = json.find("hint_enabled");
    if (hint != json.end() && hint->is_boolean()) {
        profile.hint_enabled = hint->get<bool>();
    } else if (hint != json.end() && hint->is_number()) {
        profile.hint_enabled = hint->get<double>() != 0;
    }
    profile.eval_depth =
        depth_or_default(number(json, "eval_depth"), EVAL_DEPTH_OPTIONS, DEFAULT_EVAL_DEPTH);
    const auto both = json.find("mistakes_both_sides");
    profile.mistakes_both_sides = both != json.end() && both->is_boolean() && both->get<bool>();
    profile.analysis_depth = depth_or_default(number(json, "analysis_depth"),
                                              ANALYSIS_DEPTH_OPTIONS, DEFAULT_ANALYSIS_DEPTH);

    profile.created_at = text_or(json, "created_at", QString());
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. Both -1 and 2e9 therefore give 0.
    const double games = number(json, "total_games").value_or(0);
    profile.total_games = games >= 0 && games <= 1e9 ? static_cast<int>(games) : 0;
    const auto history = json.find("history");
    if (history != json.end() && history->is_array()) {
        for (const Json& item : *history) {
            // An entry without a numeric accuracy is dropped, since the average needs one from
            // each entry; a missing date, text or key only becomes empty.
            if (!item.is_object() || !number(item, "accuracy")) {
                continue;
            }
            profile.history.append({text_or(item, "date", QString()), *number(item, "accuracy"),
                                    text_or(item, "pgn", QString()),
                                    text_or(item, "game_key", QString())});
        }
    }
    profile.latest_accuracy = number(json, "latest_accuracy");

    // Legacy keys are skipped together with the known ones, so they vanish from the file at the
    // next save.
    for (const auto& [key, value] : json.items()) {
        const bool known = std::any_of(std::begin(KNOWN_FIELDS), std::end(KNOWN_FIELDS),
                                       [&](const char* k) { return key == k; }) ||
                           std::any_of(std::begin(LEGACY_FIELDS), std::end(LEGACY_FIELDS),
                                       [&](const char* k) { return key == k; });
        if (!known) {
            profile.other_fields[key] = value;
        }
    }
    return profile;
}

// Once a file exists in the data directory it alone decides: when it cannot be read the answer is
// absent, and the legacy folder is not consulted.
std::optional<Profile> load_profile(const QString& legacy_dir) {
    const QString path = profile_file();
    if (QFile::exists(path)) {
        const auto json = read_json(path);
        return json ? std::optional<Profile>(profile_from_json(*json)) : std::nullopt;
    }
    const QString folder = legacy_dir.isEmpty() ? base_dir() : legacy_dir;
    const QString legacy = QDir(folder).filePath(PROFILE_FILE_NAME);
    // The folder is tested as well because an empty one would make the path relative, and a
    // profile.json in the working directory would be taken for the legacy copy.
    if (folder.isEmpty() || !QFile::exists(legacy)) {
        return std::nullopt;
    }
    const auto json = read_json(legacy);
    if (!json) {
        return std::nullopt;
    }
    Profile profile = profile_from_json(*json);
    // The legacy copy goes only once the new one is safely written.
    if (!save_profile(profile)) {
        // save_profile answers with an error or nothing, so this branch is the successful one.
        // After a failed save the legacy file stays and the move is tried again at the next load.
        QFile::remove(legacy);
    }
    return profile;
}

WriteResult save_profile(const Profile& profile) {
    // The result is not needed here: if the folder is missing, the write below fails and its error
    // is returned.
    ensure_data_dir();
    const QString path = profile_file();
    // Parses the existing file before replacing it. If an unreadable one cannot be moved aside,
    // the save stops here, so its contents are not overwritten.
    if (QFile::exists(path) && !read_json(path)) {
        if (auto error = move_aside_corrupt(path)) {
            return WriteError::other(*error);
        }
    }
    const std::string text =
        profile_to_json(profile).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return write_file_atomically(path, QByteArray::fromStdString(text + "\n"),
                                 FileAccess::owner_only);
}

// The profile is returned even when saving failed; the caller hears of it only by passing
// `save_error`, which is also set, to empty, on success.
Profile create_profile(const QString& username, const QString& language, WriteResult* save_error) {
    Profile profile;
    profile.username = username;
    profile.language = language;
    profile.created_at = now_text();
    const auto error = save_profile(profile);
    if (save_error) {
        *save_error = error;
    }
    return profile;
}

// Copies and does not rename, so profile.json stays in place until the new profile is written over
// it.
WriteResult keep_replaced_profile() {
    const QString path = profile_file();
    if (!QFile::exists(path)) {
        return std::nullopt;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".replaced-") + stamp;
    // A second replacement within the same second keeps the first copy.
    for (int n = 2; QFile::exists(target); ++n) {
        // For example ".replaced-20260314-101500" is followed by ".replaced-20260314-101500-2",
        // then "-3".
        target =
            path + QStringLiteral(".replaced-") + stamp + QStringLiteral("-") + QString::number(n);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return WriteError::other(path + QStringLiteral(": ") + file.errorString());
    }
    return write_file_atomically(target, file.readAll(), FileAccess::owner_only);
}

// A blank name changes nothing and writes nothing, and the empty result looks the same as a
// successful save.
WriteResult set_username(Profile& profile, const QString& username) {
    const QString trimmed = username.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    profile.username = trimmed;
    return saved(profile);
}

// The value is stored without checking it against the known languages; the theme, piece set and
// board theme setters work the same way.
WriteResult set_language(Profile& profile, const QString& language) {
    profile.language = language;
    return saved(profile);
}

WriteResult set_theme(Profile& profile, const QString& theme) {
    profile.theme = theme;
    return saved(profile);
}

WriteResult set_piece_set(Profile& profile, const QString& piece_set) {
    profile.piece_set = piece_set;
    return saved(profile);
}

WriteResult set_board_theme(Profile& profile, const QString& board_theme) {
    profile.board_theme = board_theme;
    return saved(profile);
}

WriteResult set_sound_set(Profile& profile, const QString& name) {
    profile.sound_set = is_choice(name, SOUND_CHOICES) ? name : QString(DEFAULT_SOUND_SET);
    return saved(profile);
}

WriteResult set_hint_enabled(Profile& profile, bool enabled) {
    profile.hint_enabled = enabled;
    return saved(profile);
}

WriteResult set_mistakes_both_sides(Profile& profile, bool both) {
    profile.mistakes_both_sides = both;
    return saved(profile);
}

// The int passes through the same check as a depth read from the file, so a depth outside the
// options is saved as the default.
WriteResult set_eval_depth(Profile& profile, int depth) {
    profile.eval_depth = depth_or_default(depth, EVAL_DEPTH_OPTIONS, DEFAULT_EVAL_DEPTH);
    return saved(profile);
}

WriteResult set_analysis_depth(Profile& profile, int depth) {
    profile.analysis_depth =
        depth_or_default(depth, ANALYSIS_DEPTH_OPTIONS, DEFAULT_ANALYSIS_DEPTH);
    return saved(profile);
}

// Replacing an entry removes the old one and appends the new one at the end, so a game reviewed
// again becomes the newest, with a new date.
WriteResult update_profile(Profile& profile, double accuracy, const QString& pgn,
                           const QString& game_key) {
    const auto same = std::find_if(profile.history.begin(), profile.history.end(),
                                   [&](const HistoryEntry& entry) {
                                       // Entries with no key never match each other; otherwise all
                                       // games without one would collapse into a single entry.
                                       return !game_key.isEmpty() && entry.game_key == game_key;
                                   });
    if (same != profile.history.end()) {
        profile.history.erase(same);
    } else {
        // Counts games beyond those the history still holds. Only kept entries are compared, so a
        // game whose entry has already been trimmed away counts as new.
        profile.total_games += 1;
    }
    profile.history.append({now_text(), accuracy, cut_pgn(pgn), game_key});
    // Drops from the front, where the oldest are. Removing the whole excess also shortens a longer
    // list read from the file: 25 loaded entries plus this one make 26, and 6 go.
    if (profile.history.size() > PROFILE_HISTORY_LIMIT) {
        profile.history.remove(0, profile.history.size() - PROFILE_HISTORY_LIMIT);
    }
    profile.latest_accuracy = accuracy;
    return saved(profile);
}

WriteResult clear_history(Profile& profile) {
    profile.history.clear();
    profile.total_games = 0;
    profile.latest_accuracy.reset();
    return saved(profile);
}

// Averages only the entries still kept, each with equal weight. An empty history gives no value,
// which also avoids dividing by zero.
std::optional<double> get_avg_accuracy(const Profile& profile) {
    if (profile.history.isEmpty()) {
        return std::nullopt;
    }
    double sum = 0.0;
    for (const HistoryEntry& entry : profile.history) {
        sum += entry.accuracy;
    }
    return sum / profile.history.size();
}

} // namespace tarnwick
