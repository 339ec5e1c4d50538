/*
 * Talks to the coach service over HTTP: account calls that answer with one JSON object, and a
 * coach reply streamed as text. Account calls other than sign_out go through account_request,
 * which collects the whole body before parsing; stream_reply decodes bytes as they come and passes
 * text on at once. Both look first at the transport and then at the HTTP status, and word their
 * errors through throw_transport and map_error_reply.
 */
#include "core/coach/cloud_client.h"

#include "app/i18n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace tarnwick::coach {

namespace {

// Outer blanks and trailing slashes are dropped, so a server given as "host/ " joins with `path`
// just as "host" does.
QUrl endpoint_url(QString server, const char* path) {
    server = server.trimmed();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return QUrl(server + QLatin1String(path));
}

QByteArray json_bytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A cancelled request gets its own exception type, so callers can tell it from a failure; any
// other kind besides a timeout is worded as unreachable. Call it only after a failure:
// HttpFailure::none would be worded that way too.
[[noreturn]] void throw_transport(HttpFailure failure, const QString& language) {
    if (failure == HttpFailure::cancelled)
        throw RequestCancelled();
    throw CloudRequestError(t(failure == HttpFailure::timeout ? QStringLiteral("cloud_timeout")
                                                              : QStringLiteral("cloud_unreachable"),
                              language));
}

QJsonObject account_request(const QByteArray& method, const QString& server, const char* path,
                            const QString& token, const std::optional<QJsonObject>& body,
                            const QString& language, std::chrono::milliseconds timeout) {
    HttpExchange exchange;
    exchange.method = method;
    exchange.url = endpoint_url(server, path);
    exchange.headers = headers(token);
    if (body)
        exchange.json_body = json_bytes(*body);
    exchange.idle_timeout = timeout;
    QByteArray reply;
    const HttpOutcome outcome =
        run_http_exchange(exchange, [&reply](const QByteArray& bytes, const QByteArray&) {
            reply += bytes;
            return true;
        });
    // The transport comes first, since a broken exchange may leave `reply` cut short. For an error
    // status the text comes from outcome.error_body, not from `reply`.
    if (outcome.failure != HttpFailure::none)
        throw_transport(outcome.failure, language);
    if (outcome.status >= 400)
        throw map_error_reply(outcome.status, outcome.error_body, language);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    // An empty body, broken JSON and a bare array all end here; callers can rely on getting an
    // object, though its fields may be missing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("The cloud service sent a reply that is not a JSON object.");
    return document.object();
}

// Finds the charset parameter whatever its letter case, with or without quotes: text/plain;
// Charset="GBK" gives GBK. Without one the answer is UTF-8.
QString decoder_charset(const QByteArray& content_type) {
    for (const QByteArray& part : content_type.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.toLower().startsWith("charset=")) {
            QByteArray name = item.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            return QString::fromLatin1(name);
        }
    }
    return QStringLiteral("UTF-8");
}

} // namespace

HttpHeaders headers(const QString& token) {
    // A blank token sends no Authorization header at all; register_account and sign_in rely on
    // this by passing an empty one.
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        return {};
    return {{"Authorization", "Bearer " + trimmed.toUtf8()}};
}

QJsonObject build_payload(const QString& pgn, const QString& analysis, const Conversation& history,
                          const QString& language, const QString& side) {
    QJsonArray turns;
    for (const ChatMessage& message : history) {
        // System turns and unknown roles are left out, while the order of the rest is kept.
        if (message.role == QLatin1String("user") || message.role == QLatin1String("assistant"))
            turns.append(QJsonObject{{QStringLiteral("role"), message.role},
                                     {QStringLiteral("content"), message.content}});
    }
    // A side other than these exact lower-case words is sent as an empty string, not rejected.
    const bool known = side == QLatin1String("white") || side == QLatin1String("black");
    return {{QStringLiteral("pgn"), pgn.trimmed()},
            {QStringLiteral("analysis"), analysis.trimmed()},
            {QStringLiteral("history"), turns},
            {QStringLiteral("language"), language.trimmed()},
            {QStringLiteral("side"), known ? side : QString()}};
}

