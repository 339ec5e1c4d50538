/*
 * Turns review records into the coach's text and into JSON, leaving the analysis part to the
 * engine's functions and adding only the review fields itself.
 */
#include "core/review/annotated_result.h"

namespace tarnwick::review {

QString compact_analysis(const QList<AnnotatedResult>& results) {
    // The range constructor copies just the base part of each record, which is how label and side
    // drop out.
    return engine::compact_analysis(QList<engine::AnalysisResult>(results.begin(), results.end()));
}

nlohmann::ordered_json to_json(const AnnotatedResult& result) {
    nlohmann::ordered_json json =
        engine::to_json(static_cast<const engine::AnalysisResult&>(result));
    json["label"] = result.label ? nlohmann::ordered_json(to_text(*result.label).toStdString())
                                 : nlohmann::ordered_json(nullptr);
    json["side"] = result.side ? nlohmann::ordered_json(std::string(chess::to_text(*result.side)))
                               : nlohmann::ordered_json(nullptr);
    return json;
}

} // namespace tarnwick::review
