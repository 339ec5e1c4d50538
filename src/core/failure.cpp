/*
 * Chooses the text that stands for a failure, both for the player and for what().
 */
#include "core/failure.h"

#include "app/i18n.h"

namespace tarnwick {

QString Failure::message(const QString& language) const {
    // The LANGUAGE_ZH table decides whether `code` is a catalogue key, whichever language is asked
    // for; other codes fall through to `detail`.
    if (!code.isEmpty() && messages().value(QString::fromLatin1(LANGUAGE_ZH)).contains(code)) {
        QVariantMap filled = values;
        if (!filled.contains(QStringLiteral("error"))) {
            filled.insert(QStringLiteral("error"), detail);
        }
        return t(code, language, filled);
    }
    return detail.isEmpty() ? code : detail;
}

FailureError::FailureError(Failure failure)
    : std::runtime_error((failure.detail.isEmpty() ? failure.code : failure.detail).toStdString()),
      failure_(std::move(failure)) {}

} // namespace tarnwick
