#pragma once

#include "app/i18n.h"
#include "core/coach/chat_message.h"
#include "core/coach/http_exchange.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <functional>
#include <stdexcept>

namespace tarnwick::coach {

// A failure of the cloud service: a translated message ready to show, the service's
// short error code (empty when it gave none) and its detail object (empty when none).
class CloudRequestError : public std::runtime_error {
public:
    CloudRequestError(const QString& message, const QString& code = {},
                      const QJsonObject& detail = {})
        : std::runtime_error(message.toStdString()), code_(code), detail_(detail) {}
    QString message() const { return QString::fromUtf8(what()); }
    const QString& code() const { return code_; }
    const QJsonObject& detail() const { return detail_; }

private:
    QString code_;
    QJsonObject detail_;
};

inline constexpr const char* ENDPOINT = "/v1/analyze";
inline constexpr const char* REGISTER_ENDPOINT = "/v1/accounts/register";
inline constexpr const char* LOGIN_ENDPOINT = "/v1/accounts/login";
inline constexpr const char* LOGOUT_ENDPOINT = "/v1/accounts/logout";
inline constexpr const char* ME_ENDPOINT = "/v1/accounts/me";
inline constexpr const char* RENAME_ENDPOINT = "/v1/accounts/rename";

inline constexpr std::chrono::seconds REQUEST_TIMEOUT{180};
inline constexpr std::chrono::seconds ACCOUNT_TIMEOUT{30};

// The service's error codes and the message keys they are shown with.
inline const QHash<QString, QString> ERROR_KEYS = {
    {QStringLiteral("username_taken"), QStringLiteral("cloud_username_taken")},
    {QStringLiteral("username_invalid"), QStringLiteral("cloud_username_invalid")},
    {QStringLiteral("username_unchanged"), QStringLiteral("cloud_username_unchanged")},
    {QStringLiteral("password_too_short"), QStringLiteral("cloud_password_too_short")},
    {QStringLiteral("bad_credentials"), QStringLiteral("cloud_bad_credentials")},
    {QStringLiteral("missing_token"), QStringLiteral("cloud_signin_required")},
    {QStringLiteral("unknown_token"), QStringLiteral("cloud_signin_required")},
    {QStringLiteral("too_many_attempts"), QStringLiteral("cloud_too_many_attempts")},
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
