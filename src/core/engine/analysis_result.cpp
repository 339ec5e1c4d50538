/*
 * Writes analysis records as JSON or as a compact one-line text, and reads the JSON form back.
 * Writing puts null where an optional value is absent, and reading treats null like a missing key
 * for the optional fields. The small readers throw BadField at the first field of the wrong kind;
 * analysis_result_from_json catches it and answers a RecordError, so callers test a variant
 * instead of catching. The compact text is a summary with no reader here.
 */
#include "core/engine/analysis_result.h"

#include <QStringList>

namespace tarnwick::engine {

namespace {

// An empty optional becomes null rather than a left-out key, so the written objects keep the same
// set of keys.
nlohmann::ordered_json optional_json(const std::optional<int>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optional_json(const std::optional<QString>& value) {
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

// Gives one of three forms: "e4(book)", "e4(score:35)" or "e4(score:35, best:d2d4)". A book move
// shows no score even if the record holds one.
QString compact_item(const AnalysisResult& record) {
    if (record.book) {
        return record.move + "(book)";
    }
    const QString score = engine_score_text(record.engine_score);
    // The best move is compared with `move_uci`, not with `move`, because the two must be in the
    // same notation. It is left out when the played move was already the best.
    if (!record.best_move || *record.best_move == record.move_uci) {
        return QString("%1(score:%2)").arg(record.move, score);
    }
    return QString("%1(score:%2, best:%3)").arg(record.move, score, *record.best_move);
}

} // namespace

// A number is written as plain digits with its sign, so -120 gives "-120"; a text score is passed
// on unchanged.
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

// Keeps the order of the list, as in "e4(book); e5(score:20)"; an empty list gives an empty
// string.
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

nlohmann::ordered_json to_json(const CandidateLine& line) {
    // Made an array explicitly, so a line without moves is written as [] and not as null.
    nlohmann::ordered_json pv = nlohmann::ordered_json::array();
    for (const QString& move : line.pv) {
        pv.push_back(move.toStdString());
    }
    return {{"uci", line.uci.toStdString()},
            {"cp", optional_json(line.cp)},
            {"mate", optional_json(line.mate)},
            {"pv", pv}};
}

nlohmann::ordered_json to_json(const AnalysisResult& result) {
    // Stays null when the record holds neither a number nor a text, which the reader accepts as no
    // score.
    nlohmann::ordered_json engine_score = nullptr;
    if (const int* cp = std::get_if<int>(&result.engine_score)) {
        engine_score = *cp;
    } else if (const QString* text = std::get_if<QString>(&result.engine_score)) {
        engine_score = text->toStdString();
    }
    const auto lines = [](const QList<CandidateLine>& list) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const CandidateLine& line : list) {
            out.push_back(to_json(line));
        }
        return out;
    };
    // The ordered JSON type keeps the keys in the order given here. A key renamed here must also
    // be renamed in analysis_result_from_json, or the value is lost or the record refused.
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
        {"alts", lines(result.alts)},
        {"replies", lines(result.replies)},
    };
}

namespace {

using Json = nlohmann::ordered_json;

// Reading stops at the first field of the wrong kind; its name goes into the message.
struct BadField {
    // For a nested field this is the inner name: a wrong "cp" inside "eval_before" is reported as
    // "cp".
    std::string name;
};

// Missing and null both give an empty optional. A number with a fraction part, even 12.0, is
// refused, since it is not stored as an integer.
std::optional<int> read_int(const Json& json, const char* name) {
    const auto it = json.find(name);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_number_integer()) {
        throw BadField{name};
    }
    return it->get<int>();
}

// `required` asks only that the field is present and not null; an empty string passes. Without it,
// a missing field reads as empty text.
QString read_text(const Json& json, const char* name, bool required = false) {
    const auto it = json.find(name);
    if (it == json.end() || it->is_null()) {
        if (required) {
            throw BadField{name};
        }
        return {};
    }
    if (!it->is_string()) {
        throw BadField{name};
    }
    return QString::fromStdString(it->get<std::string>());
}

