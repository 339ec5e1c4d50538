#pragma once

#include <QString>
#include <QVariantMap>

namespace tarnwick {

inline constexpr const char* LANGUAGE_ZH = "zh-CN";
inline constexpr const char* LANGUAGE_EN = "en-US";
inline constexpr const char* DEFAULT_LANGUAGE = LANGUAGE_ZH;

// The text of message `key` in `language`, falling back to Chinese and then to the key
// itself; `values` fill the placeholders ("{name}", "{seconds:.1f}").
QString t(const QString& key, const QString& language = DEFAULT_LANGUAGE,
          const QVariantMap& values = {});

} // namespace tarnwick