// The expected body looks like {"detail": {"code": "..."}}. A code found in ERROR_KEYS picks the
// message, and the whole detail goes along; otherwise the message names the HTTP status and the
// code is kept, empty if the body had none.
CloudRequestError map_error_reply(int status, const QByteArray& body, const QString& language) {
    QJsonObject detail;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject() && document.object().value(QStringLiteral("detail")).isObject())
        detail = document.object().value(QStringLiteral("detail")).toObject();
    const QString code = detail.value(QStringLiteral("code")).toString();
    if (const auto key = ERROR_KEYS.constFind(code); key != ERROR_KEYS.constEnd())
        return CloudRequestError(t(*key, language), code, detail);
    return CloudRequestError(
        t(QStringLiteral("cloud_server_error"), language, {{QStringLiteral("code"), status}}),
        code);
}

QJsonObject register_account(const QString& server, const QString& username,
                             const QString& password, const QString& language,
                             std::chrono::milliseconds timeout) {
    return account_request(
        "POST", server, REGISTER_ENDPOINT, {},
        QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}},
        language, timeout);
}

QJsonObject sign_in(const QString& server, const QString& username, const QString& password,
                    const QString& language, std::chrono::milliseconds timeout) {
    return account_request(
        "POST", server, LOGIN_ENDPOINT, {},
        QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}},
        language, timeout);
}

void sign_out(const QString& server, const QString& token, const QString& language,
              std::chrono::milliseconds timeout) {
    Q_UNUSED(language);
    // Goes round account_request: neither the reply nor the status is looked at, so a refusal
    // passes as quietly as a lost connection.
    HttpExchange exchange;
    exchange.method = "POST";
    exchange.url = endpoint_url(server, LOGOUT_ENDPOINT);
    exchange.headers = headers(token);
    exchange.idle_timeout = timeout;
    try {
        run_http_exchange(exchange);
    } catch (...) {
        // The caller forgets the token whatever happens; the server can still revoke it.
    }
}

QJsonObject fetch_account(const QString& server, const QString& token, const QString& language,
                          std::chrono::milliseconds timeout) {
    return account_request("GET", server, ME_ENDPOINT, token, std::nullopt, language, timeout);
}

QJsonObject rename(const QString& server, const QString& token, const QString& username,
                   const QString& language, std::chrono::milliseconds timeout) {
    return account_request("POST", server, RENAME_ENDPOINT, token,
                           QJsonObject{{QStringLiteral("username"), username}}, language, timeout);
}

void stream_reply(const QString& server, const QString& token, const QString& pgn,
                  const QString& analysis, const Conversation& history, const QString& language,
                  const QString& side, const std::function<void(const QString&)>& on_piece,
                  std::chrono::milliseconds timeout) {
    HttpExchange exchange;
    exchange.method = "POST";
    exchange.url = endpoint_url(server, ENDPOINT);
    exchange.headers = headers(token);
    exchange.json_body = json_bytes(build_payload(pgn, analysis, history, language, side));
    exchange.idle_timeout = timeout;

    // One decoder lives through the whole stream, because a character may be split between two
    // blocks of bytes. In UTF-8, if C3 arrives first and A9 next, the first call yields nothing
    // and the second yields é.
    std::optional<QStringDecoder> decoder;
    const HttpOutcome outcome =
        run_http_exchange(exchange, [&](const QByteArray& bytes, const QByteArray& content_type) {
            if (!decoder) {
                // The charset is settled at the first block; a name Qt cannot decode falls back to
                // UTF-8.
                const QString charset = decoder_charset(content_type);
                decoder.emplace(charset.toLatin1().constData());
                if (!decoder->isValid())
                    decoder.emplace(QStringConverter::Utf8);
            }
            const QString piece = decoder->decode(bytes);
            if (!piece.isEmpty())
                on_piece(piece);
            return true;
        });
    // Must stand before the general check, which would report a reply cut off midway as an
    // unreachable service. The status shows that the service had begun to answer.
    if (outcome.failure == HttpFailure::connection && outcome.status > 0 && outcome.status < 400)
        throw CloudRequestError(t(QStringLiteral("chat_interrupted"), language));
    if (outcome.failure != HttpFailure::none)
        throw_transport(outcome.failure, language);
    if (outcome.status >= 400)
        throw map_error_reply(outcome.status, outcome.error_body, language);
}

} // namespace tarnwick::coach
