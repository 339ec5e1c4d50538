#include "app/i18n.h"

namespace tarnwick {

QString t(const QString& key, const QString& language, const QVariantMap& values) {
    Q_UNUSED(language);
    Q_UNUSED(values);
    return key;
}

} // namespace tarnwick
