/*
 * Trims the service address from the settings, and falls back to it when a caller's own is blank.
 */
#include "core/coach/server_address.h"

#include "data/settings.h"

namespace tarnwick::coach {

QString server_address() {
    return get_server_url().trimmed();
}

QString server_address(const QString& configured) {
    const QString trimmed = configured.trimmed();
    return trimmed.isEmpty() ? server_address() : trimmed;
}

} // namespace tarnwick::coach
