#pragma once

#include <QList>
#include <QString>

namespace tarnwick::coach {

// One turn of a coach conversation; `role` is "system", "user" or "assistant".
struct ChatMessage {
    QString role;
    QString content;

    bool operator==(const ChatMessage&) const = default;
};

using Conversation = QList<ChatMessage>;

} // namespace tarnwick::coach
