/*
 * Assembles the main window and decides what it shows. An outer stack holds the welcome page and
 * the main view, and the main view is itself a stack of module pages, picked by the id in module_.
 * Construction runs in a fixed order, because the menus, rail and signal connections use pages and
 * preferences that must already exist. After that, rail clicks, the end of the welcome flow and
 * requests from the pages set module_ where needed and meet in show_module(), which keeps the page
 * and the rail's highlight in step. Finished reviews and library or play games travel between the
 * modules through the signals connected here.
 */
#include "gui/main_window.h"

#include "app/i18n.h"
#include "core/library/library_stats.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/analysis/coach_controller.h"
#include "gui/board/board_widget.h"
#include "gui/library/dashboard_page.h"
#include "gui/library/library_controller.h"
#include "gui/library/library_page.h"
#include "gui/look/icons.h"
#include "gui/look/qt_translations.h"
#include "gui/main_window_rail.h"
#include "gui/play/play_page.h"
#include "gui/puzzles/puzzle_controller.h"
#include "gui/puzzles/puzzle_page.h"
#include "gui/welcome/welcome_page.h"

#include <QDate>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <algorithm>

namespace tarnwick::gui {

namespace {

constexpr int INITIAL_WIDTH = 1034;
constexpr int INITIAL_HEIGHT = 726;

bool is_module(const QString& id) {
    // Compares the id with each entry of MODULES, so a module added to that table is accepted here
    // without further change.
    return std::any_of(MODULES.begin(), MODULES.end(),
                       [&](const ModuleEntry& entry) { return id == QLatin1String(entry.id); });
}

} // namespace

// The options are moved into options_, so code in the body has to read the member and not the
// emptied parameter.
MainWindow::MainWindow(QWidget* parent, MainWindowOptions options)
    : QMainWindow(parent), options_(std::move(options)) {
    setWindowIcon(app_icon());
    setAcceptDrops(true);
    // Preferences come first: the translations, the analysis view, the rail and the choice of
    // first page all read them.
    preferences_ = new Preferences(options_.system_locale, this);
    use_qt_translations(preferences_->language());

    top_stack_ = new QStackedWidget(this);
    welcome_ = new WelcomePage(top_stack_);
    connect(welcome_, &WelcomePage::started, this, &MainWindow::on_welcome_started);
    build_main_view();
    top_stack_->addWidget(welcome_);
    top_stack_->addWidget(main_stack_);

    // From here on the pages exist. The rail must be built before connect_views(), which ends by
    // writing the due count on it, and sync_side_panels() needs the pages whose panels it
    // measures.
    build_menus();
    build_rail();
    connect_views();
    connect_preferences();
    connect_updates_and_images();
    sync_side_panels();

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(rail_);
    row->addWidget(top_stack_, 1);
    setCentralWidget(central);

    // A first start has no profile and gets the welcome page. So does a profile in cloud mode
    // without a token, while a local profile without one goes straight to the main view.
    if (!preferences_->profile() ||
        (preferences_->cloud_mode() && preferences_->account().token.isEmpty())) {
        show_welcome();
    } else {
        enter_main();
    }
    apply_theme();
    apply_board_preferences();
    resize(INITIAL_WIDTH, INITIAL_HEIGHT);

    // The quiet update check runs once, 2500 ms after construction. A manual check or the shutdown
    // stops the timer if it is still pending.
    update_timer_.setSingleShot(true);
    update_timer_.setInterval(UPDATE_CHECK_DELAY_MS);
    connect(&update_timer_, &QTimer::timeout, this, &MainWindow::run_quiet_update_check);
    update_timer_.start();
}

// The body runs before Qt deletes the child widgets, so the controllers are still alive while
// their workers are stopped. After a normal close the shut_down_ flag makes this call return at
// once.
MainWindow::~MainWindow() {
    // Also when the window is destroyed without a close event (tests, a failed start).
    shutdown_workers();
}

bool MainWindow::welcome_shown() const {
    // Derived from the stack itself, so there is no separate flag to keep in step.
    return top_stack_->currentWidget() == welcome_;
}

BoardWidget* MainWindow::board() const {
    return analysis_view_->board();
}
QTabWidget* MainWindow::side_tabs() const {
    return analysis_view_->side_tabs();
}
AnalysisPage* MainWindow::analysis_page() const {
    return analysis_view_->analysis_page();
}
ChatPage* MainWindow::chat_page() const {
    return analysis_view_->chat_page();
}
DashboardPage* MainWindow::dashboard_page() const {
    return analysis_view_->dashboard_page();
}

void MainWindow::build_main_view() {
    main_stack_ = new QStackedWidget(top_stack_);
    analysis_view_ = new AnalysisView(*preferences_, main_stack_);
    AnalysisController* controller = analysis_view_->controller();
    if (!options_.engine_path.isEmpty()) {
        controller->set_engine_path(options_.engine_path);
    }
    if (!options_.book_path.isEmpty()) {
        controller->set_book_path(options_.book_path);
    }
    play_page_ = new PlayPage(main_stack_);
    puzzle_page_ = new PuzzlePage(main_stack_);
    main_stack_->addWidget(analysis_view_);
    main_stack_->addWidget(play_page_);
    main_stack_->addWidget(puzzle_page_);
    build_library();
}

void MainWindow::build_rail() {
    // Modules are added with label keys, and the language follows once the last one is in.
    rail_ = new ModuleRail(this);
    for (const ModuleEntry& entry : MODULES) {
        rail_->add_module(QString::fromLatin1(entry.id), QString::fromLatin1(entry.label_key),
                          QString::fromLatin1(entry.icon));
    }
    connect(rail_, &ModuleRail::module_selected, this, &MainWindow::on_module_selected);
    rail_->retranslate(preferences_->language());
}

void MainWindow::connect_views() {
    connect_library();
    // The game arrives as PGN text and is loaded with the play source; the puzzle handler below
    // does the same with the library source and also passes the ply to open at.
    connect(play_page_, &PlayPage::analysis_requested, this, [this](const QString& pgn) {
        analysis_view_->controller()->load(
            GameInput::from_text(pgn, preferences_->language(), LoadSource::play),
            LoadSource::play);
    });
    connect(analysis_view_, &AnalysisView::module_requested, this, &MainWindow::show_analysis);

    PuzzleController* puzzles = puzzle_page_->controller();
    puzzles->set_answer_checks(true);
    if (!options_.engine_path.isEmpty()) {
        puzzles->set_engine_path(options_.engine_path);
    }
    connect(puzzles, &PuzzleController::due_count_changed, this, &MainWindow::show_due_count);
    connect(puzzles, &PuzzleController::open_game_requested, this,
            [this](const QString& pgn, int ply) {
                analysis_view_->controller()->load(
                    GameInput::from_text(pgn, preferences_->language(), LoadSource::library),
                    LoadSource::library, ply);
            });
    // Every finished review feeds the player's own training positions.
    connect(analysis_view_->controller(), &AnalysisController::game_reviewed, puzzles,
            [this, puzzles](const ReviewedGame& reviewed) {
                // The analysis side's result is copied into the puzzle module's own type of the
                // same name, stamped with today's local date.
                puzzles::ReviewedGame game;
                game.pgn = reviewed.pgn;
                game.records = reviewed.annotated;
                game.player_side = reviewed.player_side;
                game.review_date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
                game.both_sides_when_unknown = preferences_->mistakes_both_sides();
                // With the library open, storing the review there feeds the positions.
                if (!library_ || !library_->store()) {
                    puzzles->add_reviewed_game(game);
                } else {
                    puzzles->refresh_due();
                }
            });
    // Sets the first note by hand, since the signal only reports later changes.
    show_due_count();
    connect(analysis_view_, &AnalysisView::account_requested, this,
            &MainWindow::open_cloud_account);
}

void MainWindow::show_due_count() {
    const int due = puzzle_page_->controller()->due_count();
    // With 3 positions due the note is the translated text for a count of 3; with 0 an empty
    // string takes the note away.
    rail_->set_note(QStringLiteral("puzzle"),
                    due > 0 ? t("rail_due", preferences_->language(), {{"count", due}})
                            : QString());
}

void MainWindow::show_analysis() {
    module_ = QStringLiteral("analysis");
    show_module();
}

void MainWindow::on_module_selected(const QString& module_id) {
    if (!is_module(module_id)) {
        return;
    }
    // Stored before the branch because both paths end in show_module(), which reads module_.
    module_ = module_id;
    if (welcome_shown()) {
        enter_main();
    } else {
        show_module();
    }
}

void MainWindow::show_module() {
    // Analysis is the fallback for an id that matches none of the branches below, and the rail
    // call at the end falls back the same way.
    QWidget* page = analysis_view_;
    if (module_ == QLatin1String("play")) {
        page = play_page_;
    } else if (module_ == QLatin1String("puzzle")) {
        page = puzzle_page_;
        // A new day, or reviews the library made in the background, change what is due.
        puzzle_page_->controller()->refresh_due();
    } else if (module_ == QLatin1String("library")) {
        page = library_page_;
    }
    main_stack_->setCurrentWidget(page);
    rail_->set_active(is_module(module_) ? module_ : QStringLiteral("analysis"));
}

void MainWindow::enter_main() {
    menuBar()->show();
    rail_->show();
    // The stack is switched before a waiting command-line file is opened, so welcome_shown() is
    // already false when open_path() runs.
    top_stack_->setCurrentWidget(main_stack_);
    show_module();
    retranslate();
    analysis_view_->controller()->request_live_eval();
    if (!pending_open_.isEmpty()) {
        open_path(pending_open_);
    }
}

void MainWindow::show_welcome() {
    setWindowTitle(t("app_title", preferences_->language()));
    menuBar()->hide();
    rail_->hide();
    welcome_->prepare(preferences_->language());
    top_stack_->setCurrentWidget(welcome_);
    // Only the rail's highlight is cleared. module_ keeps its value, so leaving the welcome page
    // returns to the module used last.
    rail_->set_active(std::nullopt);
}

void MainWindow::on_welcome_started(const WelcomeResult& result) {
    // An empty mode counts as local.
    const QString mode = result.mode.isEmpty() ? QString::fromLatin1(MODE_LOCAL) : result.mode;
    preferences_->start_profile(result.username, result.language);
    mark_choices();
    preferences_->set_ai_mode(mode);
    // A missing account or a token of nothing but spaces leaves the stored account as it is.
    if (result.account && !result.account->token.trimmed().isEmpty()) {
        preferences_->set_account(*result.account);
    }
    refresh_cloud_entry();
    enter_main();
}

void MainWindow::refresh_stats() {
    library_->request_dashboard(dashboard_page()->filter());
}

// Gives the side panels of the modules one common minimum width. Panels that need 350, 420 and 400
// pixels all get 420; if none needs more than SIDE_PANEL_MIN_WIDTH, all get 390. Pages without a
// panel are skipped.
void MainWindow::sync_side_panels() {
    QList<QWidget*> panels{side_tabs()};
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
