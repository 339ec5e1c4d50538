#pragma once

#include <QString>

namespace tarnwick {

// Entries of the platform's secret store, under the application's name as the service.
inline constexpr const char* SECRET_SERVICE = "Tarnwick";
inline constexpr const char* SECRET_API_KEY = "api_key";
inline constexpr const char* SECRET_ACCOUNT_TOKEN = "account_token";

// Synchronous and safe to call from any thread. When the platform store cannot be reached
// or refuses a write, the value is kept in memory for this run only (never on disk), and
// reads answer from there.

// The entry's text, or empty when it is not set.
QString read_secret(const QString& name);

// Stores `value`, or removes the entry when `value` is empty. Returns false when the
// platform store did not take it and the value is only held in memory for this run.
bool write_secret(const QString& name, const QString& value);

bool delete_secret(const QString& name);

// The service the entries live under: SECRET_SERVICE unless changed. Tests give each
// temporary home its own service, as a separate user account would have its own store.
QString secret_service();
void set_secret_service(const QString& service);

} // namespace tarnwick
