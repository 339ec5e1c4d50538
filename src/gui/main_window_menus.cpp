#include "app/analysis_limits.h"
#include "app/assets.h"
#include "app/i18n.h"
#include "core/coach/chat_worker.h"
#include "core/engine/analysis_worker.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_workspace.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/analysis/image_read_controller.h"
#include "gui/board/board_widget.h"
#include "gui/library/dashboard_page.h"
#include "gui/library/library_controller.h"
#include "gui/library/library_page.h"
#include "gui/look/theme.h"
#include "gui/main_window.h"
#include "gui/main_window_rail.h"
#include "gui/play/play_page.h"
#include "gui/puzzles/puzzle_page.h"
#include "gui/updates/update_prompts.h"
#include "gui/welcome/welcome_page.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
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

const QStringList MENU_KEYS{
    "menu_settings", "menu_personalization", "menu_appearance",     "menu_pieces",
    "menu_board",    "menu_sound",           "menu_analysis_depth", "menu_help"};

} // namespace

void MainWindow::build_menus() {
    QMenuBar* bar = menuBar();
    const auto add_menu = [this](QMenu* parent_menu, QMenuBar* parent_bar, const QString& key) {
        QMenu* menu =
            parent_menu ? parent_menu->addMenu(QString()) : parent_bar->addMenu(QString());
        menu->setObjectName(key);
        menus_.insert(key, menu);
        return menu;
    };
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
        pieces.append({QString::fromLatin1(id), QString()});
    }
    add_choice_group(add_menu(personal, nullptr, "menu_pieces"), "piece", pieces,
                     [this](const QString& value) { change_piece_set(value); });
    QList<QPair<QString, QString>> boards;
    for (const BoardTheme& theme : BOARD_THEMES) {
        const QString id = QString::fromLatin1(theme.id);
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
        depths.append({QString::number(depth), QString()});
    }
    add_choice_group(add_menu(personal, nullptr, "menu_analysis_depth"), "depth", depths,
                     [this](const QString& value) { change_analysis_depth(value.toInt()); });
    QAction* both_sides = personal->addAction(QString());
    both_sides->setObjectName("action_mistakes_both_sides");
    both_sides->setCheckable(true);
    connect(both_sides, &QAction::triggered, this, [this](bool both) {
        if (profile_) {
            warn_profile_error(tarnwick::set_mistakes_both_sides(*profile_, both));
        }
    });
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
    addAction(open);
    actions_.insert("action_open_pgn", open);
    // Text fields claim Ctrl+V for themselves first, so this fires only outside them.
    auto* paste = new QAction(this);
    paste->setObjectName("action_paste_game");
    paste->setShortcut(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WindowShortcut);
    connect(paste, &QAction::triggered, this, &MainWindow::paste_game);
    addAction(paste);
    actions_.insert("action_paste_game", paste);

    mark_choices();
}

QActionGroup* MainWindow::add_choice_group(QMenu* menu, const QString& family,
                                           const QList<QPair<QString, QString>>& choices,
                                           const std::function<void(const QString&)>& choose) {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (const auto& [value, key] : choices) {
        QAction* action = menu->addAction(value);
        action->setCheckable(true);
        action->setData(value);
        // Translated entries are named by their message key, the others by family and value.
        const QString name = key.isEmpty() ? family + QLatin1Char('_') + value : key;
        action->setObjectName(name);
        action->setProperty(MESSAGE_KEY, key);
        group->addAction(action);
        actions_.insert(name, action);
        connect(action, &QAction::triggered, this, [choose, value] { choose(value); });
    }
    groups_.insert(family, group);
    return group;
}

void MainWindow::mark_choices() {
    const QList<QPair<QString, QString>> current{
        {"theme", normalize_theme(theme_)},
        {"piece", piece_set_},
        {"board_theme", board_theme_},
        {"sound", sound_set_},
        {"depth", QString::number(analysis_depth_)},
    };
    if (QAction* both_sides = actions_.value("action_mistakes_both_sides")) {
        both_sides->setChecked(profile_ && profile_->mistakes_both_sides);
    }
    for (const auto& [family, value] : current) {
        QActionGroup* group = groups_.value(family);
        if (!group) {
            continue;
        }
        // A value outside the menu's choices leaves the menu without a mark.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        for (QAction* action : group->actions()) {
            action->setChecked(action->data().toString() == value);
        }
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    }
}

void MainWindow::retranslate() {
    setWindowTitle(t("app_title", language_));
    updates_->set_language(language_);
    image_reader_->set_language(language_);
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
    for (QActionGroup* group : {groups_.value("board_theme"), groups_.value("sound")}) {
        for (QAction* entry : group->actions()) {
            const QString key = entry->property(MESSAGE_KEY).toString();
            entry->setText(t(key, language_));
        }
    }
    actions_.value("action_open_pgn")->setText(t("action_open_pgn", language_));
    refresh_cloud_entry();
    side_tabs_->setTabText(0, t("tab_analysis", language_));
    side_tabs_->setTabText(1, t("tab_chat", language_));
    side_tabs_->setTabText(2, t("tab_stats", language_));
    side_tabs_->setAccessibleName(QStringLiteral("sidePanelTabs"));

    welcome_->retranslate(language_);
    rail_->retranslate(language_);
    show_due_count();
    board_->retranslate(language_);
    analysis_page_->retranslate(language_);
    play_page_->retranslate(language_);
    puzzle_page_->retranslate(language_);
    chat_page_->retranslate(language_);
    dashboard_page_->retranslate(language_);
    library_page_->retranslate(language_);
    library_->set_language(language_);
    workspace_->set_language(language_);
    sync_side_panels();
    refresh_stats();
}

