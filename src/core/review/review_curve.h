#pragma once

#include "chess/types.h"
#include "core/review/annotated_result.h"
#include "core/review/move_label.h"

#include <QList>
#include <QString>
#include <optional>

namespace tarnwick::review {

// White's winning chances after one ply of the main line (ply 0: the start position).
struct CurvePoint {
    int ply = 0;
    double white_win = 50.0; // 0-100
    std::optional<int> mate; // White's view, when the value is a mate (0: mated on the board)
    std::optional<int> cp;   // White's view
    bool known = false;      // false: no score here (a book move), the value carried over
    bool book = false;
    std::optional<MoveLabel> label;
    QString move; // "12... Nf6"; empty at ply 0
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

// One point per ply from the start to the last record: the analysis's evaluation after each
// move, the one before the first analysed move at the start. A book move has no score; it
// carries the last known value (50 before any).
QList<CurvePoint> win_curve(const QList<AnnotatedResult>& records);

// The text of a point's value as the graph shows it: "+1.20", "#-3", "1-0" at a mate on the
// board, "" where nothing is known.
QString curve_value_text(const CurvePoint& point);

// A large change of the winning chances made by one move.
struct KeyMoment {
    int ply = 0;      // the move's ply, from 1
    double swing = 0; // the mover's loss in win percentage points, one decimal
    std::optional<MoveLabel> label;
    chess::Color side = chess::WHITE;
    QString move; // "12... Nf6"
    friend bool operator==(const KeyMoment&, const KeyMoment&) = default;
};

// The largest swings of `side`'s moves (both sides when absent), in game order: every move
// that lost more than a Good move may, the largest five of them, and when fewer than three
// did, the next largest losses to make three. Moves without a loss never count.
QList<KeyMoment> key_moments(const QList<AnnotatedResult>& records,
                             std::optional<chess::Color> side);

// "12... Nf6" from a record's "Turn 12 Black" and its move.
QString numbered_move(const engine::AnalysisResult& record);

} // namespace tarnwick::review
