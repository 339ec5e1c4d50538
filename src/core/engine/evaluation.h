#pragma once

#include "core/engine/analysis_result.h"
#include "core/engine/uci_protocol.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <map>
#include <optional>

namespace tarnwick::engine {

// One engine line as the board shows it, from White's point of view.
struct LiveLine {
    QString uci; // the line's first move
    std::optional<int> margin;
    std::optional<int> mate;
    friend bool operator==(const LiveLine&, const LiveLine&) = default;
};

// A result of the live evaluation: the request's token, the depth reached, best line first.
struct LiveEvaluation {
    qint64 token = 0;
    int depth = 0;
    QList<LiveLine> lines;
};

// The report's score from White's point of view; both absent without a report or a score.
EvalPair read_score(const InfoReport& report);
EvalPair read_score(const std::optional<InfoReport>& report);

// The lines in the engine's order, keeping only those whose line has at least one move.
QList<LiveLine> read_lines(const std::map<int, InfoReport>& reports);

// White's share of the evaluation bar, 0 to 1.
double eval_ratio(std::optional<int> margin, std::optional<int> mate);

// "+1.24", "-0.30", "+M3", "-M2", or "0.00" when nothing is known.
QString format_eval(std::optional<int> margin, std::optional<int> mate);

// A mate in m as centipawns, sign(m) x (10000 - |m|): a shorter mate is worth more, and any
// mate more than any material.
int mate_as_centipawns(int mate);

// The move's share for the accuracy figure from the best-line scores before and after it.
double score_move(const std::optional<EvalPair>& before, const std::optional<EvalPair>& after,
                  bool gives_checkmate);

// The accuracy figure: the mean move score x 100 to one decimal, halves to even.
double accuracy_of(double score_sum, int plies);

} // namespace tarnwick::engine

Q_DECLARE_METATYPE(tarnwick::engine::LiveEvaluation)
