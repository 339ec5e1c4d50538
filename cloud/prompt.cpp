/*
 * Builds the message list for one coach request. A system message with the instructions and a user
 * message with the game open the list; the history is then filtered by role and cut to its newest
 * turns.
 */
#include "prompt.h"

#include <QJsonObject>

namespace tarnwick::cloud {

namespace {

constexpr qsizetype HISTORY_LIMIT = 40;

QJsonObject message(const QString& role, const QString& content) {
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

QString side_name(const QString& side) {
    if (side == QLatin1String("white"))
        return QStringLiteral("White");
    if (side == QLatin1String("black"))
        return QStringLiteral("Black");
    return QStringLiteral("unknown");
}

} // namespace

QJsonArray compose_messages(const QString& pgn, const QString& analysis, const QJsonArray& history,
                            const QString& language, const QString& side) {
    // Any value other than en-US, an empty one included, gives Chinese.
    const QString reply_language = language == QLatin1String("en-US")
                                       ? QStringLiteral("English")
                                       : QStringLiteral("Simplified Chinese");
    const QString system =
        QStringLiteral("You are a patient chess coach. Answer the player's questions about the "
                       "game below, using the Stockfish data to back every judgement. Speak to "
                       "the player directly, keep to the game, and answer in %1.")
            .arg(reply_language);
    // arg() with several strings fills all places in one pass, so a %1 inside the PGN stays as it
    // is.
    const QString game = QStringLiteral("The player played as: %1\n\nPGN game:\n%2\n\n"
                                        "Stockfish analysis per move:\n%3")
                             .arg(side_name(side), pgn, analysis);
    QJsonArray messages{message(QStringLiteral("system"), system),
                        message(QStringLiteral("user"), game)};
    QJsonArray turns;
    for (const auto& entry : history) {
        const QJsonObject record = entry.toObject();
        const QString role = record.value(QStringLiteral("role")).toString();
        // Other roles are dropped, so the history cannot add a system message; an entry that is
        // not an object has an empty role and goes too.
        if (role == QLatin1String("user") || role == QLatin1String("assistant"))
            turns.append(message(role, record.value(QStringLiteral("content")).toString()));
    }
    // Counted after filtering: 45 kept turns start at index 5, and with fewer than 40 max lifts
    // the negative difference to 0.
    for (qsizetype i = std::max<qsizetype>(0, turns.size() - HISTORY_LIMIT); i < turns.size(); ++i)
        messages.append(turns.at(i));
    return messages;
}

} // namespace tarnwick::cloud
