#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tarnwick::coach {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP request run to its end on the calling thread (a worker thread; it spins a
// local event loop). Redirects are followed only to the same origin, so a bearer header
// never travels to another host.
struct HttpExchange {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> json_body;
    // Longest wait for the next sign of life: connecting, the headers, or body bytes.
    std::chrono::milliseconds idle_timeout{30000};
    // Polled while the exchange runs; by default the calling thread's interruption flag.
    std::function<bool()> cancelled;
};

enum class HttpFailure { none, timeout, connection, cancelled };

struct HttpOutcome {
    HttpFailure failure = HttpFailure::none;
    int status = 0;
    QByteArray content_type;
    QByteArray error_body; // the body of a reply whose status is 400 or above
};

// Thrown by the clients when the caller gave up on a request; workers end quietly on it.
struct RequestCancelled : std::runtime_error {
    RequestCancelled() : std::runtime_error("The request was cancelled.") {}
};

// Receives each piece of a successful reply's body with the reply's Content-Type, and
// answers whether it wants more. A stream that has said all it will say answers false.
using BodyHandler = std::function<bool(const QByteArray& bytes, const QByteArray& content_type)>;

// Runs the exchange. Every piece of a successful reply's body goes to `on_body` as it
// arrives. When it answers false the exchange ends there as a complete reply; an exception
// thrown there aborts the exchange and leaves this function.
HttpOutcome run_http_exchange(const HttpExchange& exchange, const BodyHandler& on_body = {});

} // namespace tarnwick::coach
