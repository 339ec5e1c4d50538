#pragma once

#include "core/coach/sse.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkReply;

namespace tarnwick::cloud {

// The OpenAI-compatible service that writes the coach's replies.
struct BackendConfig {
    QString base_url;
    QString api_key;
    QString model;
    int idle_timeout_ms = 60000;

    bool configured() const { return !base_url.isEmpty() && !model.isEmpty(); }
};

// One streamed chat-completions request to the backend. Emits `piece` for every text
// delta, then exactly one of `finished` or `failed`; deletes itself afterwards.
class BackendStream : public QObject {
    Q_OBJECT

public:
    BackendStream(QNetworkAccessManager* network, const BackendConfig& config,
                  const QJsonArray& messages, QObject* parent = nullptr);
    void abort();

signals:
    void piece(const QString& text);
    void finished();
    // `status` is the backend's HTTP status, or 0 when it could not be reached or the
    // stream broke off.
    void failed(int status);

private:
    void read_available();
    void complete();
    void fail(int status);

    QPointer<QNetworkReply> reply_;
    QTimer idle_;
    coach::SseLineReader lines_;
    bool ended_ = false;
};

} // namespace tarnwick::cloud
