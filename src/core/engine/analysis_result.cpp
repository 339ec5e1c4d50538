#include "core/engine/analysis_result.h"

#include <QStringList>

namespace tarnwick::engine {

namespace {

nlohmann::ordered_json optional_json(const std::optional<int>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optional_json(const std::optional<QString>& value) {
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

QString compact_item(const AnalysisResult& record) {
    if (record.book) {
        return record.move + "(book)";
    }
    const QString score = engine_score_text(record.engine_score);
    if (!record.best_move || *record.best_move == record.move_uci) {
        return QString("%1(score:%2)").arg(record.move, score);
    }
    return QString("%1(score:%2, best:%3)").arg(record.move, score, *record.best_move);
}

} // namespace

QString engine_score_text(const EngineScore& score) {
    if (const int* cp = std::get_if<int>(&score)) {
        return QString::number(*cp);
    }
    if (const QString* text = std::get_if<QString>(&score)) {
        return *text;
    }
    // An analysed move without any score does not arise with a working engine.
    return QStringLiteral("none");
}

QString compact_analysis(const QList<AnalysisResult>& results) {
    QStringList items;
    for (const AnalysisResult& record : results) {
        items.append(compact_item(record));
    }
    return items.join("; ");
}

nlohmann::ordered_json to_json(const EvalPair& pair) {
    return {{"cp", optional_json(pair.cp)}, {"mate", optional_json(pair.mate)}};
}

nlohmann::ordered_json to_json(const AnalysisResult& result) {
    nlohmann::ordered_json engine_score = nullptr;
    if (const int* cp = std::get_if<int>(&result.engine_score)) {
        engine_score = *cp;
    } else if (const QString* text = std::get_if<QString>(&result.engine_score)) {
        engine_score = text->toStdString();
    }
    nlohmann::ordered_json alts = nlohmann::ordered_json::array();
    for (const CandidateLine& line : result.alts) {
        alts.push_back({{"uci", line.uci.toStdString()},
                        {"cp", optional_json(line.cp)},
                        {"mate", optional_json(line.mate)}});
    }
    return {
        {"turn_color", result.turn_color.toStdString()},
        {"move", result.move.toStdString()},
        {"engine_score", engine_score},
        {"best_move", optional_json(result.best_move)},
        {"fen_after", result.fen_after.toStdString()},
        {"move_score", result.move_score},
        {"book", result.book},
        {"move_uci", result.move_uci.toStdString()},
        {"legal_count", result.legal_count},
        {"eval_before", result.eval_before ? to_json(*result.eval_before) : nullptr},
        {"eval_after", result.eval_after ? to_json(*result.eval_after) : nullptr},
        {"alts", alts},
    };
}

} // namespace tarnwick::engine
