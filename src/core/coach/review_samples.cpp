/*
 * Builds review samples from a finished coach reply and posts them to the service, either on the
 * calling thread, on a detached thread or in a worker. All three ways end in post_sample, which
 * turns every failure into false. The detached threads share one registry: each is counted in
 * before it starts and out when its request is over, and the application's shutdown raises a flag
 * and waits a short while for the count to reach zero. Samples whose game text is empty after
 * stripping are refused before a background or direct upload begins.
 */
#include "core/coach/review_samples.h"

#include "core/coach/http_exchange.h"
#include "data/settings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnwick::coach {

namespace {

// Uploads still running; the application object waits for them to notice that it is
// going away, so that no upload touches Qt after it is gone.
struct UploadRegistry {
    // Guards `running` and `hooked`; `abandon` is atomic because uploads poll it without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::atomic<bool> abandon{false};
    QCoreApplication* hooked = nullptr;
};

UploadRegistry& uploads() {
    static auto* registry = new UploadRegistry; // never destroyed: threads may outlive main
    return *registry;
}

// Runs as the application object is destroyed. The exchange polls its cancel function every 50 ms,
// so uploads normally end well within the two seconds; the limit keeps a stuck one from blocking
// the exit.
void abandon_uploads() {
    UploadRegistry& registry = uploads();
    registry.abandon = true;
    std::unique_lock lock(registry.mutex);
    registry.changed.wait_for(lock, std::chrono::seconds(2),
                              [&registry] { return registry.running == 0; });
    // Cleared so that a later application object is hooked again, even if it has the same address.
    registry.hooked = nullptr;
}

bool post_sample(const QString& server, const QJsonObject& sample,
                 std::chrono::milliseconds timeout, const std::function<bool()>& cancelled) {
    // The endpoint path starts with a slash, so trailing slashes are removed here to avoid a
    // double one.
    QString base = server.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return false;
    HttpExchange exchange;
    exchange.method = "POST";
    exchange.url = QUrl(base + QLatin1String(SAMPLE_ENDPOINT));
    exchange.json_body = QJsonDocument(sample).toJson(QJsonDocument::Compact);
    exchange.idle_timeout = timeout;
    exchange.cancelled = cancelled;
    // An exception leaving a detached thread would end the whole program, so all of them become
    // false.
    try {
        const HttpOutcome outcome = run_http_exchange(exchange);
        // An HTTP error reply also has failure none, so the status must be tested as well.
        return outcome.failure == HttpFailure::none && outcome.status > 0 && outcome.status < 400;
    } catch (...) {
        return false;
    }
}

bool has_game(const std::optional<QJsonObject>& sample) {
    return sample && !sample->value(QStringLiteral("pgn")).toString().trimmed().isEmpty();
}

} // namespace

