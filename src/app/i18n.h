#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

namespace tarnwick {

inline constexpr const char* LANGUAGE_ZH = "zh-CN";
inline constexpr const char* LANGUAGE_EN = "en-US";
inline constexpr const char* DEFAULT_LANGUAGE = LANGUAGE_ZH;

using MessageTable = QHash<QString, QString>;

// The text of message `key` in `language`, falling back to Chinese and then to the key
// itself; `values` fill the placeholders ("{name}", "{seconds:.1f}").
QString t(const QString& key, const QString& language = DEFAULT_LANGUAGE,
          const QVariantMap& values = {});

// The catalogue: language code ("zh-CN", "en-US") -> key -> text. Loaded once, read-only.
const QHash<QString, MessageTable>& messages();

// t() over the given tables instead of the catalogue.
QString lookup_message(const QHash<QString, MessageTable>& tables, const QString& key,
                       const QString& language, const QVariantMap& values = {});

// `text` with every "{name}" or "{name:.Nf}" replaced from `values`, and every
// "{name|one|other}" by the word for that count (English needs "1 game", "2 games"); a
// placeholder without a value is kept as it is.
QString fill_placeholders(const QString& text, const QVariantMap& values);

} // namespace tarnwick
