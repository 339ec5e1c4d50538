/*
 * Builds the menu bar and the window-wide shortcuts, and keeps menus, pages and boards in step
 * with the preferences. A menu choice calls a change method, which writes to preferences_; the
 * signals joined in connect_preferences then pass the new value to the pages and renew the check
 * marks. Menus, actions and groups are stored by name in menus_, actions_ and groups_, where the
 * translation and marking code looks them up. Entries that need translating get their final text
 * from retranslate, so it has to run after build_menus.
 */
#include "app/analysis_limits.h"
#include "app/assets.h"
#include "app/i18n.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_view.h"
#include "gui/board/board_widget.h"
#include "gui/dialogs/message_box.h"
#include "gui/library/library_controller.h"
#include "gui/library/library_page.h"
#include "gui/look/qt_translations.h"
#include "gui/look/theme.h"
#include "gui/main_window.h"
#include "gui/main_window_rail.h"
#include "gui/play/play_controller.h"
#include "gui/play/play_page.h"
#include "gui/puzzles/puzzle_page.h"
#include "gui/updates/update_prompts.h"
#include "gui/welcome/welcome_page.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace tarnwick::gui {

namespace {

// The property that keeps a translated entry's catalogue key for a change of language.
constexpr char MESSAGE_KEY[] = "message_key";

// The menu texts set by retranslation: object name -> message key.
const QList<QPair<QString, QString>> COMMAND_KEYS{
    {"action_api_settings", "action_api_settings"},
    {"action_change_language", "action_change_language"},
    {"action_check_update", "action_check_update"},
    {"action_about", "action_about"},
    {"theme_light", "theme_light"},
    {"theme_dark", "theme_dark"},
    {"action_mistakes_both_sides", "action_mistakes_both_sides"},
};

// These strings serve twice: as the names under which build_menus stores the menus, and as the
// message keys of their titles. A new menu must be listed here too, or its title stays empty.
const QStringList MENU_KEYS{
    "menu_settings", "menu_personalization", "menu_appearance",     "menu_pieces",
    "menu_board",    "menu_sound",           "menu_analysis_depth", "menu_help"};

} // namespace

