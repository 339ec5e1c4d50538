/*
 * Posts one chat request to the backend and turns the streamed answer into signals. Each arrival
 * of bytes restarts the idle timer and passes through the line reader and the chunk parser. The
 * end of the reply, an error chunk or a silent backend then settles the outcome. Every way out
 * sets `ended_` first, which makes any later callback a no-op.
 */
#include "backend_stream.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tarnwick::cloud {

BackendStream::BackendStream(QNetworkAccessManager* network, const BackendConfig& config,
                             const QJsonArray& messages, QObject* parent)
    : QObject(parent) {
    QString base = config.base_url.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QNetworkRequest request(QUrl(base + QStringLiteral("/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "text/event-stream");
    if (!config.api_key.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + config.api_key.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    const QJsonObject body{{QStringLiteral("model"), config.model},
                           {QStringLiteral("messages"), messages},
                           {QStringLiteral("stream"), true}};
    reply_ = network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    idle_.setSingleShot(true);
    idle_.setInterval(config.idle_timeout_ms);
    connect(&idle_, &QTimer::timeout, this, [this] { fail(0); });
    connect(reply_, &QNetworkReply::readyRead, this, &BackendStream::read_available);
    connect(reply_, &QNetworkReply::finished, this, &BackendStream::complete);
    idle_.start();
}

// The caller's own way out: neither `finished` nor `failed` follows.
void BackendStream::abort() {
    ended_ = true;
    if (reply_)
        reply_->abort();
    deleteLater();
}

void BackendStream::read_available() {
    if (ended_ || !reply_)
        return;
    // Restarting here makes the timeout a limit on silence between arrivals, not on the whole
    // reply.
    idle_.start();
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return; // the error body is not needed; `complete` reports the status
    for (const QByteArray& payload : lines_.feed(reply_->readAll())) {
        const coach::ChatChunk chunk = coach::parse_chat_chunk(payload);
        if (chunk.kind == coach::ChatChunk::Kind::text)
            emit piece(chunk.text);
        else if (chunk.kind == coach::ChatChunk::Kind::error)
            return fail(0);
        // A slot connected to `piece` may have called `abort`, so the remaining payloads must not
        // be emitted.
        if (ended_)
            return;
    }
}

void BackendStream::complete() {
    if (ended_ || !reply_)
        return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return fail(status);
    if (reply_->error() != QNetworkReply::NoError)
        return fail(0);
    // Picks up bytes that arrived with the end of the reply; an error chunk among them ends the
    // stream through `fail`.
    read_available();
    if (ended_)
        return;
    ended_ = true;
    idle_.stop();
    emit finished();
    reply_->deleteLater();
    deleteLater();
}

void BackendStream::fail(int status) {
    if (ended_)
        return;
    // Must be set before `reply_->abort()`, which emits the reply's `finished` and so re-enters
    // `complete`.
    ended_ = true;
    idle_.stop();
    if (reply_) {
        reply_->abort();
        reply_->deleteLater();
    }
    emit failed(status);
    deleteLater();
}

} // namespace tarnwick::cloud
