#pragma once

#include "data/atomic_file.h"

#include <QString>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>

namespace tarnwick {

inline constexpr const char* MODE_LOCAL = "local";
inline constexpr const char* MODE_CLOUD = "cloud";

inline constexpr const char* DEFAULT_SERVER_URL = "https://cloud.tarnwick.app";
inline constexpr std::array<const char*, 1> LEGACY_SERVER_URLS = {"http://cloud.tarnwick.app"};
inline constexpr std::array<const char*, 1> LEGACY_BASE_URLS = {"https://api.deepseek.com"};
inline constexpr std::array<const char*, 1> LEGACY_MODELS = {"deepseek-flash"};

// The whole settings file; keys keep the order in which the file holds them.
using SettingsMap = nlohmann::ordered_json;

struct Account {
    QString username;
    QString token;
    bool operator==(const Account&) const = default;
};

// What a save that carries a secret did. `error` is the settings file's write error;
// `secret_for_this_run_only` says that the secret store refused the change, so the new key
// or token (or its removal) holds only until the program closes. True when either is set,
// like the plain write errors of the other setters.
struct SecretSaveResult {
    WriteResult error;
    bool secret_for_this_run_only = false;

    explicit operator bool() const { return error.has_value() || secret_for_this_run_only; }
};

struct ApiConfig {
    QString mode;
    QString server_url;
    QString api_key;
    QString base_url;
    QString model;
    Account account;
};

// Functions that write return the write error's text, or nothing on success. Every getter
// reads the file afresh; every setter rewrites the whole file and keeps keys it does not
// know. All of them may be called from any thread.

// An empty object when the file is missing, unreadable, malformed or not an object.
SettingsMap load_settings();
WriteResult save_settings(const SettingsMap& settings);

QString get_api_key();
QString get_base_url();
QString get_model();
QString get_ai_mode();
QString get_server_url();
Account get_account();
SecretSaveResult save_account(const QString& username, const QString& token);
SecretSaveResult clear_account();
ApiConfig get_api_config();
SecretSaveResult save_api_config(const QString& api_key, const QString& base_url,
                                 const QString& model,
                                 const std::optional<QString>& mode = std::nullopt,
                                 const std::optional<QString>& server_url = std::nullopt);
WriteResult set_ai_mode(const QString& mode);
// The cloud service's address; an empty one goes back to the built-in address.
WriteResult set_server_url(const QString& server_url);
QString get_stockfish_override();
WriteResult set_stockfish_path(const QString& path);
bool get_share_reviews();
// How many engine processes a full-game review may use: the "analysis_engines" key, a whole
// number from 0 to 64; 0 (also for a missing or unusable value) leaves it to the machine.
int get_analysis_engines();
QString get_install_id();

} // namespace tarnwick
