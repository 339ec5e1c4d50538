#pragma once

#include "chess/game.h"
#include "chess/position.h"
#include "core/engine/analysis_result.h"
#include "core/review/annotated_result.h"
#include "core/review/move_label.h"

#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace tarnwick::review {

// Thresholds in win-percentage points of the player who moved.
inline constexpr double BEST_MAX = 1.0;
inline constexpr double EXCELLENT_MAX = 2.0;
inline constexpr double GOOD_MAX = 5.0;
inline constexpr double INACCURACY_MAX = 10.0;
inline constexpr double MISTAKE_MAX = 20.0;
inline constexpr double SECOND_BEST_MIN = 20.0;
inline constexpr double ADVANTAGE_MIN = 65.0;
inline constexpr double MISS_BEFORE_MIN = 90.0;
inline constexpr double MISS_DROP_MIN = 15.0;
inline constexpr double BRILLIANT_MIN_WIN = 50.0;
inline constexpr double BRILLIANT_MAX_WIN = 97.0;
inline constexpr double WIN_SLOPE = 0.00368208;

// Indexed by chess::PieceType (none, pawn, knight, bishop, rook, queen, king).
inline constexpr std::array<int, 7> PIECE_VALUES{0, 1, 3, 3, 5, 9, 0};

struct PerformanceWord {
    double min_accuracy;
    const char* word;
};
// Tested in order; the caption of a word is the message "rating_" + word.
inline constexpr std::array<PerformanceWord, 5> RATINGS{{{85.0, "optimal"},
                                                         {75.0, "precise"},
                                                         {65.0, "competent"},
                                                         {50.0, "steady"},
                                                         {-1e300, "volatile"}}};

struct ReviewSummary {
    QMap<MoveLabel, int> counts; // every label, 0 when it did not occur
    int total = 0;
    friend bool operator==(const ReviewSummary&, const ReviewSummary&) = default;
};

// White's win percentage (0-100), absent when neither value is given.
std::optional<double> win_percent(std::optional<int> cp, std::optional<int> mate);

// A White-view win percentage or mate distance turned to the mover's point of view.
std::optional<double> mover_win(const std::optional<engine::EvalPair>& pair, bool white_moved);
std::optional<int> mover_mate(const std::optional<engine::EvalPair>& pair, bool white_moved);

// The mover's win percentage before the move minus that of the second-best candidate line;
// absent with fewer than two scored lines.
std::optional<double> second_best_gap(const engine::AnalysisResult& record, double before,
                                      bool white_moved);

// Whether moving the piece to its square offers it to a cheaper enemy piece.
bool is_sacrifice(const chess::Position& board, chess::Move move);

// The label of one move; `board` is the position before it.
MoveLabel classify_move(const chess::Position& board, chess::Move move,
                        const engine::AnalysisResult& record);

// Labelled copies of the results, read against the main line of `game` (the game they
// were made from), and the summary over all of them.
std::pair<QList<AnnotatedResult>, ReviewSummary>
classify(const QList<engine::AnalysisResult>& results, const chess::Game& game);

// One entry per record: its label, or absent for the other side's records. An absent
// `side` keeps both sides.
QList<std::optional<MoveLabel>> labels_for(const QList<AnnotatedResult>& annotated,
                                           std::optional<chess::Color> side);
ReviewSummary summary_for(const QList<AnnotatedResult>& annotated,
                          std::optional<chess::Color> side);

// "Best 12 · Good 3 · Blunder 1"; "" for an absent or empty summary.
QString format_summary(const std::optional<ReviewSummary>& summary);

// The performance word of an accuracy figure, absent for an absent accuracy.
std::optional<QString> rating_key(std::optional<double> accuracy);

} // namespace tarnwick::review
