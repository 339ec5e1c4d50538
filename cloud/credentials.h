#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarnwick::cloud {

// Usernames are 3-32 ASCII letters, digits, underscores, dots or dashes.
bool username_valid(const QString& username);
// At least 8 characters, counted as Unicode code points.
bool password_long_enough(const QString& password);

// An Argon2id hash string (libsodium's self-describing format); empty when hashing failed.
QString hash_password(const QString& password);
bool verify_password(const QString& hash, const QString& password);
// Spends the same work as a real check so that an unknown name answers no faster.
void verify_dummy_password(const QString& password);

// A session token is "<selector>.<verifier>": the selector finds the session row, and
// only a hash of the verifier is stored, so a leaked database cannot sign anybody in.
struct IssuedToken {
    QString token;
    QByteArray selector;
    QByteArray verifier_hash;
};
IssuedToken issue_token();

struct TokenParts {
    QByteArray selector;
    QByteArray verifier_hash;
};
std::optional<TokenParts> split_token(const QString& token);

// Constant-time comparison of two secrets of equal length; unequal lengths never match.
bool same_secret(const QByteArray& a, const QByteArray& b);

} // namespace tarnwick::cloud
