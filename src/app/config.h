#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <optional>

namespace tarnwick {

// Engine, book and model locations, relative to the resource root.
inline const QStringList STOCKFISH_DIRECTORY{"stockfish", "stockfish"};
inline constexpr const char* STOCKFISH_NAME_WINDOWS = "stockfish-windows-x86-64-universal.exe";
inline constexpr const char* STOCKFISH_NAME_MACOS = "stockfish-macos-universal";
inline constexpr const char* STOCKFISH_NAME_OTHER = "stockfish";
inline const QStringList OPENING_BOOK_RELATIVE{"assets", "opening_book.bin"};
inline const QStringList RECOGNIZER_MODEL_RELATIVE{"assets", "recognition", "board_cnn.onnx"};

// "win32", "darwin" or "linux" (any other name counts as the last).
QString current_platform();
// The engine file name for a platform name: "win32", "darwin", anything else.
QString stockfish_executable_name(const QString& platform = current_platform());
// STOCKFISH_DIRECTORY followed by the running platform's engine file name.
QStringList stockfish_relative();
#if defined(Q_OS_WIN)
inline const QStringList STOCKFISH_RELATIVE{"stockfish", "stockfish", STOCKFISH_NAME_WINDOWS};
#elif defined(Q_OS_MACOS)
inline const QStringList STOCKFISH_RELATIVE{"stockfish", "stockfish", STOCKFISH_NAME_MACOS};
#else
inline const QStringList STOCKFISH_RELATIVE{"stockfish", "stockfish", STOCKFISH_NAME_OTHER};
#endif

// IMAGE_RECOGNITION_ENABLED (1 or 0) comes from the build: on in development builds.
#ifndef IMAGE_RECOGNITION_ENABLED
#define IMAGE_RECOGNITION_ENABLED 1
#endif

inline constexpr int BOOK_MAX_PLIES = 30;
inline constexpr int BOOK_MIN_WEIGHT = 1;
inline constexpr std::array<int, 4> ANALYSIS_DEPTH_OPTIONS{12, 14, 16, 18};
inline constexpr int DEFAULT_ANALYSIS_DEPTH = 14;
inline constexpr double ANALYSIS_TIME_LIMIT = 2.0;
inline constexpr std::array<int, 7> EVAL_DEPTH_OPTIONS{10, 12, 14, 16, 18, 20, 22};
inline constexpr int DEFAULT_EVAL_DEPTH = 14;
inline constexpr bool DEFAULT_HINT_ENABLED = true;
inline constexpr int EVAL_MULTIPV = 3;
inline constexpr int REVIEW_MULTIPV = 2;

// Stop a search at `depth` plies or after `seconds`, whichever comes first.
struct AnalysisLimit {
    int depth;
    double seconds;
    friend bool operator==(const AnalysisLimit&, const AnalysisLimit&) = default;
};

// The limit of one position search in full-game analysis; a fractional depth is cut off.
constexpr AnalysisLimit analysis_limit(std::optional<double> depth = std::nullopt) {
    return {depth ? static_cast<int>(*depth) : DEFAULT_ANALYSIS_DEPTH, ANALYSIS_TIME_LIMIT};
}

inline constexpr AnalysisLimit ENGINE_LIMIT = analysis_limit(DEFAULT_ANALYSIS_DEPTH);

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

inline constexpr const char* SYSTEM_PROMPT =
    "Please answer user's questions based on the provided PGN game and Stockfish analysis "
    "data.";
// Filled by name: {执色} the player's side ("White", "Black", "unknown"), {棋谱} the PGN,
// {数据} the compact analysis text.
inline constexpr const char* USER_PROMPT_TEMPLATE =
    "This is the PGN game and Stockfish analysis data:\n"
    "\n"
    "The user played as: {执色}\n"
    "\n"
    "PGN Game:\n"
    "{棋谱}\n"
    "\n"
    "Stockfish Analysis Data per move:\n"
    "{数据}";

// USER_PROMPT_TEMPLATE with its three placeholders filled.
QString fill_user_prompt(const QString& side, const QString& pgn, const QString& analysis);

} // namespace tarnwick
