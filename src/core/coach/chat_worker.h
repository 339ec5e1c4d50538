#pragma once

#include "core/coach/chat_message.h"
#include "core/worker.h"

#include <QString>
#include <optional>

namespace tarnwick::coach {

// What a coach reply in cloud mode sends; its presence selects the cloud service.
struct CloudChatRequest {
    QString server_url;
    QString token;
    QString pgn;
    QString analysis;
    Conversation history;
    QString side;
};

// Produces one coach reply, piece by piece, on its own thread. Emits `chunk` for each
// piece, then exactly one of `done` (all pieces joined, possibly empty) or `failed` (the
// client's message, in `language`, as detail). stop() abandons the request; the worker
// then ends without a signal.
class ChatWorker : public Worker {
    Q_OBJECT

public:
    ChatWorker(const Conversation& conversation, const QString& language,
               std::optional<CloudChatRequest> cloud = std::nullopt, QObject* parent = nullptr);

signals:
    void chunk(const QString& text);
    void done(const QString& full_reply);

protected:
    void work() override;

private:
    Conversation conversation_;
    QString language_;
    std::optional<CloudChatRequest> cloud_;
};

} // namespace tarnwick::coach