// Needs preferences_, because it connects to it and reads the current values at the end. It must
// run before retranslate, which uses some of the entries without checking that they exist.
void MainWindow::build_menus() {
    QMenuBar* bar = menuBar();
    // One of the two parents is given and the other is null: the bar for a top-level menu, a menu
    // for a submenu.
    const auto add_menu = [this](QMenu* parent_menu, QMenuBar* parent_bar, const QString& key) {
        QMenu* menu =
            parent_menu ? parent_menu->addMenu(QString()) : parent_bar->addMenu(QString());
        menu->setObjectName(key);
        menus_.insert(key, menu);
        return menu;
    };
    // The entry starts without text. Its name is the key into actions_, and COMMAND_KEYS or
    // refresh_cloud_entry uses it to fill in the text.
    const auto add_command = [this](QMenu* menu, const QString& name, auto slot) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        actions_.insert(name, action);
        return action;
    };

    QMenu* settings = add_menu(nullptr, bar, "menu_settings");
    add_command(settings, "action_api_settings", &MainWindow::open_api_settings);
    add_command(settings, "action_cloud_account", &MainWindow::open_cloud_account);
    add_command(settings, "action_change_language", &MainWindow::open_language_dialog);

    QMenu* personal = add_menu(nullptr, bar, "menu_personalization");
    QMenu* appearance = add_menu(personal, nullptr, "menu_appearance");
    add_choice_group(appearance, "theme", {{"light", "theme_light"}, {"dark", "theme_dark"}},
                     [this](const QString& value) { change_theme(value); });
    QList<QPair<QString, QString>> pieces;
    for (const char* id : PIECE_SETS) {
        // An empty message key marks a name that is not translated: the id itself is shown.
        pieces.append({QString::fromLatin1(id), QString()});
    }
    add_choice_group(add_menu(personal, nullptr, "menu_pieces"), "piece", pieces,
                     [this](const QString& value) { change_piece_set(value); });
    QList<QPair<QString, QString>> boards;
    for (const BoardTheme& theme : BOARD_THEMES) {
        const QString id = QString::fromLatin1(theme.id);
        // The same string is the action's name and its message key, so each id in BOARD_THEMES
        // needs a catalogue entry with this prefix.
        boards.append({id, QStringLiteral("board_theme_") + id});
    }
    add_choice_group(add_menu(personal, nullptr, "menu_board"), "board_theme", boards,
                     [this](const QString& value) { change_board_theme(value); });
    QList<QPair<QString, QString>> sounds;
    for (const char* id : SOUND_CHOICES) {
        sounds.append({QString::fromLatin1(id), QStringLiteral("sound_") + id});
    }
    add_choice_group(add_menu(personal, nullptr, "menu_sound"), "sound", sounds,
                     [this](const QString& value) { change_sound_set(value); });
    QList<QPair<QString, QString>> depths;
    for (int depth : ANALYSIS_DEPTH_OPTIONS) {
        // The choice is carried as text, because add_choice_group works on strings; the callback
        // below turns it back into a number.
        depths.append({QString::number(depth), QString()});
    }
    add_choice_group(add_menu(personal, nullptr, "menu_analysis_depth"), "depth", depths,
                     [this](const QString& value) { change_analysis_depth(value.toInt()); });

    QAction* both_sides = personal->addAction(QString());
    both_sides->setObjectName("action_mistakes_both_sides");
    both_sides->setCheckable(true);
    // triggered passes the new checked state, which goes straight into the preference. It fires on
    // a user's choice and not on setChecked, so mark_choices cannot write the value back.
    connect(both_sides, &QAction::triggered, preferences_, &Preferences::set_mistakes_both_sides);
    actions_.insert("action_mistakes_both_sides", both_sides);

    QMenu* help = add_menu(nullptr, bar, "menu_help");
    add_command(help, "action_check_update", &MainWindow::run_manual_update_check);
    add_command(help, "action_about", &MainWindow::open_about);

    // Window-wide commands outside the menus: they work wherever the focus is in the main
    // view, but not on the welcome page (the menu bar hides with it, these check for it).
    auto* open = new QAction(this);
    open->setObjectName("action_open_pgn");
    open->setShortcut(QKeySequence::Open);
    open->setShortcutContext(Qt::WindowShortcut);
    connect(open, &QAction::triggered, this, &MainWindow::open_pgn_file);
    // A shortcut works only once its action belongs to a widget. These actions are in no menu, so
    // they are added to the window itself.
    addAction(open);
    actions_.insert("action_open_pgn", open);
    // Text fields claim Ctrl+V for themselves first, so this fires only outside them.
    auto* paste = new QAction(this);
    paste->setObjectName("action_paste_game");
    paste->setShortcut(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WindowShortcut);
    connect(paste, &QAction::triggered, this, &MainWindow::paste_clipboard);
    addAction(paste);
    actions_.insert("action_paste_game", paste);

    // The entries exist now, so the stored preferences can be shown as check marks at once.
    mark_choices();
}

// Fills a menu with mutually exclusive entries from pairs of value and message key. The value
// reaches choose when the entry is picked, and the family is the name under which mark_choices and
// retranslate find the group.
QActionGroup* MainWindow::add_choice_group(QMenu* menu, const QString& family,
                                           const QList<QPair<QString, QString>>& choices,
                                           const std::function<void(const QString&)>& choose) {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (const auto& [value, key] : choices) {
        // The raw value is the first text. It stays for entries without a key; the others are
        // overwritten by retranslate.
        QAction* action = menu->addAction(value);
        action->setCheckable(true);
        // mark_choices compares this data with the preference, so it must be spelled the same way
        // as the stored value.
        action->setData(value);
        // Translated entries are named by their message key, the others by family and value.
        const QString name = key.isEmpty() ? family + QLatin1Char('_') + value : key;
        action->setObjectName(name);
        action->setProperty(MESSAGE_KEY, key);
        group->addAction(action);
        actions_.insert(name, action);
        // Both are captured by copy, since the references end with this call while the connection
        // lives on.
        connect(action, &QAction::triggered, this, [choose, value] { choose(value); });
    }
    groups_.insert(family, group);
    return group;
}

