/*
 * Runs one HTTP request to its end on the calling thread, passing body bytes to the caller's
 * handler as they arrive. Two timers watch the local event loop: one restarts whenever the reply
 * shows progress, the other polls for cancellation. Either timer, or a handler that is done or
 * throws, sets a flag and aborts the reply. Once the loop has quit, the flags are read in a fixed
 * order to choose the outcome.
 */
#include "core/coach/http_exchange.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <exception>

namespace tarnwick::coach {

namespace {

// In bytes, so 262144; the rest of a longer error body is read and dropped.
constexpr qsizetype MAX_ERROR_BODY = 256 * 1024;
constexpr std::chrono::milliseconds CANCEL_POLL{50};

} // namespace

HttpOutcome run_http_exchange(const HttpExchange& exchange, const BodyHandler& on_body) {
    QNetworkAccessManager network;
    QNetworkRequest request(exchange.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : exchange.headers)
        request.setRawHeader(name, value);
    if (exchange.json_body)
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));

    QNetworkReply* reply = exchange.json_body ? network.sendCustomRequest(request, exchange.method,
                                                                          *exchange.json_body)
                                              : network.sendCustomRequest(request, exchange.method);

    HttpOutcome outcome;
    std::exception_ptr thrown;
    bool timed_out = false;
    bool cancelled = false;
    bool enough = false;
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(static_cast<int>(exchange.idle_timeout.count()));
    QTimer poll;
    poll.setInterval(CANCEL_POLL);

    const auto status_of = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    // After the handler has thrown or had enough, later bytes are still drained but no longer
    // reach it.
    const auto take_body = [&] {
        const QByteArray bytes = reply->readAll();
        if (bytes.isEmpty() || thrown || enough)
            return;
        if (status_of() >= 400) {
            if (outcome.error_body.size() < MAX_ERROR_BODY)
                outcome.error_body += bytes.left(MAX_ERROR_BODY - outcome.error_body.size());
            return;
        }
        if (!on_body)
            return;
        // An exception must not pass through Qt's event loop, so it is stored here and rethrown
        // once the loop has ended.
        try {
            if (!on_body(bytes, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray())) {
                enough = true;
                reply->abort();
            }
        } catch (...) {
            thrown = std::current_exception();
            reply->abort();
        }
    };

    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const bool stop = exchange.cancelled ? exchange.cancelled()
                                             : QThread::currentThread()->isInterruptionRequested();
        if (stop) {
            cancelled = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        idle.start();
        take_body();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    idle.start();
    poll.start();
    // A reply that is already finished would not emit its signal again, and nothing would quit the
    // loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();
    poll.stop();

    // Collects what was still buffered at the finish. This call can itself set `thrown` or
    // `enough`, so both are tested after it.
    if (!thrown && !timed_out && !cancelled && !enough)
        take_body();
    outcome.status = status_of();
    outcome.content_type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QNetworkReply::NetworkError error = reply->error();
    delete reply;

    if (thrown)
        std::rethrow_exception(thrown);
    // The abort leaves an error on the reply, so returning here keeps the outcome a complete
    // reply.
    if (enough)
        return outcome;
    // Order matters: Qt also reports an error for HTTP statuses such as 404, so the status is
    // tested before the connection error. A 404 thus ends with failure none and status 404, while
    // status 0 means no HTTP reply came.
    if (cancelled)
        outcome.failure = HttpFailure::cancelled;
    else if (timed_out || error == QNetworkReply::TimeoutError)
        outcome.failure = HttpFailure::timeout;
    else if (outcome.status >= 400)
        outcome.failure = HttpFailure::none;
    else if (error != QNetworkReply::NoError || outcome.status == 0)
        outcome.failure = HttpFailure::connection;
    return outcome;
}

} // namespace tarnwick::coach
