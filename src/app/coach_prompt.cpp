/*
 * Supplies the coach's system prompt, with a language rule added for Chinese, and the user prompt,
 * made by writing the game as PGN and putting it into a template with the side and the analysis.
 */
#include "app/coach_prompt.h"

#include "app/i18n.h"
#include "chess/pgn_writer.h"

namespace tarnwick {

QString system_prompt(const QString& language) {
    QString prompt = QString::fromUtf8(SYSTEM_PROMPT);
    if (language == QLatin1String(LANGUAGE_ZH)) {
        prompt += QStringLiteral(" Always answer in Simplified Chinese (请始终用简体中文回答).");
    }
    return prompt;
}

QString coach_pgn(const chess::Game& game) {
    return QString::fromStdString(chess::write_pgn(game.without_side_lines())).trimmed();
}

QString fill_user_prompt(const QString& side, const chess::Game& game, const QString& analysis) {
    const QString pgn = coach_pgn(game);
    // One pass, so that a brace pattern inside the PGN or the analysis is left alone.
    const QString source = QString::fromUtf8(USER_PROMPT_TEMPLATE);
    // names[i] is replaced by values[i], so both arrays must keep the same order, and the loop's 3
    // must match their length.
    const QString names[] = {QStringLiteral("{执色}"), QStringLiteral("{棋谱}"),
                             QStringLiteral("{数据}")};
    const QString values[] = {side, pgn, analysis};
    QString out;
    qsizetype pos = 0;
    while (pos < source.size()) {
        bool matched = false;
        for (int i = 0; i < 3; ++i) {
            // Near the end mid() returns fewer characters than the name has, so the comparison
            // fails without reading past the template.
            if (source.mid(pos, names[i].size()) == names[i]) {
                out += values[i];
                pos += names[i].size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            out += source[pos++];
        }
    }
    return out;
}

} // namespace tarnwick