void MainWindow::refresh_cloud_entry() {
    QAction* entry = actions_.value("action_cloud_account");
    if (!entry) {
        return;
    }
    entry->setText(account_.token.isEmpty() ? t("action_cloud_account", language_)
                                            : t("cloud_account_menu_user", language_,
                                                {{"username", account_.username}}));
}

void MainWindow::apply_theme() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        gui::apply_theme(*app, theme_);
    }
    rail_->set_theme(theme_);
    chat_page_->set_theme(theme_);
    board_->set_theme(theme_);
    analysis_page_->set_theme(theme_);
    play_page_->set_theme(theme_);
    puzzle_page_->set_theme(theme_);
    dashboard_page_->set_theme(theme_);
    library_page_->set_theme(theme_);
}

void MainWindow::apply_board_preferences() {
    for (BoardWidget* board : {board_}) {
        board->set_piece_set(piece_set_);
        board->set_board_theme(board_theme_);
    }
    play_page_->set_piece_set(piece_set_);
    play_page_->set_board_theme(board_theme_);
    puzzle_page_->set_piece_set(piece_set_);
    puzzle_page_->set_board_theme(board_theme_);
    board_->set_hint_enabled(hint_enabled_);
    board_->set_eval_depth(eval_depth_);
    workspace_->set_eval_depth(eval_depth_);
    workspace_->request_live_eval();
    apply_sound();
}

void MainWindow::apply_sound() {
    const bool enabled = sound_set_ != QLatin1String(SOUND_OFF);
    board_->set_sound_set(sound_set_);
    board_->set_sound_enabled(enabled);
    play_page_->set_sound_set(sound_set_);
    play_page_->set_sound_enabled(enabled);
    puzzle_page_->set_sound_set(sound_set_);
    puzzle_page_->set_sound_enabled(enabled);
}

void MainWindow::change_theme(const QString& theme) {
    if (theme == theme_) {
        return;
    }
    theme_ = theme;
    if (profile_) {
        warn_profile_error(tarnwick::set_theme(*profile_, theme));
    }
    apply_theme();
    mark_choices();
}

void MainWindow::change_piece_set(const QString& name) {
    piece_set_ = name;
    if (profile_) {
        warn_profile_error(tarnwick::set_piece_set(*profile_, name));
    }
    board_->set_piece_set(name);
    play_page_->set_piece_set(name);
    puzzle_page_->set_piece_set(name);
    mark_choices();
}

void MainWindow::change_board_theme(const QString& name) {
    board_theme_ = name;
    if (profile_) {
        warn_profile_error(tarnwick::set_board_theme(*profile_, name));
    }
    board_->set_board_theme(name);
    play_page_->set_board_theme(name);
    puzzle_page_->set_board_theme(name);
    mark_choices();
}

void MainWindow::change_sound_set(const QString& name) {
    const bool known = std::any_of(SOUND_CHOICES.begin(), SOUND_CHOICES.end(),
                                   [&](const char* id) { return name == QLatin1String(id); });
    sound_set_ = known ? name : QString::fromLatin1(DEFAULT_SOUND_SET);
    apply_sound();
    if (profile_) {
        warn_profile_error(tarnwick::set_sound_set(*profile_, sound_set_));
    }
    mark_choices();
}

void MainWindow::change_analysis_depth(int depth) {
    const bool known = std::find(ANALYSIS_DEPTH_OPTIONS.begin(), ANALYSIS_DEPTH_OPTIONS.end(),
                                 depth) != ANALYSIS_DEPTH_OPTIONS.end();
    analysis_depth_ = known ? depth : DEFAULT_ANALYSIS_DEPTH;
    if (profile_) {
        warn_profile_error(tarnwick::set_analysis_depth(*profile_, analysis_depth_));
    }
    workspace_->set_analysis_depth(analysis_depth_);
    mark_choices();
}

void MainWindow::change_language(const QString& language) {
    if (language == language_) {
        return;
    }
    language_ = language;
    if (profile_) {
        warn_profile_error(tarnwick::set_language(*profile_, language));
    }
    retranslate();
}

void MainWindow::warn_profile_error(const WriteResult& error) {
    if (!error) {
        return;
    }
    // The change holds for this run; the player learns that it will not survive a restart.
    QMessageBox::warning(this, t("app_title", language_),
                         t("profile_save_failed", language_, {{"error", error->text(language_)}}));
}

} // namespace tarnwick::gui
