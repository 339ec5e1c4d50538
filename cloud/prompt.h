#pragma once

#include <QJsonArray>
#include <QString>

namespace tarnwick::cloud {

// The chat messages that the coach backend is asked with: instructions, the game with
// its engine data and the player's side, then the conversation so far (at most the last
// 40 questions and replies). The prompt lives only here, never on the player's machine.
QJsonArray compose_messages(const QString& pgn, const QString& analysis, const QJsonArray& history,
                            const QString& language, const QString& side);

} // namespace tarnwick::cloud
