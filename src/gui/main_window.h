#pragma once

#include "data/profile.h"
#include "data/settings.h"
#include "gui/preferences.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;

namespace tarnwick::gui {

class AnalysisPage;
class AnalysisView;
class BoardWidget;
class ChatPage;
class ModuleRail;
class DashboardPage;
class LibraryController;
class LibraryPage;
class PlayPage;
class PuzzlePage;
class UpdatePrompts;
struct WelcomeResult;
class WelcomePage;

inline constexpr int SIDE_PANEL_MIN_WIDTH = 390;
inline constexpr int UPDATE_CHECK_DELAY_MS = 2500;

struct ModuleEntry {
    const char* id;
    const char* label_key;
    const char* icon;
};

// The rail's modules, top to bottom.
inline constexpr std::array<ModuleEntry, 4> MODULES{{
    {"play", "nav_play", "rail_play"},
    {"puzzle", "nav_puzzle", "rail_puzzle"},
    {"library", "nav_library", "list"},
    {"analysis", "nav_analysis", "rail_analysis"},
}};

// Hooks for tests and tools; the defaults are the real dialogs and lookups.
struct MainWindowOptions {
    // Asked before the window closes; the default is the close confirmation box.
    std::function<bool(QWidget* parent, const QString& language)> confirm_close;
    // The engine and book the analysis workers use; empty looks them up as usual.
    QString engine_path;
    QString book_path;
    // The file the library imports from (`save` false) or exports to; empty cancels. The
    // default is the file dialog.
    std::function<QString(QWidget* parent, const QString& language, bool save)> choose_pgn_file;
    // The library's file; empty is library.sqlite in the data directory.
    QString library_path;
    // The locale name used to guess the language on a first start; empty asks the system.
    QString system_locale;
};

// The application's window: the welcome page or the main view (rail, module stack, menus),
// the menus' preference choices handed to Preferences (which saves them and tells every
// page), and the close sequence. The Analysis module lives in AnalysisView.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr, MainWindowOptions options = {});
    ~MainWindow() override;

    // State, for tests.
    Preferences& preferences() const { return *preferences_; }
    const std::optional<Profile>& profile() const { return preferences_->profile(); }
    const QString& language() const { return preferences_->language(); }
    const QString& theme() const { return preferences_->theme(); }
    const QString& piece_set() const { return preferences_->piece_set(); }
    const QString& board_theme() const { return preferences_->board_theme(); }
    const QString& sound_set() const { return preferences_->sound_set(); }
    int analysis_depth() const { return preferences_->analysis_depth(); }
    const QString& ai_mode() const { return preferences_->ai_mode(); }
    const Account& account() const { return preferences_->account(); }
    const QString& module() const { return module_; }
    bool welcome_shown() const;
    bool update_timer_active() const { return update_timer_.isActive(); }

    WelcomePage* welcome_page() const { return welcome_; }
    ModuleRail* rail() const { return rail_; }
    AnalysisView* analysis_view() const { return analysis_view_; }
    BoardWidget* board() const;
    QTabWidget* side_tabs() const;
    AnalysisPage* analysis_page() const;
    ChatPage* chat_page() const;
    DashboardPage* dashboard_page() const;
    LibraryPage* library_page() const { return library_page_; }
    LibraryController* library() const { return library_; }
    PlayPage* play_page() const { return play_page_; }
    PuzzlePage* puzzle_page() const { return puzzle_page_; }
    QStackedWidget* main_stack() const { return main_stack_; }
    // A menu command or choice by its object name ("theme_dark", "piece_merida",
    // "board_theme_coral", "sound_off", "depth_16", "action_about", ...).
    QAction* action(const QString& name) const { return actions_.value(name); }
    QMenu* menu(const QString& key) const { return menus_.value(key); }

    // Preference changes as the menus make them.
    void change_theme(const QString& theme);
    void change_piece_set(const QString& name);
    void change_board_theme(const QString& name);
    void change_sound_set(const QString& name);
    void change_analysis_depth(int depth);
    void change_language(const QString& language);

    // What Ctrl+V does: a picture on the clipboard is read as a board, a picture or PGN
    // file named there is opened, text is taken as a PGN or a FEN.
    bool paste_clipboard();
    // Puts a PGN or FEN into the Position tab, as pasting or dropping one does.
    bool take_game_text(const QString& text);
    // A file named on the command line: a picture is read as a board, anything else opened
    // as a PGN file, as dropping it would. Kept until the welcome page has been left.
    void open_path(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Construction (main_window.cpp).
    void build_main_view();
    void build_rail();
    void connect_views();
    void connect_preferences();
    void show_due_count();

    // Navigation and the welcome flow (main_window.cpp).
    void on_module_selected(const QString& module_id);
    void show_module();
    void show_analysis();
    void enter_main();
    void show_welcome();
    void on_welcome_started(const WelcomeResult& result);
    void sync_side_panels();
    void refresh_stats();

    // The game library (main_window_library.cpp).
    void build_library();
    void connect_library();
    void import_into_library(bool review);
    void export_from_library(const QList<qint64>& ids, bool annotated);
    void delete_from_library(const QList<qint64>& ids);
    void open_from_library(qint64 id, int ply);

    // Menus and preferences (main_window_menus.cpp).
    void build_menus();
    QActionGroup* add_choice_group(QMenu* menu, const QString& family,
                                   const QList<QPair<QString, QString>>& choices,
                                   const std::function<void(const QString&)>& choose);
    void mark_choices();
    void retranslate();
    void apply_theme();
    void apply_board_preferences();
    void refresh_cloud_entry();

    // Account, key settings, language, updates, close (main_window_account.cpp).
    void open_api_settings();
    void open_cloud_account();
    void open_language_dialog();
    void open_about();
    void run_quiet_update_check();
    void run_manual_update_check();
    void shutdown_workers();

    // Update prompts and picture drops (main_window_updates.cpp).
    void connect_updates_and_images();

    // Ctrl+O, Ctrl+V and drops (main_window_input.cpp).
    void open_pgn_file();
    bool open_dropped_file(const QString& path);

    MainWindowOptions options_;
    Preferences* preferences_ = nullptr;
    QString module_ = QStringLiteral("analysis");
    QString pending_open_; // a command-line file waiting for the main view
    QTimer update_timer_;
    bool installing_update_ = false;
    bool shut_down_ = false;

    QStackedWidget* top_stack_ = nullptr;
    WelcomePage* welcome_ = nullptr;
    QStackedWidget* main_stack_ = nullptr;
    AnalysisView* analysis_view_ = nullptr;
    PlayPage* play_page_ = nullptr;
    PuzzlePage* puzzle_page_ = nullptr;
    LibraryPage* library_page_ = nullptr;
    LibraryController* library_ = nullptr;
    ModuleRail* rail_ = nullptr;
    UpdatePrompts* updates_ = nullptr;

    QHash<QString, QMenu*> menus_;
    QHash<QString, QAction*> actions_;
    QHash<QString, QActionGroup*> groups_;
};

} // namespace tarnwick::gui
