/*
 * Finds out whether a newer release is on offer, and works out the installer's name and the folder
 * for it. A check fetches the manifests in parallel, one thread for each URL, reads from each
 * manifest the offer for one platform, and keeps the highest version. One deadline covers the
 * whole check, and the fetching threads share nothing but read-only input and a result slot of
 * their own. A manifest that is late, too large or malformed counts as absent, so one bad server
 * does not spoil the answer of another.
 */
#include "core/update/updater.h"

#include "app/identity.h"
#include "data/settings.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarnwick::update {

QStringList primary_manifest_urls() {
    return {QString::fromLatin1(DEFAULT_SERVER_URL) + QStringLiteral("/version.json")};
}

QStringList fallback_manifest_urls() {
    // The path starts with a slash, which mid(1) drops so that section 0 is the owner: "/a/b"
    // gives "a" and "b".
    const QString repository = QUrl(QString::fromLatin1(GITHUB_URL)).path().mid(1);
    const QString owner = repository.section('/', 0, 0);
    const QString name = repository.section('/', 1, 1);
    return {
        QStringLiteral("https://cdn.jsdelivr.net/gh/%1/%2@main/version.json").arg(owner, name),
        QStringLiteral("https://raw.githubusercontent.com/%1/%2/main/version.json")
            .arg(owner, name),
    };
}

// Never fails: characters other than digits are skipped and a piece without digits counts as 0.
// "v1.2-rc3" gives {1, 23}, and empty text gives {0}.
QList<int> parse_version(const QString& text) {
    QList<int> numbers;
    for (const QString& piece : text.trimmed().split('.')) {
        int value = 0;
        for (const QChar c : piece) {
            // The limit is tested before multiplying, so the largest result is 99,999,999 * 10 + 9
            // = 999,999,999, which fits an int. Further digits are dropped.
            if (c >= '0' && c <= '9' && value < 100'000'000) {
                value = value * 10 + (c.unicode() - '0');
            }
        }
        numbers.append(value);
    }
    return numbers;
}

bool is_newer(const QString& candidate, const QString& current) {
    QList<int> a = parse_version(candidate);
    QList<int> b = parse_version(current);
    // A list that is a prefix of another compares as smaller, so without the zeros "1.2.0" would
    // count as newer than "1.2". The numbers then compare from left to right, which puts 1.10
    // above 1.9.
    while (a.size() < b.size()) {
        a.append(0);
    }
    while (b.size() < a.size()) {
        b.append(0);
    }
    return a > b;
}

// Unknown systems fall back to linux and unknown processors to x86_64, so a key always comes out:
// "macos" with "ARM64" gives "macos-arm64".
QString platform_key(const QString& system, const QString& machine) {
    const QString os = system == QStringLiteral("windows") || system == QStringLiteral("macos")
                           ? system
                           : QStringLiteral("linux");
    const QString arch = machine.toLower();
    const bool arm = arch == QStringLiteral("arm64") || arch == QStringLiteral("aarch64");
    return os + (arm ? QStringLiteral("-arm64") : QStringLiteral("-x86_64"));
}

QString platform_key() {
#if defined(Q_OS_WIN)
    const QString system = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    const QString system = QStringLiteral("macos");
#else
    const QString system = QStringLiteral("linux");
#endif
    return platform_key(system, QSysInfo::currentCpuArchitecture());
}

namespace {

// How often a running check asks whether it should give up.
constexpr std::chrono::milliseconds CANCEL_POLL{50};

// Values that are not strings are read as their JSON text, so an unquoted 2.1 becomes "2.1". Null
// becomes empty, just like a missing field in field(), and callers need only test isEmpty().
QString field_text(const Manifest& value) {
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>()).trimmed();
    }
    if (value.is_null()) {
        return {};
    }
    return QString::fromStdString(value.dump()).trimmed();
}

QString field(const Manifest& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? QString() : field_text(*it);
}

