#include "data/secret_store.h"
#include "data/settings.h"
#include "data/settings_file.h"

#include <QMutexLocker>

// The settings that live in the platform's secret store. Kept apart from the plain settings
// so that a program reading only those never loads the secret store's libraries.
namespace tarnwick {

using namespace settings_detail;

namespace {

// Older versions kept the secrets as plain keys of the file. A value the platform store
// refuses stays where it was, so a machine without a secret service does not lose it.
WriteResult migrate_legacy_secrets() {
    QMutexLocker lock(&file_mutex());
    SettingsMap settings = load_settings();
    bool changed = false;
    for (const char* name : {SECRET_API_KEY, SECRET_ACCOUNT_TOKEN}) {
        if (!settings.contains(name)) {
            continue;
        }
        const QString value = text_value(settings, name);
        if (!value.isEmpty() && !write_secret(name, value)) {
            continue;
        }
        settings.erase(name);
        changed = true;
    }
    return changed ? save_settings(settings) : std::nullopt;
}

QString read_stored_secret(const char* name) {
    migrate_legacy_secrets();
    return read_secret(name).trimmed();
}

// The explicit new value supersedes a legacy copy that could not be moved.
SecretSaveResult store_secret(const char* name, const QString& value) {
    QMutexLocker lock(&file_mutex());
    migrate_legacy_secrets();
    SecretSaveResult result;
    result.secret_for_this_run_only = !write_secret(name, value.trimmed());
    if (load_settings().contains(name)) {
        result.error = update_settings([name](SettingsMap& settings) { settings.erase(name); });
    }
    return result;
}

// A failed write of the file is the error to show; the secret's flag stays as it was.
SecretSaveResult with_file_error(SecretSaveResult secret, WriteResult file_error) {
    if (file_error) {
        secret.error = std::move(file_error);
    }
    return secret;
}

} // namespace

QString get_api_key() {
    return read_stored_secret(SECRET_API_KEY);
}

Account get_account() {
    Account account;
    account.token = read_stored_secret(SECRET_ACCOUNT_TOKEN);
    account.username = text_value(load_settings(), "account_username");
    return account;
}

SecretSaveResult save_account(const QString& username, const QString& token) {
    QMutexLocker lock(&file_mutex());
    SecretSaveResult secret = store_secret(SECRET_ACCOUNT_TOKEN, token);
    return with_file_error(std::move(secret), update_settings([&](SettingsMap& settings) {
                               settings["account_username"] = username.trimmed().toStdString();
                           }));
}

SecretSaveResult clear_account() {
    QMutexLocker lock(&file_mutex());
    SecretSaveResult secret = store_secret(SECRET_ACCOUNT_TOKEN, QString());
    return with_file_error(std::move(secret), update_settings([](SettingsMap& settings) {
                               settings.erase("account_username");
                           }));
}

ApiConfig get_api_config() {
    ApiConfig config;
    config.mode = get_ai_mode();
    config.server_url = get_server_url();
    config.api_key = get_api_key();
    config.base_url = get_base_url();
    config.model = get_model();
    config.account = get_account();
    return config;
}

SecretSaveResult save_api_config(const QString& api_key, const QString& base_url,
                                 const QString& model, const std::optional<QString>& mode,
                                 const std::optional<QString>& server_url) {
    QMutexLocker lock(&file_mutex());
    SecretSaveResult secret = store_secret(SECRET_API_KEY, api_key);
    auto file_error = update_settings([&](SettingsMap& settings) {
        settings["base_url"] = base_url.trimmed().toStdString();
        settings["model"] = model.trimmed().toStdString();
        if (mode) {
            settings["ai_mode"] = known_mode(*mode).toStdString();
        }
        if (server_url) {
            settings["server_url"] = server_url->trimmed().toStdString();
        }
    });
    return with_file_error(std::move(secret), std::move(file_error));
}

} // namespace tarnwick
