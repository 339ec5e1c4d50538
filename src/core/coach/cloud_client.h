#pragma once

#include "app/i18n.h"
#include "core/coach/chat_message.h"
#include "core/coach/cloud_protocol.h"
#include "core/coach/http_exchange.h"
#include "core/failure.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <functional>

namespace tarnwick::coach {

// A failure of the cloud service. Its failure is the translated message ready to show;
// beside it the service's own error code (empty when it gave none) and detail object
// (empty when none). Those stay out of the failure's code and values: they come from the
// server, and must never pick which of our messages the player reads.
class CloudRequestError : public FailureError {
public:
    explicit CloudRequestError(const QString& message, const QString& service_code = {},
                               const QJsonObject& service_detail = {})
        : FailureError(Failure::text(message)), service_code_(service_code),
          service_detail_(service_detail) {}
    const QString& service_code() const { return service_code_; }
    const QJsonObject& service_detail() const { return service_detail_; }

private:
    QString service_code_;
    QJsonObject service_detail_;
};

inline constexpr const char* ENDPOINT = protocol::ANALYZE_PATH;
inline constexpr const char* REGISTER_ENDPOINT = protocol::REGISTER_PATH;
inline constexpr const char* LOGIN_ENDPOINT = protocol::LOGIN_PATH;
inline constexpr const char* LOGOUT_ENDPOINT = protocol::LOGOUT_PATH;
inline constexpr const char* ME_ENDPOINT = protocol::ME_PATH;
inline constexpr const char* RENAME_ENDPOINT = protocol::RENAME_PATH;

inline constexpr std::chrono::seconds REQUEST_TIMEOUT{180};
inline constexpr std::chrono::seconds ACCOUNT_TIMEOUT{30};

// The service's error codes and the message keys they are shown with.
inline const QHash<QString, QString> ERROR_KEYS = {
    {QString::fromLatin1(protocol::error::USERNAME_TAKEN), QStringLiteral("cloud_username_taken")},
    {QString::fromLatin1(protocol::error::USERNAME_INVALID),
     QStringLiteral("cloud_username_invalid")},
    {QString::fromLatin1(protocol::error::USERNAME_UNCHANGED),
     QStringLiteral("cloud_username_unchanged")},
    {QString::fromLatin1(protocol::error::PASSWORD_TOO_SHORT),
     QStringLiteral("cloud_password_too_short")},
    {QString::fromLatin1(protocol::error::BAD_CREDENTIALS),
     QStringLiteral("cloud_bad_credentials")},
    {QString::fromLatin1(protocol::error::MISSING_TOKEN), QStringLiteral("cloud_signin_required")},
    {QString::fromLatin1(protocol::error::UNKNOWN_TOKEN), QStringLiteral("cloud_signin_required")},
    {QString::fromLatin1(protocol::error::TOO_MANY_ATTEMPTS),
     QStringLiteral("cloud_too_many_attempts")},
};

// The bearer header for a token, or nothing for an empty one.
HttpHeaders headers(const QString& token);

// The only material sent for a coach reply; the service composes the prompt from it.
QJsonObject build_payload(const QString& pgn, const QString& analysis, const Conversation& history,
                          const QString& language, const QString& side);

// The service's error reply turned into the error the player sees.
CloudRequestError map_error_reply(int status, const QByteArray& body, const QString& language);

// Account requests (the server address may end in "/"). Register and sign in answer the
// service's reply, with `token` and `account`; reading and renaming answer the account.
// They throw CloudRequestError, or std::runtime_error for a success reply that is not a
// JSON object. ("register" is a C++ keyword, hence the longer name.)
QJsonObject register_account(const QString& server, const QString& username,
                             const QString& password, const QString& language = DEFAULT_LANGUAGE,
                             std::chrono::milliseconds timeout = ACCOUNT_TIMEOUT);
QJsonObject sign_in(const QString& server, const QString& username, const QString& password,
                    const QString& language = DEFAULT_LANGUAGE,
                    std::chrono::milliseconds timeout = ACCOUNT_TIMEOUT);
// Best effort: never throws.
void sign_out(const QString& server, const QString& token,
              const QString& language = DEFAULT_LANGUAGE,
              std::chrono::milliseconds timeout = ACCOUNT_TIMEOUT);
QJsonObject fetch_account(const QString& server, const QString& token,
                          const QString& language = DEFAULT_LANGUAGE,
                          std::chrono::milliseconds timeout = ACCOUNT_TIMEOUT);
QJsonObject rename(const QString& server, const QString& token, const QString& username,
                   const QString& language = DEFAULT_LANGUAGE,
                   std::chrono::milliseconds timeout = ACCOUNT_TIMEOUT);

// Streams the coach reply to `on_piece` as decoded text pieces arrive.
void stream_reply(const QString& server, const QString& token, const QString& pgn,
                  const QString& analysis, const Conversation& history, const QString& language,
                  const QString& side, const std::function<void(const QString&)>& on_piece,
                  std::chrono::milliseconds timeout = REQUEST_TIMEOUT);

} // namespace tarnwick::coach
