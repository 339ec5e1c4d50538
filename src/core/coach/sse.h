#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace tarnwick::coach {

// Splits a server-sent event stream into the payloads of its "data:" lines as bytes
// arrive; a line cut between two network reads is held back until its end is seen.
class SseLineReader {
public:
    QList<QByteArray> feed(const QByteArray& bytes);
    // The payload of a last line that the stream ended without terminating.
    QList<QByteArray> finish();

private:
    QByteArray pending_;
};

// What one chat-completions stream payload carries.
struct ChatChunk {
    enum class Kind { text, done, skip, error };
    Kind kind = Kind::skip;
    QString text; // the delta text, or the error reported inside the stream
};

// Reads one payload: "[DONE]" ends the stream; a chunk gives its first choice's delta
// text (skipped when empty or when there is no choice); an "error" object is reported.
ChatChunk parse_chat_chunk(const QByteArray& payload);

} // namespace tarnwick::coach
