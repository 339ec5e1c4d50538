#pragma once

#include "core/coach/chat_message.h"
#include "core/failure.h"

#include <QString>
#include <chrono>
#include <functional>

namespace tarnwick::coach {

// A failure of the player's own chat service, with a message ready to show.
class ChatRequestError : public FailureError {
public:
    explicit ChatRequestError(const QString& message) : FailureError(Failure::text(message)) {}
};

inline constexpr std::chrono::seconds CHAT_TIMEOUT{60};

using PieceHandler = std::function<void(const QString& piece)>;

// Streams the reply of the configured OpenAI-compatible service (key, base URL and model
// read from the settings when the call starts) to `on_piece`, piece by piece. Failures
// throw ChatRequestError in `language`, or another error whose text says what went wrong
// inside the stream; nothing is retried.
void chat_with_model(const Conversation& messages, const QString& language,
                     const PieceHandler& on_piece);

// The same with the endpoint given: one streaming POST to "<base_url>/chat/completions".
void chat_with_endpoint(const QString& base_url, const QString& api_key, const QString& model,
                        const Conversation& messages, const QString& language,
                        const PieceHandler& on_piece,
                        std::chrono::milliseconds timeout = CHAT_TIMEOUT);

} // namespace tarnwick::coach
