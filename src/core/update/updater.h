#pragma once

#include "app/identity.h"
#include "core/failure.h"

#include <QDeadlineTimer>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace tarnwick::update {

QStringList primary_manifest_urls();
QStringList fallback_manifest_urls();

inline const QStringList PRIMARY_MANIFEST_URLS = primary_manifest_urls();
inline const QStringList FALLBACK_MANIFEST_URLS = fallback_manifest_urls();
inline const QStringList MANIFEST_URLS = PRIMARY_MANIFEST_URLS + FALLBACK_MANIFEST_URLS;

// The whole of one manifest request, from asking to the last byte.
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT{4000};
// The whole of a check: a quick one may ask the primary address and then the mirrors.
inline constexpr std::chrono::milliseconds CHECK_DEADLINE = 2 * REQUEST_TIMEOUT;
// A manifest is a few hundred bytes; anything past these is not one.
inline constexpr qint64 MAX_MANIFEST_BYTES = 1024 * 1024;
inline constexpr qsizetype MAX_VERSION_LENGTH = 64;
// Longer release notes are cut to this many characters.
inline constexpr qsizetype MAX_NOTES_LENGTH = 4000;
// Redirects followed for one request before it counts as a loop.
inline constexpr int MAX_REDIRECTS = 10;
// Per network operation.
inline constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT{15000};
inline constexpr qint64 DOWNLOAD_CHUNK_SIZE = 65536;
inline constexpr qint64 MAX_UPDATE_SIZE = 1073741824;

struct UpdateInfo {
    QString version;
    QString url;
    QString notes;
    // Lowercase hexadecimal SHA-256 of the download; empty when the manifest gave none.
    QString sha256;
    bool operator==(const UpdateInfo&) const = default;
};

class UpdateError : public FailureError {
public:
    explicit UpdateError(const QString& message) : FailureError(Failure::text(message)) {}
    // A failure the player reads in their language; `detail` keeps the English text.
    explicit UpdateError(const Failure& failure) : FailureError(failure) {}
};

class UpdateCheckError : public UpdateError {
public:
    using UpdateError::UpdateError;
};

class UpdateDownloadError : public UpdateError {
public:
    using UpdateError::UpdateError;
};

class UpdateDownloadCancelledError : public UpdateError {
public:
    UpdateDownloadCancelledError() : UpdateError(QStringLiteral("update download cancelled")) {}
};

using Manifest = nlohmann::json;
using ProgressCallback = std::function<void(qint64 downloaded, qint64 total)>;
using CancelCheck = std::function<bool()>;

QList<int> parse_version(const QString& text);
bool is_newer(const QString& candidate, const QString& current);

QString platform_key();
// The key for an operating system ("windows", "macos", anything else) and a machine name.
QString platform_key(const QString& system, const QString& machine);

// What one manifest offers on the platform `key` to a program at version `current`;
// nothing when its version is longer than MAX_VERSION_LENGTH.
std::optional<UpdateInfo> manifest_offer(const Manifest& manifest, const QString& current,
                                         const QString& key);

// The usable manifests in the order of `urls`, all fetched at once, each within
// REQUEST_TIMEOUT and `deadline` whichever comes first; a body over MAX_MANIFEST_BYTES is
// not usable.
std::vector<Manifest> fetch_manifests(const QStringList& urls,
                                      QDeadlineTimer deadline = QDeadlineTimer::Forever,
                                      const CancelCheck& should_cancel = {});

// The best offer, or absent, within CHECK_DEADLINE. Throws UpdateCheckError when `strict`
// and no manifest answered.
std::optional<UpdateInfo>
check_for_update(const QString& current = QString::fromLatin1(APP_VERSION), bool strict = false,
                 bool quick = false, const QString& key = platform_key(),
                 const QStringList& primary_urls = PRIMARY_MANIFEST_URLS,
                 const QStringList& fallback_urls = FALLBACK_MANIFEST_URLS,
                 const CancelCheck& should_cancel = {});

QString installer_file_name(const QString& version);
// The folder "Tarnwick-<user id>/updates" ("Tarnwick/updates" on Windows, whose temporary
// directory is the user's own) under `download_dir`, or under the temporary directory.
// The download makes both levels the user's alone and refuses them otherwise. Empty when
// there is no temporary directory to put it in.
QString update_folder(const QString& download_dir = {});

// The system's temporary directory, absolute; "/tmp" when TMPDIR names a folder that does
// not exist, and empty when neither exists.
QString temporary_folder();

// Downloads the archive at `url` (HTTPS only), checks it against `sha256`, unpacks the
// installer for `version` from the same open file and returns its path. Throws UpdateDownloadError
// or UpdateDownloadCancelledError. `extra_ca_certificates` are trusted besides the system's (tests
// use it for a certificate of their own; the program never sets it).
QString download_update(const QString& url, const QString& version, const QString& sha256,
                        const ProgressCallback& progress = {},
                        const CancelCheck& should_cancel = {}, const QString& download_dir = {},
                        const QList<QSslCertificate>& extra_ca_certificates = {});

} // namespace tarnwick::update
