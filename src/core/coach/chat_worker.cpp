/*
 * Fetches one coach reply and passes it on piece by piece. A single callback serves both clients:
 * it appends each piece to full_reply and emits `chunk`. The client call returns only when the
 * reply has ended, so `done` can then carry the whole text; a call that throws skips it.
 */
#include "core/coach/chat_worker.h"

#include "core/coach/chat_client.h"
#include "core/coach/cloud_client.h"

namespace tarnwick::coach {

ChatWorker::ChatWorker(const Conversation& conversation, const QString& language,
                       std::optional<CloudChatRequest> cloud, QObject* parent)
    : Worker(parent), conversation_(conversation), language_(language), cloud_(std::move(cloud)) {}

void ChatWorker::work() {
    QString full_reply;
    const auto on_piece = [this, &full_reply](const QString& piece) {
        full_reply += piece;
        emit chunk(piece);
    };
    // A cancelled request unwinds from the client; the base keeps it quiet after stop().
    if (cloud_) {
        stream_reply(cloud_->server_url, cloud_->token, cloud_->pgn, cloud_->analysis,
                     cloud_->history, language_, cloud_->side, on_piece);
    } else {
        chat_with_model(conversation_, language_, on_piece);
    }
    emit done(full_reply);
}

} // namespace tarnwick::coach

#include "moc_chat_worker.cpp"
