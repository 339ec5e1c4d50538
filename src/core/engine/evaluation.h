#pragma once

#include "chess/position.h"
#include "core/engine/analysis_result.h"
#include "core/engine/uci_protocol.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace tarnwick::engine {

// One engine line as the board shows it, from White's point of view.
struct LiveLine {
    QString uci; // the line's first move
    std::optional<int> margin;
    std::optional<int> mate;
    QStringList pv = {}; // the whole line in UCI, `uci` first, at most KEPT_LINE_PLIES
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

// What a position whose game has ended shows in place of an engine score: "1-0" or "0-1"
// after a mate, "½-½" in stalemate, with the bar full, empty or halved. Engines report such
// a position differently (Stockfish "mate 0", others a draw score), so the rules decide.
struct FinalEval {
    QString text;
    EvalPair bar; // what to give the evaluation bar
};
std::optional<FinalEval> final_eval(const chess::Position& position);

// A mate in m as centipawns, sign(m) x (10000 - |m|): a shorter mate is worth more, and any
// mate more than any material.
int mate_as_centipawns(int mate);

// The move's share for the accuracy figure from the best-line scores before and after it
// (White's point of view). Only a drop for the side that moved is a loss: an after-search
// that rates the move above the before-search's best costs nothing.
double score_move(const std::optional<EvalPair>& before, const std::optional<EvalPair>& after,
                  bool gives_checkmate, bool white_moved);

// The accuracy figure: the mean move score x 100 to one decimal, halves to even.
double accuracy_of(double score_sum, int plies);

} // namespace tarnwick::engine

Q_DECLARE_METATYPE(tarnwick::engine::LiveEvaluation)
