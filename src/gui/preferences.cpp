/*
 * Keeps the running copy of the player's preferences and coach settings beside the stored profile,
 * and carries a change from its setter to disk and out to the pages. A typical setter compares,
 * updates its member, writes the profile if there is one and emits last, so a listener that reads
 * back sees the new value. Without a profile such changes live in the members alone, and
 * start_profile() then replaces them with the new profile's values. Write errors pass through
 * profile_written() or settings_written(), which report them and let the setter carry on.
 */
#include "gui/preferences.h"

#include "app/analysis_limits.h"
#include "app/assets.h"
#include "app/i18n.h"
#include "core/coach/server_address.h"

#include <QLocale>
#include <algorithm>

namespace tarnwick::gui {

Preferences::Preferences(const QString& system_locale, QObject* parent) : QObject(parent) {
    profile_ = load_profile();
    // The language is chosen apart from adopt_profile(), because without a profile it follows the
    // locale and not the defaults of Profile.
    language_ = profile_ ? profile_->language : system_language(system_locale);
    adopt_profile();
    const ApiConfig config = get_api_config();
    ai_mode_ = config.mode;
    server_url_ = coach::server_address(config.server_url);
    account_ = config.account;
}

QString Preferences::system_language(const QString& locale_name) {
    // Only the prefix counts, in any case: "zh_TW" and "ZH-Hans" give LANGUAGE_ZH, "de_DE" gives
    // LANGUAGE_EN.
    const QString name = locale_name.isEmpty() ? QLocale::system().name() : locale_name;
    return name.startsWith(QLatin1String("zh"), Qt::CaseInsensitive)
               ? QString::fromLatin1(LANGUAGE_ZH)
               : QString::fromLatin1(LANGUAGE_EN);
}

// Copies the stored preferences into the members, or the defaults of a fresh Profile when there is
// none. It emits nothing and leaves the language alone, so a caller with listeners must announce
// the new values itself.
void Preferences::adopt_profile() {
    const Profile defaults;
    const Profile& source = profile_ ? *profile_ : defaults;
    theme_ = source.theme;
    piece_set_ = source.piece_set;
    board_theme_ = source.board_theme;
    sound_set_ = source.sound_set;
    hint_enabled_ = source.hint_enabled;
    eval_depth_ = source.eval_depth;
    analysis_depth_ = source.analysis_depth;
}

bool Preferences::sound_enabled() const {
    // Muting has no flag of its own; it is the choice of the sound set SOUND_OFF.
    return sound_set_ != QLatin1String(SOUND_OFF);
}

void Preferences::profile_written(const WriteResult& error) {
    // A WriteResult that tests true holds an error, so success passes silently.
    if (error) {
        emit write_failed(t("profile_save_failed", language_, {{"error", error->text(language_)}}));
    }
}

void Preferences::settings_written(const char* key, const WriteResult& error) {
    if (error) {
        emit write_failed(
            t(QString::fromLatin1(key), language_, {{"error", error->text(language_)}}));
    }
}

void Preferences::set_language(const QString& language) {
    if (language == language_) {
        return;
    }
    // Set before the write, so that a failure message already appears in the new language.
    language_ = language;
    if (profile_) {
        profile_written(tarnwick::set_language(*profile_, language));
    }
    emit language_changed(language_);
}

void Preferences::set_theme(const QString& theme) {
    if (theme == theme_) {
        return;
    }
    theme_ = theme;
    if (profile_) {
        profile_written(tarnwick::set_theme(*profile_, theme));
    }
    emit theme_changed(theme_);
}

void Preferences::set_piece_set(const QString& name) {
    if (name == piece_set_) {
        return;
    }
    piece_set_ = name;
    if (profile_) {
        profile_written(tarnwick::set_piece_set(*profile_, name));
    }
    emit piece_set_changed(piece_set_);
}

void Preferences::set_board_theme(const QString& name) {
    if (name == board_theme_) {
        return;
    }
    board_theme_ = name;
    if (profile_) {
        profile_written(tarnwick::set_board_theme(*profile_, name));
    }
    emit board_theme_changed(board_theme_);
}

void Preferences::set_sound_set(const QString& name) {
    const bool known = std::any_of(SOUND_CHOICES.begin(), SOUND_CHOICES.end(),
                                   [&](const char* id) { return name == QLatin1String(id); });
    // The fallback comes before the comparison: an unknown name changes nothing while the default
    // set is active, and switches to the default from any other set.
    const QString set = known ? name : QString::fromLatin1(DEFAULT_SOUND_SET);
    if (set == sound_set_) {
        return;
    }
    sound_set_ = set;
    if (profile_) {
        profile_written(tarnwick::set_sound_set(*profile_, sound_set_));
    }
    emit sound_changed(sound_set_, sound_enabled());
}

void Preferences::set_hint_enabled(bool enabled) {
    if (enabled == hint_enabled_) {
        return;
    }
    hint_enabled_ = enabled;
    if (profile_) {
        profile_written(tarnwick::set_hint_enabled(*profile_, enabled));
    }
    emit hint_enabled_changed(hint_enabled_);
}

void Preferences::set_eval_depth(int depth) {
    if (depth == eval_depth_) {
        return;
    }
    eval_depth_ = depth;
    if (profile_) {
        profile_written(tarnwick::set_eval_depth(*profile_, depth));
    }
    emit eval_depth_changed(eval_depth_);
}

void Preferences::set_analysis_depth(int depth) {
    const bool known = std::find(ANALYSIS_DEPTH_OPTIONS.begin(), ANALYSIS_DEPTH_OPTIONS.end(),
                                 depth) != ANALYSIS_DEPTH_OPTIONS.end();
    // As with the sound set, a depth outside the options is not ignored: it moves the setting to
    // DEFAULT_ANALYSIS_DEPTH, and the signal carries that depth.
    const int kept = known ? depth : DEFAULT_ANALYSIS_DEPTH;
    if (kept == analysis_depth_) {
        return;
    }
    analysis_depth_ = kept;
    if (profile_) {
        profile_written(tarnwick::set_analysis_depth(*profile_, analysis_depth_));
    }
    emit analysis_depth_changed(analysis_depth_);
}

void Preferences::set_mistakes_both_sides(bool both) {
    // No member mirrors this flag, so without a profile the call has no effect and the getter
    // stays false.
    if (profile_ && both != profile_->mistakes_both_sides) {
        profile_written(tarnwick::set_mistakes_both_sides(*profile_, both));
        emit profile_changed(profile_);
    }
}

void Preferences::set_ai_mode(const QString& mode) {
    // The write comes before the comparison, so choosing the current mode again still writes it
    // but emits nothing.
    settings_written("mode_save_failed", tarnwick::set_ai_mode(mode));
    // The chosen mode holds for this run even when the file refused it.
    if (mode != ai_mode_) {
        ai_mode_ = mode;
        emit ai_mode_changed(ai_mode_);
    }
}

void Preferences::set_server_url(const QString& server_url) {
    // The constructor puts the loaded address through the same function, so two spellings that it
    // maps to one address count as no change.
    const QString address = coach::server_address(server_url);
    if (address == server_url_) {
        return;
    }
    settings_written("server_save_failed", tarnwick::set_server_url(address));
    server_url_ = address;
    emit server_url_changed(server_url_);
}

bool Preferences::set_account(const Account& account) {
    // A token of nothing but spaces counts as empty and clears the account.
    const SecretSaveResult saved = account.token.trimmed().isEmpty()
                                       ? clear_account()
                                       : save_account(account.username, account.token);
    if (saved.error) {
        settings_written("cloud_account_save_failed", saved.error);
        // Unlike the other setters, a refused write leaves the old account in use and emits no
        // account_changed.
        return false;
    }
    if (saved.secret_for_this_run_only) {
        emit secret_kept_for_this_run(t("cloud_account_saved_this_run", language_));
    }
    // What the store now holds (the token stays for this run when the secret store refused).
    Account stored = get_account();
    if (stored.token != account.token) {
        stored = account;
    }
    if (!(stored == account_)) {
        account_ = stored;
        emit account_changed(account_);
    }
    return true;
}

void Preferences::set_username(const QString& username) {
    if (!profile_ || username.isEmpty() || username == profile_->username) {
        return;
    }
    profile_written(tarnwick::set_username(*profile_, username));
    emit profile_changed(profile_);
}

void Preferences::start_profile(const QString& username, const QString& language) {
    // The name matters only when a profile is created; an existing one keeps its own. A blank name
    // becomes "player", but "Ann " is passed on with its space.
    const QString name = username.trimmed().isEmpty() ? QStringLiteral("player") : username;
    const QString chosen = language.isEmpty() ? QString::fromLatin1(LANGUAGE_ZH) : language;
    if (profile_) {
        if (chosen != profile_->language) {
            profile_written(tarnwick::set_language(*profile_, chosen));
        }
    } else {
        WriteResult error;
        profile_ = create_profile(name, chosen, &error);
        profile_written(error);
    }
    const QString old_language = language_;
    language_ = chosen;
    adopt_profile();
    // Every member is in place before the first signal, so a listener may read any getter. The
    // values are announced without comparing, as adopt_profile() may have replaced them all; only
    // the language is checked against its old value.
    emit theme_changed(theme_);
    emit piece_set_changed(piece_set_);
    emit board_theme_changed(board_theme_);
    emit sound_changed(sound_set_, sound_enabled());
    emit hint_enabled_changed(hint_enabled_);
    emit eval_depth_changed(eval_depth_);
    emit analysis_depth_changed(analysis_depth_);
    if (language_ != old_language) {
        emit language_changed(language_);
    }
    emit profile_changed(profile_);
}

void Preferences::record_game(double accuracy, const QString& pgn, const QString& game_key) {
    // A game reviewed while there is no profile is dropped, not held back for a later one. With a
    // profile, the signal follows even when the write failed.
    if (!profile_) {
        return;
    }
    profile_written(update_profile(*profile_, accuracy, pgn, game_key));
    emit profile_changed(profile_);
}

void Preferences::clear_history() {
    if (!profile_) {
        return;
    }
    profile_written(tarnwick::clear_history(*profile_));
    emit profile_changed(profile_);
}

} // namespace tarnwick::gui