// Copies the preferences into the check marks and never the other way: setChecked emits toggled,
// while the entries are connected to triggered. It can therefore run after any change without
// starting a loop. Entries or groups not built yet are passed over.
void MainWindow::mark_choices() {
    const Preferences& p = *preferences_;
    if (QAction* both_sides = actions_.value("action_mistakes_both_sides")) {
        both_sides->setChecked(p.mistakes_both_sides());
    }
    // The first member is a group's family name, the second the value to mark. The depth is turned
    // into text because the actions hold strings.
    const QList<QPair<QString, QString>> current{
        {"theme", normalize_theme(p.theme())},
        {"piece", p.piece_set()},
        {"board_theme", p.board_theme()},
        {"sound", p.sound_set()},
        {"depth", QString::number(p.analysis_depth())},
    };
    for (const auto& [family, value] : current) {
        QActionGroup* group = groups_.value(family);
        if (!group) {
            continue;
        }
        // A value outside the menu's choices leaves the menu without a mark.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        // Suppose a family offers "a" and "b" and the preference says "c": both entries end up
        // unchecked. An exclusive group would have kept the old mark.
        for (QAction* action : group->actions()) {
            action->setChecked(action->data().toString() == value);
        }
        // Exclusive again, so that the next click moves the mark instead of adding a second one.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    }
}

// Sets every text that depends on the language, in the menus first and then in the pages. The
// pages, the rail, the library and the update prompts are used without a null check, so all of
// them must be built before the first call.
void MainWindow::retranslate() {
    const QString& language_ = preferences_->language();
    setWindowTitle(t("app_title", language_));
    updates_->set_language(language_);
    for (const QString& key : MENU_KEYS) {
        if (QMenu* menu = menus_.value(key)) {
            menu->setTitle(t(key, language_));
        }
    }
    for (const auto& [name, key] : COMMAND_KEYS) {
        if (QAction* entry = actions_.value(name)) {
            entry->setText(t(key, language_));
        }
    }
    // Piece sets and depths are left out because their keys are empty and their shown text is the
    // value itself. The theme entries are covered by COMMAND_KEYS.
    for (QActionGroup* group : {groups_.value("board_theme"), groups_.value("sound")}) {
        for (QAction* entry : group->actions()) {
            const QString key = entry->property(MESSAGE_KEY).toString();
            entry->setText(t(key, language_));
        }
    }
    actions_.value("action_open_pgn")->setText(t("action_open_pgn", language_));
    // The account entry is not in COMMAND_KEYS, because its text depends on the account as well as
    // on the language.
    refresh_cloud_entry();

    welcome_->retranslate(language_);
    rail_->retranslate(language_);
    show_due_count();
    analysis_view_->retranslate(language_);
    play_page_->retranslate(language_);
    puzzle_page_->retranslate(language_);
    library_page_->retranslate(language_);
    library_->set_language(language_);
    sync_side_panels();
    // Comes after the library and its page have the new language, so the figures are asked for
    // again under it.
    refresh_stats();
}

// An empty token counts as signed out and shows the general text; otherwise the entry carries the
// username. Called both for a new language and for a changed account.
void MainWindow::refresh_cloud_entry() {
    QAction* entry = actions_.value("action_cloud_account");
    if (!entry) {
        return;
    }
    const QString& language = preferences_->language();
    const Account& account = preferences_->account();
    entry->setText(account.token.isEmpty()
                       ? t("action_cloud_account", language)
                       : t("cloud_account_menu_user", language, {{"username", account.username}}));
}

// Must run after the pages and the library are built, since the handlers use them directly. The
// handlers only apply values and mark choices; they do not set preferences, which keeps a change
// from going round in circles.
void MainWindow::connect_preferences() {
    Preferences* p = preferences_;
    connect(p, &Preferences::theme_changed, this, [this] {
        apply_theme();
        mark_choices();
    });
    connect(p, &Preferences::piece_set_changed, this, [this](const QString& name) {
        play_page_->set_piece_set(name);
        puzzle_page_->set_piece_set(name);
        mark_choices();
    });
    connect(p, &Preferences::board_theme_changed, this, [this](const QString& name) {
        play_page_->set_board_theme(name);
        puzzle_page_->set_board_theme(name);
        mark_choices();
    });
    // The set and the on/off state arrive together and are passed on as two separate settings to
    // both pages.
    connect(p, &Preferences::sound_changed, this, [this](const QString& set, bool enabled) {
        play_page_->set_sound_set(set);
        play_page_->set_sound_enabled(enabled);
        puzzle_page_->set_sound_set(set);
        puzzle_page_->set_sound_enabled(enabled);
        mark_choices();
    });
    connect(p, &Preferences::analysis_depth_changed, this, [this](int depth) {
        library_->set_analysis_depth(depth);
        mark_choices();
    });
    connect(p, &Preferences::profile_changed, this, [this](const std::optional<Profile>& profile) {
        // When the profile is absent, the library and the play page keep the name they had.
        if (profile) {
            library_->set_username(profile->username);
            play_page_->controller()->set_player_name(profile->username);
        }
    });
    connect(p, &Preferences::language_changed, this, [this](const QString& language) {
        use_qt_translations(language);
        retranslate();
    });
    connect(p, &Preferences::account_changed, this, &MainWindow::refresh_cloud_entry);
    // The change holds for this run; the player learns that it will not survive a restart.
    connect(p, &Preferences::write_failed, this, [this](const QString& message) {
        show_notice(this, preferences_->language(), t("app_title", preferences_->language()),
                    message, NoticeKind::warning);
    });
    connect(p, &Preferences::secret_kept_for_this_run, this, [this](const QString& message) {
        show_notice(this, preferences_->language(),
                    t("cloud_account_title", preferences_->language()), message);
    });
}

// Styles the application first and then each page that needs the theme for itself.
void MainWindow::apply_theme() {
    const QString& theme = preferences_->theme();
    // The instance is null before an application object exists, and it may also be a plain
    // QCoreApplication without widgets; the cast gives null in both cases.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The namespace is needed: inside this class the bare name would find the member function,
        // which takes no arguments.
        gui::apply_theme(*app, theme);
    }
    rail_->set_theme(theme);
    analysis_view_->set_theme(theme);
    play_page_->set_theme(theme);
    puzzle_page_->set_theme(theme);
    library_page_->set_theme(theme);
}

