#pragma once

#include "data/profile.h"
#include "data/settings.h"

#include <QObject>
#include <QString>
#include <optional>

namespace tarnwick::gui {

// The player's preferences and coach settings, and the only code that writes the profile
// or the settings file for the window. Each change is kept for this run, written, and
// announced once through its signal, so every page connects to what it shows instead of
// the window handing copies around. A write that fails keeps the change for this run and
// says so through `write_failed`.
class Preferences : public QObject {
    Q_OBJECT
public:
    // Loads the profile and the coach settings; `system_locale` (empty: the system's) picks
    // the language when there is no profile yet.
    explicit Preferences(const QString& system_locale = {}, QObject* parent = nullptr);

    const std::optional<Profile>& profile() const { return profile_; }
    const QString& language() const { return language_; }
    const QString& theme() const { return theme_; }
    const QString& piece_set() const { return piece_set_; }
    const QString& board_theme() const { return board_theme_; }
    const QString& sound_set() const { return sound_set_; }
    bool sound_enabled() const;
    bool hint_enabled() const { return hint_enabled_; }
    int eval_depth() const { return eval_depth_; }
    int analysis_depth() const { return analysis_depth_; }
    // Whether a game whose player is unknown gives training positions for both sides.
    bool mistakes_both_sides() const { return profile_ && profile_->mistakes_both_sides; }
    const QString& ai_mode() const { return ai_mode_; }
    bool cloud_mode() const { return ai_mode_ == QLatin1String(MODE_CLOUD); }
    // The cloud service's address every request goes to.
    const QString& server_url() const { return server_url_; }
    const Account& account() const { return account_; }
    QString username() const { return profile_ ? profile_->username : QString(); }

    // "zh-CN" for a locale name starting with "zh", else "en-US".
    static QString system_language(const QString& locale_name);

    void set_language(const QString& language);
    void set_theme(const QString& theme);
    void set_piece_set(const QString& name);
    void set_board_theme(const QString& name);
    // An unknown name becomes the default set.
    void set_sound_set(const QString& name);
    void set_hint_enabled(bool enabled);
    void set_eval_depth(int depth);
    // A depth outside the menu's choices becomes the default.
    void set_analysis_depth(int depth);
    void set_mistakes_both_sides(bool both);
    void set_ai_mode(const QString& mode);
    void set_server_url(const QString& server_url);
    // Stores the account (an empty token signs out); false when the file refused it.
    bool set_account(const Account& account);
    void set_username(const QString& username);

    // Leaving the welcome page: the profile belongs to the player on this computer, so an
    // existing one is kept with its history and preferences (only the language follows
    // the choice); without one a fresh profile is made.
    void start_profile(const QString& username, const QString& language);
    // A reviewed game; the same game reviewed again replaces its entry.
    void record_game(double accuracy, const QString& pgn, const QString& game_key);
    void clear_history();

signals:
    void language_changed(const QString& language);
    void theme_changed(const QString& theme);
    void piece_set_changed(const QString& name);
    void board_theme_changed(const QString& name);
    void sound_changed(const QString& set, bool enabled);
    void hint_enabled_changed(bool enabled);
    void eval_depth_changed(int depth);
    void analysis_depth_changed(int depth);
    void ai_mode_changed(const QString& mode);
    void server_url_changed(const QString& server_url);
    void account_changed(const tarnwick::Account& account);
    // The history or the user name changed (the statistics follow it).
    void profile_changed(const std::optional<tarnwick::Profile>& profile);
    // A write failed: the translated message for the player; the change holds this run.
    void write_failed(const QString& message);
    // The secret store kept the new token or key for this run only.
    void secret_kept_for_this_run(const QString& message);

private:
    void adopt_profile();
    void profile_written(const WriteResult& error);
    void settings_written(const char* key, const WriteResult& error);

    std::optional<Profile> profile_;
    QString language_;
    QString theme_;
    QString piece_set_;
    QString board_theme_;
    QString sound_set_;
    bool hint_enabled_ = true;
    int eval_depth_ = 0;
    int analysis_depth_ = 0;
    QString ai_mode_;
    QString server_url_;
    Account account_;
};

} // namespace tarnwick::gui
