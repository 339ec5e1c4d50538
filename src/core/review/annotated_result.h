#pragma once

#include "chess/types.h"
#include "core/engine/analysis_result.h"
#include "core/review/move_label.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace tarnwick::review {

// A result with its review label and the side that moved; both absent for a record that
// matches no move of the game.
struct AnnotatedResult : engine::AnalysisResult {
    std::optional<MoveLabel> label;
    std::optional<chess::Color> side;
    friend bool operator==(const AnnotatedResult&, const AnnotatedResult&) = default;
};

// The per-move text given to the coach; labels take no part in it.
QString compact_analysis(const QList<AnnotatedResult>& results);

// Every field of the analysis record, then "label" and "side" as texts (null when absent).
nlohmann::ordered_json to_json(const AnnotatedResult& result);

} // namespace tarnwick::review

Q_DECLARE_METATYPE(tarnwick::review::AnnotatedResult)
