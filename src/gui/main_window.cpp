#include "gui/main_window.h"

#include "app/i18n.h"
#include "core/coach/chat_worker.h"
#include "core/engine/analysis_worker.h"
#include "core/library/library_stats.h"
#include "core/review/player_match.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_workspace.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/board/board_widget.h"
#include "gui/dialogs/confirm_dialog.h"
#include "gui/library/dashboard_page.h"
#include "gui/library/library_controller.h"
#include "gui/library/library_page.h"
#include "gui/look/icons.h"
#include "gui/main_window_rail.h"
#include "gui/play/play_page.h"
#include "gui/puzzles/puzzle_page.h"
#include "gui/welcome/welcome_page.h"

#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <algorithm>

namespace tarnwick::gui {

namespace {

constexpr int INITIAL_WIDTH = 1034;
constexpr int INITIAL_HEIGHT = 726;
constexpr int BOARD_SPLIT = 532;

bool is_module(const QString& id) {
    return std::any_of(MODULES.begin(), MODULES.end(),
                       [&](const ModuleEntry& entry) { return id == QLatin1String(entry.id); });
}

QString system_language(const QString& locale_name) {
    const QString name = locale_name.isEmpty() ? QLocale::system().name() : locale_name;
    return name.startsWith(QLatin1String("zh"), Qt::CaseInsensitive)
               ? QString::fromLatin1(LANGUAGE_ZH)
               : QString::fromLatin1(LANGUAGE_EN);
}

} // namespace

MainWindow::MainWindow(QWidget* parent, MainWindowOptions options)
    : QMainWindow(parent), options_(std::move(options)) {
    setWindowIcon(app_icon());
    setAcceptDrops(true);
    load_preferences();

    const ApiConfig config = get_api_config();
    ai_mode_ = config.mode;
    server_url_ = config.server_url;
    account_ = config.account;

    top_stack_ = new QStackedWidget(this);
    welcome_ = new WelcomePage(top_stack_);
    connect(welcome_, &WelcomePage::started, this, &MainWindow::on_welcome_started);
    build_main_view();
    top_stack_->addWidget(welcome_);
    top_stack_->addWidget(main_stack_);

    build_menus();
    build_rail();
    connect_views();
    connect_updates_and_images();
    sync_side_panels();

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(rail_);
    row->addWidget(top_stack_, 1);
    setCentralWidget(central);

    if (!profile_ || (ai_mode_ == QLatin1String(MODE_CLOUD) && account_.token.isEmpty())) {
        show_welcome();
    } else {
        enter_main();
    }
    apply_theme();
    apply_board_preferences();
    resize(INITIAL_WIDTH, INITIAL_HEIGHT);

    update_timer_.setSingleShot(true);
    update_timer_.setInterval(UPDATE_CHECK_DELAY_MS);
    connect(&update_timer_, &QTimer::timeout, this, &MainWindow::run_quiet_update_check);
    update_timer_.start();
}

MainWindow::~MainWindow() {
    // Also when the window is destroyed without a close event (tests, a failed start).
    shutdown_workers();
    // It uses the views and the profile, so it goes before they do.
    delete workspace_;
    workspace_ = nullptr;
}

bool MainWindow::welcome_shown() const {
    return top_stack_->currentWidget() == welcome_;
}

void MainWindow::load_preferences() {
    profile_ = load_profile();
    language_ = profile_ ? profile_->language : system_language(options_.system_locale);
    adopt_profile_preferences();
}

void MainWindow::adopt_profile_preferences() {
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

void MainWindow::build_main_view() {
    main_stack_ = new QStackedWidget(top_stack_);

    analysis_view_ = new QSplitter(Qt::Horizontal, main_stack_);
    analysis_view_->setChildrenCollapsible(false);
    board_ = new BoardWidget(analysis_view_);
    board_->set_edit_available(true);
    board_->set_interactive(true, std::nullopt);
    board_->set_undo_visible(true);
    board_->set_eval_available(true);

    side_tabs_ = new SideTabs(analysis_view_);
    side_tabs_->setObjectName("sidePanelTabs");
    // The captions count towards the panel's minimum width instead of scrolling away.
    side_tabs_->setUsesScrollButtons(false);
    analysis_page_ = new AnalysisPage(side_tabs_);
    chat_page_ = new ChatPage(side_tabs_);
    dashboard_page_ = new DashboardPage(side_tabs_);
    side_tabs_->addTab(analysis_page_, QString());
    side_tabs_->addTab(chat_page_, QString());
    side_tabs_->addTab(dashboard_page_, QString());

    analysis_view_->addWidget(board_);
    analysis_view_->addWidget(side_tabs_);
    analysis_view_->setStretchFactor(0, 1);
    analysis_view_->setStretchFactor(1, 1);
    analysis_view_->setSizes({BOARD_SPLIT, SIDE_PANEL_MIN_WIDTH});

    play_page_ = new PlayPage(main_stack_);
    puzzle_page_ = new PuzzlePage(main_stack_);
    main_stack_->addWidget(analysis_view_);
    main_stack_->addWidget(play_page_);
    main_stack_->addWidget(puzzle_page_);
    build_library();

    WorkspaceViews views;
    views.board = board_;
    views.analysis_page = analysis_page_;
    views.chat_page = chat_page_;
    views.side_tabs = side_tabs_;
    workspace_ = new AnalysisWorkspace(views, &profile_, this);
    if (!options_.engine_path.isEmpty()) {
        workspace_->set_engine_path(options_.engine_path);
    }
    if (!options_.book_path.isEmpty()) {
        workspace_->set_book_path(options_.book_path);
    }
    workspace_->set_language(language_);
    workspace_->set_analysis_depth(analysis_depth_);
    workspace_->set_eval_depth(eval_depth_);
    workspace_->set_ai_mode(ai_mode_);
    workspace_->set_server_url(server_url_);
    workspace_->set_account(account_);
    workspace_->set_account_opener([this] { open_cloud_account(); });
}

void MainWindow::build_rail() {
    rail_ = new ModuleRail(this);
    for (const ModuleEntry& entry : MODULES) {
        rail_->add_module(QString::fromLatin1(entry.id), QString::fromLatin1(entry.label_key),
                          QString::fromLatin1(entry.icon));
    }
    connect(rail_, &ModuleRail::module_selected, this, &MainWindow::on_module_selected);
    rail_->retranslate(language_);
}

void MainWindow::connect_views() {
    connect_library();
    connect(play_page_, &PlayPage::analysis_requested, workspace_,
            &AnalysisWorkspace::on_play_import);
    connect(workspace_, &AnalysisWorkspace::analysis_module_requested, this, [this] {
        module_ = QStringLiteral("analysis");
        show_module();
    });
    connect(workspace_, &AnalysisWorkspace::profile_save_failed, this,
            [this](const WriteError& error) { warn_profile_error(error); });
    connect(workspace_, &AnalysisWorkspace::profile_changed, this, [this] {
        if (profile_) {
            hint_enabled_ = profile_->hint_enabled;
            eval_depth_ = profile_->eval_depth;
        }
    });

    PuzzleController* puzzles = puzzle_page_->controller();
    puzzles->set_answer_checks(true);
    if (!options_.engine_path.isEmpty()) {
        puzzles->set_engine_path(options_.engine_path);
    }
    connect(puzzles, &PuzzleController::due_count_changed, this, &MainWindow::show_due_count);
    connect(puzzles, &PuzzleController::open_game_requested, workspace_,
            &AnalysisWorkspace::open_game_at);
    // Every finished review feeds the player's own training positions.
    connect(workspace_, &AnalysisWorkspace::game_reviewed, puzzles,
            [this, puzzles](const QString& pgn, const QList<review::AnnotatedResult>& records,
                            std::optional<chess::Color> side) {
                puzzles::ReviewedGame game;
                game.pgn = pgn;
                game.records = records;
                game.player_side = side;
                game.review_date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
                game.both_sides_when_unknown = profile_ && profile_->mistakes_both_sides;
                puzzles->add_reviewed_game(game);
            });
    show_due_count();
}

void MainWindow::show_due_count() {
    const int due = puzzle_page_->controller()->due_count();
    rail_->set_note(QStringLiteral("puzzle"),
                    due > 0 ? t("rail_due", language_, {{"count", due}}) : QString());
}

void MainWindow::on_module_selected(const QString& module_id) {
    if (!is_module(module_id)) {
        return;
    }
    module_ = module_id;
    if (welcome_shown()) {
        enter_main();
    } else {
        show_module();
    }
}

void MainWindow::show_module() {
    QWidget* page = analysis_view_;
    if (module_ == QLatin1String("play")) {
        page = play_page_;
    } else if (module_ == QLatin1String("puzzle")) {
        page = puzzle_page_;
    } else if (module_ == QLatin1String("library")) {
        page = library_page_;
    }
    main_stack_->setCurrentWidget(page);
    rail_->set_active(is_module(module_) ? module_ : QStringLiteral("analysis"));
}

void MainWindow::enter_main() {
    language_ = profile_ ? profile_->language : QString::fromLatin1(LANGUAGE_ZH);
    menuBar()->show();
    rail_->show();
    top_stack_->setCurrentWidget(main_stack_);
    show_module();
    retranslate();
    refresh_stats();
    workspace_->ensure_eval_worker();
    if (!pending_open_.isEmpty()) {
        open_path(pending_open_);
    }
}

void MainWindow::show_welcome() {
    setWindowTitle(t("app_title", language_));
    menuBar()->hide();
    rail_->hide();
    welcome_->prepare(language_);
    top_stack_->setCurrentWidget(welcome_);
    rail_->set_active(std::nullopt);
}

void MainWindow::on_welcome_started(const WelcomeResult& result) {
    const QString username =
        result.username.trimmed().isEmpty() ? QStringLiteral("player") : result.username;
    const QString language =
        result.language.isEmpty() ? QString::fromLatin1(LANGUAGE_ZH) : result.language;
    const QString mode = result.mode.isEmpty() ? QString::fromLatin1(MODE_LOCAL) : result.mode;

    // The same player coming back keeps the history and preferences; anyone else gets a
    // fresh profile, and the old file is kept beside it rather than lost.
    if (profile_ && review::same_player_name(profile_->username, username)) {
        warn_profile_error(set_language(*profile_, language));
    } else {
        if (profile_) {
            warn_profile_error(keep_replaced_profile());
        }
        WriteResult error;
        profile_ = create_profile(username, language, &error);
        warn_profile_error(error);
    }
    adopt_profile_preferences();
    mark_choices();

    store_mode(mode);
    if (result.account && !result.account->token.trimmed().isEmpty()) {
        store_account(*result.account);
    }
    account_ = get_account();
    workspace_->set_account(account_);
    workspace_->set_analysis_depth(analysis_depth_);
    workspace_->set_eval_depth(eval_depth_);
    refresh_cloud_entry();
    apply_theme();
    apply_board_preferences();
    enter_main();
}

void MainWindow::refresh_stats() {
    if (library_->store()) {
        dashboard_page_->show_dashboard(
            library::dashboard(library_->store()->database(), dashboard_page_->filter()));
    }
}

void MainWindow::sync_side_panels() {
    QList<QWidget*> panels{side_tabs_};
    if (play_page_->panel()) {
        panels.append(play_page_->panel());
    }
    if (puzzle_page_->panel()) {
        panels.append(puzzle_page_->panel());
    }
    // Measured without the previous common width, so a panel can also shrink back.
    for (QWidget* panel : panels) {
        panel->setMinimumWidth(0);
    }
    int width = SIDE_PANEL_MIN_WIDTH;
    for (QWidget* panel : panels) {
        width = std::max(width, panel->minimumSizeHint().width());
    }
    for (QWidget* panel : panels) {
        panel->setMinimumWidth(width);
    }
}

} // namespace tarnwick::gui
