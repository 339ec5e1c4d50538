#pragma once

#include <QString>

namespace tarnwick::coach {

// The cloud service's address for account, coach and sample requests: the settings'
// "server_url", or DEFAULT_SERVER_URL when it is unset. Every caller takes it from here,
// so writing that one value points the whole program (or a test) at another server.
QString server_address();

// `configured` trimmed, or server_address() when that leaves it empty.
QString server_address(const QString& configured);

} // namespace tarnwick::coach