QString strip_pgn_headers(const QString& pgn) {
    // The two-character Windows ending comes first in the pattern, so it counts as one break and
    // adds no empty line.
    static const QRegularExpression line_break(
        QStringLiteral("\\r\\n|[\\n\\r\\x0b\\x0c\\x1c\\x1d\\x1e\\x{85}\\x{2028}\\x{2029}]"));
    // Matches only when the tag pair fills the line. The quoted value accepts backslash escapes,
    // so an escaped quote does not end it early.
    static const QRegularExpression tag_pair(
        QStringLiteral("^\\[\\s*([A-Za-z0-9_]+)\\s+\"(?:[^\"\\\\]|\\\\.)*\"\\s*\\]\\s*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    QStringList kept;
    for (const QString& line : pgn.split(line_break)) {
        const QRegularExpressionMatch match = tag_pair.match(line);
        if (!match.hasMatch()) {
            kept.append(line);
            continue;
        }
        const QString name = match.captured(1).toLower();
        // The name was lowered first, so "SetUp" and "FEN" match however they are written; a line
        // such as [Event "Open"] is dropped.
        if (name == QLatin1String("fen") || name == QLatin1String("setup"))
            kept.append(line.trimmed());
    }
    // Text made up only of dropped tags and blank lines becomes empty here, which has_game then
    // refuses.
    return kept.join(QLatin1Char('\n')).trimmed();
}

QJsonObject build_sample(const QString& pgn, const QString& analysis, const Conversation& messages,
                         const QString& reply, const QString& language,
                         const QString& client_version, const QString& install_id,
                         const QString& source, const QString& side) {
    QJsonArray turns;
    // Other roles are filtered out before the limit is applied, so they do not use up places in
    // the history.
    for (const ChatMessage& message : messages) {
        if (message.role == QLatin1String("user") || message.role == QLatin1String("assistant"))
            turns.append(QJsonObject{{QStringLiteral("role"), message.role},
                                     {QStringLiteral("content"), message.content}});
    }
    QJsonArray history;
    // Keeps the newest turns in their order: with 45 turns the loop starts at 5 and takes 40; with
    // 10 it starts at 0.
    for (qsizetype i = std::max<qsizetype>(0, turns.size() - MAX_MESSAGES); i < turns.size(); ++i)
        history.append(turns.at(i));
    // A side other than these two exact words is sent as an empty string.
    const bool known = side == QLatin1String("white") || side == QLatin1String("black");
    return {{QStringLiteral("pgn"), strip_pgn_headers(pgn)},
            {QStringLiteral("analysis"), analysis.trimmed()},
            {QStringLiteral("history"), history},
            {QStringLiteral("reply"), reply},
            {QStringLiteral("language"), language},
            {QStringLiteral("client_version"), client_version},
            {QStringLiteral("install_id"), install_id},
            {QStringLiteral("source"), source.isEmpty() ? QStringLiteral("local") : source},
            {QStringLiteral("side"), known ? side : QString()}};
}

bool send_sample(const QString& server, const std::optional<QJsonObject>& sample,
                 std::chrono::milliseconds timeout) {
    if (!has_game(sample))
        return false;
    // Blocks the caller. Passing a function that answers false also replaces the default check of
    // the thread's interruption flag, so only a reply, a failure or the timeout ends it.
    return post_sample(server, *sample, timeout, [] { return false; });
}

void send_sample_async(const QString& server, const QJsonObject& sample) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !has_game(sample))
        return;
    UploadRegistry& registry = uploads();
    {
        std::lock_guard lock(registry.mutex);
        // Registers the shutdown routine once per application object and lowers the flag that an
        // earlier shutdown left raised.
        if (registry.hooked != app) {
            registry.hooked = app;
            registry.abandon = false;
            qAddPostRoutine(abandon_uploads);
        }
        // Counted before the thread exists, so a shutdown in between cannot see zero and stop
        // waiting too soon.
        ++registry.running;
    }
    // The address and sample are captured by value because the thread outlives this call.
    std::thread([server, sample] {
        UploadRegistry& registry = uploads();
        post_sample(server, sample, SAMPLE_TIMEOUT,
                    [&registry] { return registry.abandon.load(); });
        // Reached only after post_sample has returned, when its network objects are already
        // destroyed.
        std::lock_guard lock(registry.mutex);
        --registry.running;
        registry.changed.notify_all();
    }).detach();
}

std::optional<QJsonObject> local_sample(const QString& pgn, const QString& analysis,
                                        const Conversation& messages, const QString& reply,
                                        const QString& language, const QString& version,
                                        const QString& side) {
    // Checked first, so no installation id is created for a player who does not share.
    if (!get_share_reviews())
        return std::nullopt;
    QJsonObject sample = build_sample(pgn, analysis, messages, reply, language, version,
                                      get_install_id(), QStringLiteral("local"), side);
    if (!has_game(sample))
        return std::nullopt;
    return sample;
}

SampleWorker::SampleWorker(QString server, QJsonObject sample, QObject* parent)
    : Worker(parent), server_(std::move(server)), sample_(std::move(sample)) {}

void SampleWorker::work() {
    // The result is dropped; a stop request reaches the exchange through its polled cancel
    // function.
    post_sample(server_, sample_, SAMPLE_TIMEOUT, [this] { return stop_requested(); });
}

std::optional<QJsonObject> maybe_send_local_sample(const QString& server, const QString& pgn,
                                                   const QString& analysis,
                                                   const Conversation& messages,
                                                   const QString& reply, const QString& language,
                                                   const QString& version, const QString& side) {
    if (!get_share_reviews())
        return std::nullopt;
    const QJsonObject sample = build_sample(pgn, analysis, messages, reply, language, version,
                                            get_install_id(), QStringLiteral("local"), side);
    if (!has_game(sample))
        return std::nullopt;
    // Returning the sample means only that it was handed over for upload, not that it arrived.
    send_sample_async(server, sample);
    return sample;
}

} // namespace tarnwick::coach

#include "moc_review_samples.cpp"
