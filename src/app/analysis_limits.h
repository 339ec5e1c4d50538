#pragma once

#include <array>
#include <optional>

namespace tarnwick {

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

} // namespace tarnwick