// A request that does not end before `deadline` is abandoned, however steadily bytes
// come: a server dripping one byte at a time never trips a per-read time-out.
std::optional<QByteArray> fetch_manifest_body(const QString& url, QDeadlineTimer deadline,
                                              const CancelCheck& should_cancel) {
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Tarnwick/") + QString::fromLatin1(APP_VERSION));
    // The cap counts the bytes sent, never what a compressed body would expand to.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    // Declared after the manager so that it is destroyed first. The manager is the reply's parent
    // and would otherwise delete it before the unique_ptr did so again.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    reply->setReadBufferSize(64 * 1024);
    QByteArray body;
    bool refused = false;
    QEventLoop loop;
    // Runs on headers, on data and once after the loop. A declared length above the cap refuses
    // the reply before its body is read, but the header may be absent, so the collected size is
    // checked as well. A body can pass the cap by at most one 64 KiB read before it is thrown
    // away.
    const auto take = [&] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > MAX_MANIFEST_BYTES) {
            refused = true;
        }
        while (!refused && reply->bytesAvailable() > 0) {
            body += reply->read(64 * 1024);
            refused = body.size() > MAX_MANIFEST_BYTES;
        }
        if (refused) {
            body.clear();
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    // Aborting makes the reply emit finished, which is what ends the loop. The flag is set first
    // so that the result is refused whatever has already been collected.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        refused = true;
        reply->abort();
    });
    // The clamp also catches -1, which remainingTime() returns for a deadline that never expires.
    // Such a deadline would give up at once, so callers must pass a finite one.
    timer.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
    // A closing window stops the check instead of waiting out its deadline.
    QTimer poll;
    if (should_cancel) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (should_cancel()) {
                refused = true;
                reply->abort();
            }
        });
        poll.start(CANCEL_POLL);
    }
    // If the reply had already finished, its signal would be gone and nothing would quit the loop.
    if (!reply->isFinished()) {
        loop.exec();
    }
    // Collects what is still buffered when the reply ends, under the same cap.
    take();
    if (refused || reply->error() != QNetworkReply::NoError) {
        return std::nullopt;
    }
    return body;
}

std::optional<Manifest> fetch_manifest(const QString& url, QDeadlineTimer deadline,
                                       const CancelCheck& should_cancel) {
    const std::optional<QByteArray> body = fetch_manifest_body(url, deadline, should_cancel);
    if (!body) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*body);
    // Bytes that are not valid UTF-8 reject the whole manifest; otherwise replacement characters
    // could end up in the version or the notes.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // With exceptions switched off, broken JSON comes back as a discarded value, which is_object()
    // rejects along with arrays and plain values. This runs in a bare thread, where an escaping
    // exception would end the program.
    Manifest manifest = Manifest::parse(text.toStdString(), nullptr, false);
    if (!manifest.is_object()) {
        return std::nullopt;
    }
    return manifest;
}

} // namespace

std::optional<UpdateInfo> manifest_offer(const Manifest& manifest, const QString& current,
                                         const QString& key) {
    const QString latest = field(manifest, "latest");
    QString url;
    QString sha256;
    const auto urls = manifest.find("urls");
    // The entry for this platform comes first, and its digest is read only when its URL is
    // present, so the two always belong together.
    if (urls != manifest.end() && urls->is_object() && urls->contains(key.toStdString())) {
        url = field_text((*urls)[key.toStdString()]);
        const auto digests = manifest.find("sha256s");
        if (!url.isEmpty() && digests != manifest.end() && digests->is_object()) {
            sha256 = field(*digests, key.toStdString().c_str());
        }
    }
    // The top-level pair serves only windows keys. On other systems a manifest without an entry of
    // their own gives no offer.
    if (url.isEmpty() && key.startsWith(QStringLiteral("windows"))) {
        url = field(manifest, "url");
        sha256 = field(manifest, "sha256");
    }
    // An overlong version drops the offer, while overlong notes are merely cut. An equal version
    // is not an offer either, so "1.2.0" is refused when "1.2" is running.
    if (latest.isEmpty() || latest.size() > MAX_VERSION_LENGTH || url.isEmpty() ||
        !is_newer(latest, current)) {
        return std::nullopt;
    }
    return UpdateInfo{latest, url, field(manifest, "notes").left(MAX_NOTES_LENGTH),
                      sha256.toLower()};
}

