/*
 * Turns analysed records into a curve of White's winning chances, the text of its values and a
 * short list of key moments. The curve has one point more than there are records, and each point
 * begins with the chances of the one before, so a ply without a score continues the line. Key
 * moments take the mover's view instead: losses are collected, sorted by size, cut to a few and
 * put back in game order.
 */
#include "core/review/review_curve.h"

#include "chess/position.h"
#include "core/engine/evaluation.h"
#include "core/review/move_classification.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tarnwick::review {

namespace {

constexpr int MOST_MOMENTS = 5;
constexpr int LEAST_MOMENTS = 3;

// Leaves the point untouched when the pair gives no win percentage, so a carried-over value stays
// marked as unknown.
void set_value(CurvePoint& point, const engine::EvalPair& pair) {
    if (const auto win = win_percent(pair.cp, pair.mate)) {
        point.white_win = *win;
        point.cp = pair.cp;
        point.mate = pair.mate;
        point.known = true;
    }
}

} // namespace

QString numbered_move(const engine::AnalysisResult& record) {
    // "Turn 12 Black": the number, then the side.
    const QStringList parts = record.turn_color.split(' ');
    // A turn text that is not three words gives the bare move rather than a wrong number.
    if (parts.size() != 3) {
        return record.move;
    }
    return parts[1] + (parts[2] == QLatin1String("Black") ? "... " : ". ") + record.move;
}

QList<CurvePoint> win_curve(const QList<AnnotatedResult>& records) {
    QList<CurvePoint> points;
    // Before the first score the start stands at even chances, unknown.
    CurvePoint start;
    if (!records.isEmpty() && !records.first().book && records.first().eval_before) {
        set_value(start, *records.first().eval_before);
    }
    points.append(start);
    CurvePoint last = start;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const AnnotatedResult& record = records[i];
        CurvePoint point;
        point.ply = int(i) + 1;
        point.book = record.book;
        point.label = record.label;
        point.move = numbered_move(record);
        // Only the chances carry over; cp, mate and known keep their defaults until a score sets
        // them.
        point.white_win = last.white_win;
        if (record.eval_after) {
            set_value(point, *record.eval_after);
        }
        // A mate on the board: the engine may give no score, the rules decide.
        if (const auto after = chess::Position::from_fen(record.fen_after.toStdString())) {
            if (after->is_checkmate()) {
                // The side to move is the mated one, so Black to move means 100 for White.
                point.white_win = after->turn() == chess::BLACK ? 100.0 : 0.0;
                point.mate = 0;
                point.cp.reset();
                point.known = true;
            }
        }
        points.append(point);
        last = point;
    }
    return points;
}

QString curve_value_text(const CurvePoint& point) {
    if (!point.known) {
        return {};
    }
    if (point.mate) {
        if (*point.mate == 0) {
            // Mate 0 has no sign to tell the winner, so white_win does, which win_curve set to 100
            // or 0.
            return point.white_win > 50 ? QStringLiteral("1-0") : QStringLiteral("0-1");
        }
        return QString("#%1").arg(*point.mate);
    }
    return engine::format_eval(point.cp, std::nullopt);
}

QList<KeyMoment> key_moments(const QList<AnnotatedResult>& records,
                             std::optional<chess::Color> side) {
    QList<KeyMoment> all;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const AnnotatedResult& record = records[i];
        if (record.book || !record.side || (side && record.side != side)) {
            continue;
        }
        // A mate on the board ends the game won, whatever score the engine gave it.
        if (const auto after = chess::Position::from_fen(record.fen_after.toStdString());
            after.ok() && after->is_checkmate()) {
            continue;
        }
        const bool white = *record.side == chess::WHITE;
        const auto before = mover_win(record.eval_before, white);
        const auto after = mover_win(record.eval_after, white);
        // Drops gains and losses too small to show at one decimal: 0.04 is skipped, while 0.06
        // goes on and is rounded to 0.1.
        if (!before || !after || *before - *after <= 0.05) {
            continue;
        }
        all.append({int(i) + 1, std::nearbyint((*before - *after) * 10.0) / 10.0, record.label,
                    *record.side, numbered_move(record)});
    }
    // The stable sort keeps equal swings in game order, so the earlier move gets the last free
    // place.
    std::stable_sort(all.begin(), all.end(),
                     [](const KeyMoment& a, const KeyMoment& b) { return a.swing > b.swing; });
    QList<KeyMoment> chosen;
    for (const KeyMoment& moment : all) {
        const bool large = moment.swing > GOOD_MAX;
        // Large swings come first in the sorted list, so stopping here misses none: two large ones
        // are filled up to three, and seven are cut to five.
        if (chosen.size() >= MOST_MOMENTS || (!large && chosen.size() >= LEAST_MOMENTS)) {
            break;
        }
        chosen.append(moment);
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const KeyMoment& a, const KeyMoment& b) { return a.ply < b.ply; });
    return chosen;
}

} // namespace tarnwick::review
