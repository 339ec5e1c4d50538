#include "core/coach/chat_worker.h"

#include "core/coach/chat_client.h"
#include "core/coach/cloud_client.h"
#include "core/coach/http_exchange.h"

namespace tarnwick::coach {

ChatWorker::ChatWorker(const Conversation& conversation, const QString& language, QObject* parent,
                       std::optional<CloudChatRequest> cloud)
    : QThread(parent), conversation_(conversation), language_(language), cloud_(std::move(cloud)) {}

void ChatWorker::run() {
    QString full_reply;
    const auto on_piece = [this, &full_reply](const QString& piece) {
        full_reply += piece;
        emit chunk(piece);
    };
    try {
        if (cloud_)
            stream_reply(cloud_->server_url, cloud_->token, cloud_->pgn, cloud_->analysis,
                         cloud_->history, language_, cloud_->side, on_piece);
        else
            chat_with_model(conversation_, language_, on_piece);
    } catch (const RequestCancelled&) {
        return;
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(error.what()));
        return;
    } catch (...) {
        emit failed(QStringLiteral("Unexpected error."));
        return;
    }
    emit done(full_reply);
}

} // namespace tarnwick::coach
