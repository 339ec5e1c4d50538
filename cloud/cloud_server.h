#pragma once

#include "backend_stream.h"
#include "cloud_store.h"
#include "rate_limiter.h"
#include "request_gate.h"
#include "worker_pool.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QNetworkAccessManager>
#include <chrono>
#include <optional>

namespace tarnwick::cloud {

struct ServerConfig {
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 8765;
    QString database = QStringLiteral("tarnwick-cloud.sqlite");
    QString version_file;
    BackendConfig backend;
    // Sign-ins and sign-ups per client address.
    int attempt_limit = 10;
    std::chrono::seconds attempt_window{300};
    // Failed sign-ins per account name from one client address: a stranger's guesses
    // elsewhere never lock the owner out.
    int account_attempt_limit = 10;
    std::chrono::seconds account_attempt_window{900};
    // A session unused this long ends; an account keeps at most this many, the oldest
    // ending first.
    std::chrono::seconds session_idle{30LL * 24 * 3600};
    int sessions_per_account = 20;
    // Samples per installation and per client address, within one window.
    int sample_limit = 120;
    int sample_address_limit = 600;
    std::chrono::seconds sample_window{3600};
    // Bytes of sample bodies the database holds at most; later samples are refused.
    qint64 sample_store_bytes = 512LL * 1024 * 1024;
    // Threads that hash passwords, each needing 64 MiB while it works, and the sign-ins
    // that may wait for them; more are answered 503 "busy" at once.
    int hash_threads = 2;
    int hash_queue = 16;
    ConnectionLimits connections;
};

// The largest request bodies taken: account routes (and any other path) and the routes
// that carry a game.
inline constexpr qint64 ACCOUNT_BODY_CAP = 4 * 1024;
inline constexpr qint64 GAME_BODY_CAP = 2 * 1024 * 1024;

// The routes of the cloud service: accounts, the coach reply, review samples and the
// update manifest.
class CloudServer : public QObject {
    Q_OBJECT

public:
    CloudServer(const ServerConfig& config, CloudStore& store, QObject* parent = nullptr);

    // The port listened on (useful when 0 asked for any free one), or 0 on failure.
    quint16 listen();

private:
    void register_account(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void sign_in(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    QHttpServerResponse sign_out(const QHttpServerRequest& request);
    QHttpServerResponse account(const QHttpServerRequest& request);
    QHttpServerResponse rename(const QHttpServerRequest& request);
    QHttpServerResponse add_sample(const QHttpServerRequest& request);
    QHttpServerResponse version_manifest() const;
    void analyze(const QHttpServerRequest& request, QHttpServerResponder&& responder);

    // A fresh session token for `account`, with the reply that hands it over. Throws
    // StoreError, so that a caller's transaction rolls back.
    QHttpServerResponse start_session(const Account& account);

    // The signed-in account, or the error reply for a missing or unknown token.
    std::variant<Account, QHttpServerResponse> authenticate(const QHttpServerRequest& request);

    ServerConfig config_;
    CloudStore& store_;
    QHttpServer http_;
    QNetworkAccessManager network_;
    RateLimiter attempts_;
    RateLimiter account_failures_;
    RateLimiter samples_;
    RateLimiter address_samples_;
    // Last member: destroyed first, so no hashing result arrives after the rest is gone.
    WorkerPool hashing_;
};

} // namespace tarnwick::cloud
