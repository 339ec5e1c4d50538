/*
 * Validates names and passwords, hashes passwords, and makes and parses session tokens with
 * libsodium, which expects sodium_init() to have run first. issue_token() and split_token() digest
 * the verifier the same way, so a returned token yields the stored hash again, ready for
 * same_secret().
 */
#include "credentials.h"

#include <QRegularExpression>
#include <sodium.h>

namespace tarnwick::cloud {

namespace {

constexpr int SELECTOR_BYTES = 12;
constexpr int VERIFIER_BYTES = 32;

QByteArray random_bytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return bytes;
}

// A fast unkeyed hash is enough because the verifier is 32 random bytes, unlike a password. The
// input is the hex text, not the raw bytes.
QByteArray verifier_digest(const QByteArray& verifier) {
    QByteArray digest(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(verifier.constData()),
                       verifier.size(), nullptr, 0);
    return digest;
}

} // namespace

bool username_valid(const QString& username) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.\\-]{3,32}$"));
    return pattern.match(username).hasMatch();
}

bool password_long_enough(const QString& password) {
    // A character outside the basic plane, such as an emoji, counts once here but twice in
    // QString::size().
    return password.toUcs4().size() >= 8;
}

QString hash_password(const QString& password) {
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // The result string carries its own random salt and cost settings, so hashing one password
    // twice gives different strings and verify_password() needs nothing else.
    if (crypto_pwhash_str_alg(hash, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(hash);
}

bool verify_password(const QString& hash, const QString& password) {
    const QByteArray stored = hash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

void verify_dummy_password(const QString& password) {
    // Hashed on the first call and then kept, so later calls cost one verification.
    static const QString dummy = hash_password(QStringLiteral("not-a-real-password"));
    verify_password(dummy, password);
}

IssuedToken issue_token() {
    const QByteArray selector = random_bytes(SELECTOR_BYTES).toHex();
    const QByteArray verifier = random_bytes(VERIFIER_BYTES).toHex();
    return {QString::fromLatin1(selector + '.' + verifier), selector, verifier_digest(verifier)};
}

std::optional<TokenParts> split_token(const QString& token) {
    const QByteArray bytes = token.trimmed().toLatin1();
    const qsizetype dot = bytes.indexOf('.');
    // Hex doubles the sizes: the dot must be at index 24 and the whole be 24 + 1 + 64 = 89
    // characters. A missing dot gives -1 and fails too.
    if (dot != SELECTOR_BYTES * 2 || bytes.size() != dot + 1 + VERIFIER_BYTES * 2)
        return std::nullopt;
    return TokenParts{bytes.left(dot), verifier_digest(bytes.mid(dot + 1))};
}

bool same_secret(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

} // namespace tarnwick::cloud
