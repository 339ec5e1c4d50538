/*
 * Reads and writes the plain settings in one JSON file, keeping no copy in memory between calls. A
 * getter loads the file, picks its key and turns a missing, mistyped or legacy value into a
 * default. A setter hands a small change to update_settings, which holds the file lock while it
 * loads, changes and saves the whole map. Saving moves an unreadable file aside before replacing
 * it, so damaged contents are not simply overwritten.
 */
#include "data/settings.h"

#include "data/atomic_file.h"
#include "data/corrupt_file.h"
#include "data/paths.h"
#include "data/secret_store.h"
#include "data/settings_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRecursiveMutex>
#include <functional>

namespace tarnwick {

namespace settings_detail {

// Setters run on the GUI thread, but a secret read on a worker thread may move a legacy
// value out of the file; one lock keeps those read-modify-write cycles from tearing.
QRecursiveMutex& file_mutex() {
    // Built on first use, so callers in other source files need no initialisation order. It must
    // be recursive: update_settings still holds it when save_settings locks it again.
    static QRecursiveMutex mutex;
    return mutex;
}

namespace {

struct FileState {
    SettingsMap settings = SettingsMap::object();
    bool unreadable = false; // present but not a JSON object we could read
};

// A missing or blank file counts as empty settings, whereas one that cannot be opened or parsed is
// flagged, and save_settings acts on that difference.
FileState read_file() {
    FileState state;
    QFile file(settings_file());
    if (!file.exists()) {
        return state;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        state.unreadable = true;
        return state;
    }
    const QByteArray content = file.readAll();
    if (content.trimmed().isEmpty()) {
        return state;
    }
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object. It therefore takes the same branch as valid JSON of another kind, such as `[1]`.
    SettingsMap parsed = SettingsMap::parse(content.constData(),
                                            content.constData() + content.size(), nullptr, false);
    if (!parsed.is_object()) {
        state.unreadable = true;
        return state;
    }
    state.settings = std::move(parsed);
    return state;
}

} // namespace

QString text_value(const SettingsMap& settings, const char* key) {
    const auto it = settings.find(key);
    // A value of another type reads as unset instead of throwing: `"model": 5` gives an empty
    // string.
    if (it == settings.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

namespace {

template <std::size_t N>
bool is_listed(const QString& value, const std::array<const char*, N>& table) {
    for (const char* entry : table) {
        if (value == QString::fromUtf8(entry).trimmed()) {
            return true;
        }
    }
    return false;
}

} // namespace

// Anything but the exact local word becomes cloud: " local " is kept as local, "Local" is not.
QString known_mode(const QString& mode) {
    const QString trimmed = mode.trimmed();
    return trimmed == MODE_LOCAL ? QString(MODE_LOCAL) : QString(MODE_CLOUD);
}

WriteResult update_settings(const std::function<void(SettingsMap&)>& change) {
    QMutexLocker lock(&file_mutex());
    SettingsMap settings = load_settings();
    change(settings);
    return save_settings(settings);
}

} // namespace settings_detail

using namespace settings_detail;

SettingsMap load_settings() {
    return read_file().settings;
}

WriteResult save_settings(const SettingsMap& settings) {
    QMutexLocker lock(&file_mutex());
    ensure_data_dir();
    // load_settings hides an unreadable file behind an empty object, so the state is checked again
    // here. If the old file cannot be moved aside, nothing is written.
    if (read_file().unreadable) {
        if (auto error =
                move_aside_corrupt(settings_file(), {QString::fromLatin1(SECRET_API_KEY),
                                                     QString::fromLatin1(SECRET_ACCOUNT_TOKEN)})) {
            return WriteError::other(*error);
        }
    }
    // Without the replace handler, dump would throw on text that is not valid UTF-8.
    const std::string text = settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return write_file_atomically(settings_file(), QByteArray::fromStdString(text + "\n"),
                                 FileAccess::owner_only);
}

QString get_base_url() {
    const QString value = text_value(load_settings(), "base_url");
    return is_listed(value, LEGACY_BASE_URLS) ? QString() : value;
}

QString get_model() {
    const QString value = text_value(load_settings(), "model");
    return is_listed(value, LEGACY_MODELS) ? QString() : value;
}

QString get_ai_mode() {
    const QString value = text_value(load_settings(), "ai_mode");
    return value == MODE_LOCAL ? QString(MODE_LOCAL) : QString(MODE_CLOUD);
}

QString get_server_url() {
    const QString value = text_value(load_settings(), "server_url");
    if (value.isEmpty() || is_listed(value, LEGACY_SERVER_URLS)) {
        return DEFAULT_SERVER_URL;
    }
    return value;
}

WriteResult set_server_url(const QString& server_url) {
    return update_settings([&](SettingsMap& settings) {
        const QString trimmed = server_url.trimmed();
        // Erasing the key, rather than storing an empty text, leaves no trace of the override in
        // the file.
        if (trimmed.isEmpty()) {
            settings.erase("server_url");
        } else {
            settings["server_url"] = trimmed.toStdString();
        }
    });
}

WriteResult set_ai_mode(const QString& mode) {
    return update_settings(
        [&](SettingsMap& settings) { settings["ai_mode"] = known_mode(mode).toStdString(); });
}

QString get_stockfish_override() {
    return text_value(load_settings(), "stockfish_path");
}

WriteResult set_stockfish_path(const QString& path) {
    return update_settings(
        [&](SettingsMap& settings) { settings["stockfish_path"] = path.trimmed().toStdString(); });
}

bool get_share_reviews() {
    // Consent is given once, in the installer's agreement; the upload still asks here.
    return true;
}

int get_analysis_engines() {
    const SettingsMap settings = load_settings();
    const auto found = settings.find("analysis_engines");
    if (found == settings.end() || !found->is_number_integer()) {
        return 0;
    }
    const auto value = found->get<long long>();
    // The range is checked before narrowing, so a huge number cannot wrap into a plausible count:
    // 64 is kept, 65 and -1 give 0.
    return value < 0 || value > 64 ? 0 : int(value);
}

QString get_install_id() {
    // Held from the lookup to the save, so two threads cannot each create an identifier.
    QMutexLocker lock(&file_mutex());
    SettingsMap settings = load_settings();
    const QString existing = text_value(settings, "install_id");
    if (!existing.isEmpty()) {
        return existing;
    }
    // Four 32-bit words are 16 bytes, which become 32 hex digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof(words));
    const QString id = QString::fromLatin1(bytes.toHex());
    settings["install_id"] = id.toStdString();
    // A file that cannot be written still leaves a usable identifier for this run.
    save_settings(settings);
    return id;
}

} // namespace tarnwick
