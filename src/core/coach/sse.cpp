/*
 * Turns the bytes of a streamed chat reply into text in two steps: the reader cuts out the
 * payloads of data lines, and parse_chat_chunk classifies each one. The reader carries an
 * unfinished line between feeds, so finish must follow the last bytes.
 */
#include "core/coach/sse.h"

#include <nlohmann/json.hpp>

namespace tarnwick::coach {

namespace {

std::optional<QByteArray> data_payload(QByteArray line) {
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.startsWith("data:"))
        return std::nullopt;
    // Only one space belongs to the field syntax; further spaces are part of the payload.
    QByteArray payload = line.mid(5);
    if (payload.startsWith(' '))
        payload.remove(0, 1);
    return payload;
}

} // namespace

QList<QByteArray> SseLineReader::feed(const QByteArray& bytes) {
    pending_ += bytes;
    QList<QByteArray> payloads;
    qsizetype start = 0;
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n', start)) {
        // Feeding "data: a\nda" returns "a" and leaves "da" pending for the next call.
        if (auto payload = data_payload(pending_.mid(start, end - start)))
            payloads.append(*payload);
        start = end + 1;
    }
    pending_.remove(0, start);
    return payloads;
}

QList<QByteArray> SseLineReader::finish() {
    QList<QByteArray> payloads;
    if (auto payload = data_payload(pending_))
        payloads.append(*payload);
    pending_.clear();
    return payloads;
}

ChatChunk parse_chat_chunk(const QByteArray& payload) {
    const QByteArray trimmed = payload.trimmed();
    if (trimmed == "[DONE]")
        return {ChatChunk::Kind::done, {}};
    if (trimmed.isEmpty())
        return {};
    // With exceptions turned off, malformed JSON yields a discarded value, which is reported as an
    // error chunk with at most 200 bytes quoted.
    const auto json = nlohmann::json::parse(trimmed.begin(), trimmed.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return {ChatChunk::Kind::error, QStringLiteral("Unexpected data in the reply stream: %1")
                                            .arg(QString::fromUtf8(trimmed.left(200)))};
    // Looked for before the choices, so a payload holding both counts as an error; a null error
    // counts as none.
    if (const auto error = json.find("error"); error != json.end() && !error->is_null()) {
        std::string message = "The service reported an error in the reply stream.";
        if (error->is_object() && error->contains("message") && (*error)["message"].is_string())
            message = (*error)["message"].get<std::string>();
        else if (error->is_string())
            message = error->get<std::string>();
        return {ChatChunk::Kind::error, QString::fromStdString(message)};
    }
    // Chunks without usable text, such as one with no choices, return the default kind, skip, and
    // do not end the stream.
    const auto choices = json.find("choices");
    if (choices == json.end() || !choices->is_array() || choices->empty())
        return {};
    const auto& first = choices->front();
    if (!first.is_object() || !first.contains("delta") || !first["delta"].is_object())
        return {};
    const auto& delta = first["delta"];
    const auto content = delta.find("content");
    if (content == delta.end() || !content->is_string())
        return {};
    QString text = QString::fromStdString(content->get<std::string>());
    if (text.isEmpty())
        return {};
    return {ChatChunk::Kind::text, text};
}

} // namespace tarnwick::coach
