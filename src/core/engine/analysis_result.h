#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

namespace tarnwick::engine {

// An evaluation from White's point of view: centipawns or a signed mate distance (positive:
// White mates; 0: the side to move is mated). Both absent when the engine gave no score.
struct EvalPair {
    std::optional<int> cp;
    std::optional<int> mate;
    friend bool operator==(const EvalPair&, const EvalPair&) = default;
};

// The plies of an engine line kept with a record: enough to show and replay the idea behind
// a label, little enough that a stored review stays small.
inline constexpr int KEPT_LINE_PLIES = 12;

// One candidate line of a searched position.
struct CandidateLine {
    QString uci; // the line's first move
    std::optional<int> cp;
    std::optional<int> mate;
    // The whole line in UCI, `uci` first, at most KEPT_LINE_PLIES. Records made before lines
    // were kept read back with just the first move.
    QStringList pv = {};
    friend bool operator==(const CandidateLine&, const CandidateLine&) = default;
};

// The score after a move from the side to move's point of view: centipawns, a text such as
// "Checkmate in -3", or nothing (book move, or no score).
using EngineScore = std::variant<std::monostate, int, QString>;

// What the full-game analysis records about one ply.
struct AnalysisResult {
    QString turn_color; // "Turn 12 Black"
    QString move;       // SAN in the position before the move
    EngineScore engine_score;
    std::optional<QString> best_move; // UCI
    QString fen_after;
    double move_score = 0.0;
    bool book = false;
    QString move_uci;
    int legal_count = 0;
    std::optional<EvalPair> eval_before;
    std::optional<EvalPair> eval_after;
    QList<CandidateLine> alts;
    // The lines of the position after the move, best first: the opponent's answers.
    QList<CandidateLine> replies;
    friend bool operator==(const AnalysisResult&, const AnalysisResult&) = default;
};

// The per-move text given to the coach: "e4(book); Nf3(score:-35, best:d2d4); ...".
QString compact_analysis(const QList<AnalysisResult>& results);

// Every field, absent ones as null, in the order of the record.
nlohmann::ordered_json to_json(const EvalPair& pair);
nlohmann::ordered_json to_json(const CandidateLine& line);
nlohmann::ordered_json to_json(const AnalysisResult& result);

// A record as `to_json` writes it, or the reason it cannot be one. Fields that older
// versions did not write (lines, replies) read as empty.
struct RecordError {
    QString message;
};
std::variant<AnalysisResult, RecordError>
analysis_result_from_json(const nlohmann::ordered_json& json);

// The text of an engine score as the coach and the tables show it ("" when absent).
QString engine_score_text(const EngineScore& score);

} // namespace tarnwick::engine

Q_DECLARE_METATYPE(tarnwick::engine::AnalysisResult)
