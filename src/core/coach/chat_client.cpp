/*
 * Sends a conversation to a chat completions endpoint and hands the streamed reply to a callback
 * as it arrives. Bytes go from the HTTP exchange into an SseLineReader, its payloads through
 * parse_chat_chunk, and text chunks on to on_piece. One `done` flag, shared by the two callbacks
 * and the code after them, marks a reply that reached its end marker. Transport failures and HTTP
 * statuses are turned into exceptions only after that flag is checked, so pieces may already have
 * been delivered when a call throws.
 */
#include "core/coach/chat_client.h"

#include "app/i18n.h"
#include "core/coach/http_exchange.h"
#include "core/coach/sse.h"
#include "data/settings.h"

#include <nlohmann/json.hpp>

namespace tarnwick::coach {

namespace {

enum class ChatFailure { timeout, connection, unauthorized, rate_limited, status };

// These texts belong to this client rather than the catalogue, so that they read the
// same whatever the catalogue holds.
QString failure_text(ChatFailure failure, const QString& language, int status = 0) {
    // Any language other than Chinese gets the English text.
    const bool zh = language == QLatin1String(LANGUAGE_ZH);
    switch (failure) {
    case ChatFailure::timeout:
        return zh ? QStringLiteral("请求超时，请稍后重试。")
                  : QStringLiteral("Request timed out. Please try again later.");
    case ChatFailure::connection:
        return zh ? QStringLiteral("无法连接 API 服务，请检查网络或接口地址。")
                  : QStringLiteral(
                        "Could not reach the API service. Check your network or base URL.");
    case ChatFailure::unauthorized:
        return zh ? QStringLiteral("API 密钥无效，请检查设置。")
                  : QStringLiteral("Invalid API key. Please check your settings.");
    case ChatFailure::rate_limited:
        return zh ? QStringLiteral("API 请求过于频繁，请稍后重试。")
                  : QStringLiteral("Too many API requests. Please try again later.");
    case ChatFailure::status:
        return zh ? QStringLiteral("API 服务返回错误（HTTP %1）。").arg(status)
                  : QStringLiteral("The API service returned an error (HTTP %1).").arg(status);
    }
    return {};
}

QByteArray request_body(const QString& model, const Conversation& messages) {
    // Created as an array, so an empty conversation is sent as [] and not null; the ordered type
    // keeps the fields in the order written.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ChatMessage& message : messages)
        list.push_back(
            {{"role", message.role.toStdString()}, {"content", message.content.toStdString()}});
    const nlohmann::ordered_json body = {
        {"model", model.toStdString()}, {"messages", list}, {"stream", true}};
    return QByteArray::fromStdString(body.dump());
}

} // namespace

void chat_with_endpoint(const QString& base_url, const QString& api_key, const QString& model,
                        const Conversation& messages, const QString& language,
                        const PieceHandler& on_piece, std::chrono::milliseconds timeout) {
    // Checked before anything is sent: a key of blanks alone counts as missing.
    const QString key = api_key.trimmed();
    if (key.isEmpty())
        throw ChatRequestError(t(QStringLiteral("api_key_missing"), language));

    QString base = base_url.trimmed();
    // Keeps the join to one slash: a base ending in "/v1//" gives "/v1/chat/completions".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    HttpExchange exchange;
    exchange.method = "POST";
    exchange.url = QUrl(base + QStringLiteral("/chat/completions"));
    exchange.headers = {{"Authorization", "Bearer " + key.toUtf8()},
                        {"Accept", "text/event-stream"}};
    exchange.json_body = request_body(model, messages);
    exchange.idle_timeout = timeout;

    // A stream that ends with [DONE] has said everything; what follows is ignored.
    bool done = false;
    SseLineReader lines;
    // Stops at the first done chunk, leaving later payloads of the same batch unread. An error
    // chunk throws FailureError rather than ChatRequestError, from within the exchange's callback.
    const auto handle = [&](const QList<QByteArray>& payloads) {
        for (const QByteArray& payload : payloads) {
            const ChatChunk chunk = parse_chat_chunk(payload);
            switch (chunk.kind) {
            case ChatChunk::Kind::text:
                on_piece(chunk.text);
                break;
            case ChatChunk::Kind::done:
                done = true;
                return;
            case ChatChunk::Kind::error:
                throw FailureError(Failure::text(chunk.text));
            case ChatChunk::Kind::skip:
                break;
            }
        }
    };

    const HttpOutcome outcome =
        run_http_exchange(exchange, [&](const QByteArray& bytes, const QByteArray&) {
            handle(lines.feed(bytes));
            return !done;
        });
    // What the reader still holds is used only after an exchange without failure and with a status
    // below 400, so a cut or refused reply adds nothing here.
    if (!done && outcome.failure == HttpFailure::none && outcome.status < 400)
        handle(lines.finish());
    // Comes before the failure checks, so a transport failure reported after the end marker does
    // not spoil a complete reply. Ending without the marker, yet with no failure and a status
    // below 400, also returns normally.
    if (done)
        return;
    switch (outcome.failure) {
    case HttpFailure::cancelled:
        throw RequestCancelled();
    case HttpFailure::timeout:
        throw ChatRequestError(failure_text(ChatFailure::timeout, language));
    case HttpFailure::connection:
        // Cut off after the service had begun to answer: the reply is incomplete, the
        // service itself was reachable.
        if (outcome.status > 0 && outcome.status < 400)
            throw ChatRequestError(t(QStringLiteral("chat_interrupted"), language));
        throw ChatRequestError(failure_text(ChatFailure::connection, language));
    case HttpFailure::none:
        break;
    }
    // 401 and 429 are tested first, as the general test for 400 and above would catch them too.
    if (outcome.status == 401)
        throw ChatRequestError(failure_text(ChatFailure::unauthorized, language));
    if (outcome.status == 429)
        throw ChatRequestError(failure_text(ChatFailure::rate_limited, language));
    if (outcome.status >= 400)
        throw ChatRequestError(failure_text(ChatFailure::status, language, outcome.status));
}

void chat_with_model(const Conversation& messages, const QString& language,
                     const PieceHandler& on_piece) {
    const auto config = get_api_config();
    chat_with_endpoint(config.base_url, config.api_key, config.model, messages, language, on_piece);
}

} // namespace tarnwick::coach