// A present object always gives a pair, even when both of its numbers are absent, so {} differs
// from null here.
std::optional<EvalPair> read_pair(const Json& json, const char* name) {
    const auto it = json.find(name);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_object()) {
        throw BadField{name};
    }
    return EvalPair{read_int(*it, "cp"), read_int(*it, "mate")};
}

// One bad item refuses the whole record instead of being skipped, so a list that is returned is
// complete.
QList<CandidateLine> read_lines(const Json& json, const char* name) {
    QList<CandidateLine> lines;
    const auto it = json.find(name);
    if (it == json.end() || it->is_null()) {
        return lines;
    }
    if (!it->is_array()) {
        throw BadField{name};
    }
    for (const Json& item : *it) {
        if (!item.is_object()) {
            throw BadField{name};
        }
        CandidateLine line{read_text(item, "uci", true), read_int(item, "cp"),
                           read_int(item, "mate")};
        if (const auto pv = item.find("pv"); pv != item.end() && !pv->is_null()) {
            if (!pv->is_array()) {
                throw BadField{"pv"};
            }
            for (const Json& move : *pv) {
                if (!move.is_string()) {
                    throw BadField{"pv"};
                }
                line.pv.append(QString::fromStdString(move.get<std::string>()));
            }
        }
        // A line whose moves are missing or empty gets its own first move, so "e2e4" alone reads
        // as the one-move line "e2e4". Users of a line that was read here can count on at least
        // one move.
        if (line.pv.isEmpty()) {
            line.pv = {line.uci};
        }
        lines.append(line);
    }
    return lines;
}

} // namespace

std::variant<AnalysisResult, RecordError> analysis_result_from_json(const Json& json) {
    if (!json.is_object()) {
        return RecordError{QStringLiteral("an analysis record must be a JSON object")};
    }
    // The fields are read in turn into a local record, so a failure part way through leaves no
    // half-filled result for the caller.
    try {
        AnalysisResult r;
        r.turn_color = read_text(json, "turn_color");
        r.move = read_text(json, "move", true);
        // A missing or null score leaves the field at its default; other kinds, including a number
        // with a fraction part, are refused.
        if (const auto score = json.find("engine_score"); score != json.end()) {
            if (score->is_number_integer()) {
                r.engine_score = score->get<int>();
            } else if (score->is_string()) {
                r.engine_score = QString::fromStdString(score->get<std::string>());
            } else if (!score->is_null()) {
                throw BadField{"engine_score"};
            }
        }
        // Empty text counts as no best move, so compact_item does not print an empty "best:" for
        // it.
        if (const QString best = read_text(json, "best_move"); !best.isEmpty()) {
            r.best_move = best;
        }
        r.fen_after = read_text(json, "fen_after");
        // Unlike the other numbers, this one may be whole or fractional. Null is refused here, as
        // it is for "book"; only a missing key keeps the default.
        if (const auto score = json.find("move_score"); score != json.end()) {
            if (!score->is_number()) {
                throw BadField{"move_score"};
            }
            r.move_score = score->get<double>();
        }
        if (const auto book = json.find("book"); book != json.end()) {
            if (!book->is_boolean()) {
                throw BadField{"book"};
            }
            r.book = book->get<bool>();
        }
        r.move_uci = read_text(json, "move_uci", true);
        // A missing count reads as 0, which cannot be told apart from a stored 0.
        r.legal_count = read_int(json, "legal_count").value_or(0);
        r.eval_before = read_pair(json, "eval_before");
        r.eval_after = read_pair(json, "eval_after");
        r.alts = read_lines(json, "alts");
        r.replies = read_lines(json, "replies");
        return r;
    } catch (const BadField& bad) {
        return RecordError{QString("the analysis record's \"%1\" is missing or of the wrong kind")
                               .arg(QString::fromStdString(bad.name))};
    } catch (const nlohmann::json::exception& error) {
        // A number out of an int's range, for instance.
        return RecordError{QString::fromUtf8(error.what())};
    }
}

} // namespace tarnwick::engine