// Pushes the stored board settings into all three boards at once, whereas the change handlers pass
// on a single setting. Hints and evaluation depth go to the analysis board alone.
void MainWindow::apply_board_preferences() {
    const Preferences& p = *preferences_;
    BoardWidget* board = analysis_view_->board();
    board->set_piece_set(p.piece_set());
    board->set_board_theme(p.board_theme());
    board->set_sound_set(p.sound_set());
    board->set_sound_enabled(p.sound_enabled());
    board->set_hint_enabled(p.hint_enabled());
    board->set_eval_depth(p.eval_depth());
    play_page_->set_piece_set(p.piece_set());
    play_page_->set_board_theme(p.board_theme());
    play_page_->set_sound_set(p.sound_set());
    play_page_->set_sound_enabled(p.sound_enabled());
    puzzle_page_->set_piece_set(p.piece_set());
    puzzle_page_->set_board_theme(p.board_theme());
    puzzle_page_->set_sound_set(p.sound_set());
    puzzle_page_->set_sound_enabled(p.sound_enabled());
    // Asked for last, so that the request is made with the hint and depth settings already in
    // place.
    analysis_view_->controller()->request_live_eval();
}

// Writes the preference and nothing else; the theme_changed handler restyles the window and moves
// the mark.
void MainWindow::change_theme(const QString& theme) {
    preferences_->set_theme(theme);
}

void MainWindow::change_piece_set(const QString& name) {
    preferences_->set_piece_set(name);
}

void MainWindow::change_board_theme(const QString& name) {
    preferences_->set_board_theme(name);
}

void MainWindow::change_sound_set(const QString& name) {
    preferences_->set_sound_set(name);
    // Marks again from the stored value, so the menu agrees with the preference even if the call
    // above emitted no change.
    mark_choices();
}

void MainWindow::change_analysis_depth(int depth) {
    preferences_->set_analysis_depth(depth);
    mark_choices();
}

// The language_changed handler does the visible work, ending in retranslate.
void MainWindow::change_language(const QString& language) {
    preferences_->set_language(language);
}

} // namespace tarnwick::gui