std::vector<Manifest> fetch_manifests(const QStringList& urls, QDeadlineTimer deadline,
                                      const CancelCheck& should_cancel) {
    // Sized before any thread starts, so the slots never move and each thread writes its own
    // without a lock.
    std::vector<std::optional<Manifest>> results(urls.size());
    std::vector<std::unique_ptr<QThread>> threads;
    // Requests end at the earlier of their own time-out and the deadline of the whole check.
    QDeadlineTimer each(REQUEST_TIMEOUT);
    if (deadline < each) {
        each = deadline;
    }
    for (qsizetype i = 0; i < urls.size(); ++i) {
        // The callback is shared by reference and may be called from several threads at once, so
        // it must be fit for that.
        threads.emplace_back(QThread::create([&results, &urls, i, each, &should_cancel] {
            results[i] = fetch_manifest(urls[i], each, should_cancel);
        }));
        threads.back()->start();
    }
    // The threads refer to this function's locals and arguments, so it must not return before they
    // have all ended.
    for (auto& thread : threads) {
        thread->wait();
    }
    std::vector<Manifest> usable;
    for (auto& result : results) {
        if (result) {
            usable.push_back(std::move(*result));
        }
    }
    return usable;
}

std::optional<UpdateInfo> check_for_update(const QString& current, bool strict, bool quick,
                                           const QString& key, const QStringList& primary_urls,
                                           const QStringList& fallback_urls,
                                           const CancelCheck& should_cancel) {
    const QDeadlineTimer deadline(CHECK_DEADLINE);
    std::vector<Manifest> manifests;
    if (quick) {
        manifests = fetch_manifests(primary_urls, deadline, should_cancel);
        // The fallbacks are asked only when no primary gave a manifest, not when one merely has
        // nothing newer. They get just the time left on the same deadline, and a cancelled check
        // does not start this second round.
        if (manifests.empty() && !(should_cancel && should_cancel())) {
            manifests = fetch_manifests(fallback_urls, deadline, should_cancel);
        }
    } else {
        manifests = fetch_manifests(primary_urls + fallback_urls, deadline, should_cancel);
    }
    if (manifests.empty()) {
        // Strict callers can thus tell an unreachable server from "nothing newer", which returns
        // an empty offer in both modes.
        if (strict) {
            throw UpdateCheckError(QStringLiteral("no manifest could be fetched"));
        }
        return std::nullopt;
    }
    std::optional<UpdateInfo> best;
    for (const Manifest& manifest : manifests) {
        auto offer = manifest_offer(manifest, current, key);
        // Only a strictly newer version replaces the best, so on a tie the earlier URL wins: of
        // 1.4, 1.5 and 1.5.0 the second is kept.
        if (offer && (!best || is_newer(offer->version, best->version))) {
            best = std::move(offer);
        }
    }
    return best;
}

QString installer_file_name(const QString& version) {
    return QStringLiteral("Tarnwick_Setup_") + version + QStringLiteral(".exe");
}

QString temporary_folder() {
    // Qt gives an empty path for a TMPDIR that does not exist, and an empty base would put
    // the update folder in the working directory.
    const QString named = QDir::tempPath();
    if (!named.isEmpty() && QDir::isAbsolutePath(named) && QFileInfo(named).isDir()) {
        return named;
    }
#ifdef Q_OS_UNIX
    if (QFileInfo(QStringLiteral("/tmp")).isDir()) {
        return QStringLiteral("/tmp");
    }
#endif
    // Empty tells update_folder() that no usable base exists, and it passes that on to its caller.
    return {};
}

// Only builds the path and creates nothing. With base "/tmp" and user id 1000 the result is
// "/tmp/Tarnwick-1000/updates". A given download_dir is used as it is, without the checks made on
// the temporary folder.
QString update_folder(const QString& download_dir) {
    const QString base = download_dir.isEmpty() ? temporary_folder() : download_dir;
    if (base.isEmpty()) {
        return {};
    }
#ifdef Q_OS_UNIX
    // The temporary directory is shared: each user has a folder of their own in it.
    return QDir(base).filePath(QStringLiteral("Tarnwick-%1/updates").arg(::geteuid()));
#else
    return QDir(base).filePath(QStringLiteral("Tarnwick/updates"));
#endif
}

} // namespace tarnwick::update
