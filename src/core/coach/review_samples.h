#pragma once

#include "core/coach/chat_message.h"
#include "core/coach/cloud_protocol.h"
#include "core/worker.h"

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <optional>

namespace tarnwick::coach {

inline constexpr const char* SAMPLE_ENDPOINT = protocol::SAMPLES_PATH;
inline constexpr std::chrono::seconds SAMPLE_TIMEOUT{20};
inline constexpr qsizetype MAX_MESSAGES = 40;

// The game without its tag pairs, except FEN and SetUp, which name no person and
// without which a game from a set-up position cannot be read.
QString strip_pgn_headers(const QString& pgn);

// The de-identified review sample: no account, key or token, only the installation id.
QJsonObject build_sample(const QString& pgn, const QString& analysis, const Conversation& messages,
                         const QString& reply, const QString& language,
                         const QString& client_version, const QString& install_id,
                         const QString& source = "local", const QString& side = {});

// Uploads a sample; true when the service accepted it. Never throws, retries or reports.
bool send_sample(const QString& server, const std::optional<QJsonObject>& sample,
                 std::chrono::milliseconds timeout = SAMPLE_TIMEOUT);

// Starts the upload on a background thread and returns at once. The thread never holds
// the application open: when the application object goes away, running uploads are
// abandoned.
void send_sample_async(const QString& server, const QJsonObject& sample);

// After a local-mode reply: builds the sample (creating the installation id on first
// use) and uploads it in the background. The sample sent, or nothing when the game
// strips to nothing.
std::optional<QJsonObject>
maybe_send_local_sample(const QString& server, const QString& pgn, const QString& analysis,
                        const Conversation& messages, const QString& reply, const QString& language,
                        const QString& version, const QString& side = {});

// The sample of a local-mode reply (creating the installation id on first use), or nothing
// when the player does not share reviews or the game strips to nothing.
std::optional<QJsonObject> local_sample(const QString& pgn, const QString& analysis,
                                        const Conversation& messages, const QString& reply,
                                        const QString& language, const QString& version,
                                        const QString& side = {});

// Uploads one sample on its own thread, held like every other worker; stop() abandons the
// request. It reports nothing: a sample that does not arrive is simply not counted.
class SampleWorker : public Worker {
    Q_OBJECT
public:
    SampleWorker(QString server, QJsonObject sample, QObject* parent = nullptr);

protected:
    void work() override;

private:
    QString server_;
    QJsonObject sample_;
};

} // namespace tarnwick::coach
