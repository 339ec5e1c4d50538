/*
 * Builds the game library, wires it to its page, and runs the import, export, delete and open
 * commands that need a dialog or another page. Requests travel from library_page_ to library_, and
 * results come back as signals that refresh the page, the dashboard and the puzzles. build_library
 * must run before connect_library, which uses both objects. Games reviewed on the analysis page
 * are recorded in the library as well, and a stored game can be opened there again.
 */
#include "app/i18n.h"
#include "core/library/library_stats.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_view.h"
#include "gui/dialogs/message_box.h"
#include "gui/library/dashboard_page.h"
#include "gui/library/library_controller.h"
#include "gui/library/library_page.h"
#include "gui/main_window.h"
#include "gui/play/play_controller.h"
#include "gui/play/play_page.h"
#include "gui/puzzles/puzzle_page.h"

#include <QFileDialog>
#include <QStackedWidget>

namespace tarnwick::gui {

namespace {

// The default chooser, with the same signature as options_.choose_pgn_file. A cancelled dialog
// returns an empty string, which callers take as "do nothing".
QString choose_with_dialog(QWidget* parent, const QString& language, bool save) {
    const QString filter = QStringLiteral("PGN (*.pgn);;All files (*)");
    return save ? QFileDialog::getSaveFileName(parent, t("library_export_title", language),
                                               QStringLiteral("games.pgn"), filter)
                : QFileDialog::getOpenFileName(parent, t("library_open_pgn", language), QString(),
                                               filter);
}

} // namespace

// Needs preferences_, play_page_ and main_stack_ to exist. The paths, language and depth are set
// before the old history is handed over.
void MainWindow::build_library() {
    library_ = new LibraryController(options_.library_path, this);
    if (!options_.engine_path.isEmpty()) {
        library_->set_engine_path(options_.engine_path);
    }
    if (!options_.book_path.isEmpty()) {
        library_->set_book_path(options_.book_path);
    }
    const QString& language = preferences_->language();
    library_->set_language(language);
    library_->set_analysis_depth(preferences_->analysis_depth());
    if (const auto& profile = preferences_->profile()) {
        library_->set_username(profile->username);
        play_page_->controller()->set_player_name(profile->username);
        QList<QPair<QString, double>> history;
        QStringList texts;
        // The two lists run in parallel: history[2] and texts[2] come from the same profile entry,
        // so nothing may be skipped in one of them alone.
        for (const HistoryEntry& entry : profile->history) {
            history.append({entry.date, entry.accuracy});
            texts.append(entry.pgn);
        }
        library_->migrate_history(history, texts);
    }
    library_page_ = new LibraryPage(main_stack_);
    library_page_->set_library(library_);
    // problem() holds a message key rather than finished text, so it is translated here. It is
    // asked once the page exists to show it.
    if (!library_->problem().isEmpty()) {
        library_page_->show_notice(t(library_->problem(), language));
    }
    main_stack_->addWidget(library_page_);
}

// Besides the library and its page, the analysis view, the dashboard and the puzzle page must
// already be built, since signals of all of them are joined here.
void MainWindow::connect_library() {
    connect(library_page_, &LibraryPage::import_requested, this, &MainWindow::import_into_library);
    connect(library_page_, &LibraryPage::review_requested, library_,
            &LibraryController::review_games);
    connect(library_page_, &LibraryPage::pause_requested, library_, &LibraryController::pause);
    connect(library_page_, &LibraryPage::resume_requested, library_, &LibraryController::resume);
    connect(library_page_, &LibraryPage::cancel_requested, library_, &LibraryController::cancel);
    // The page's plain open request carries no move, so -1 stands for "from the start"; the
    // dashboard's move_requested supplies a ply of its own.
    connect(library_page_, &LibraryPage::open_requested, this,
            [this](qint64 id) { open_from_library(id, -1); });
    connect(library_page_, &LibraryPage::delete_requested, this, &MainWindow::delete_from_library);
    connect(library_page_, &LibraryPage::export_requested, this, &MainWindow::export_from_library);
    connect(dashboard_page(), &DashboardPage::filter_changed, this, [this] { refresh_stats(); });
    connect(dashboard_page(), &DashboardPage::move_requested, this, &MainWindow::open_from_library);

    connect(library_, &LibraryController::library_changed, this, [this] {
        library_page_->refresh();
        refresh_stats();
        // Reviews stored and games deleted change the player's own positions.
        puzzle_page_->controller()->refresh_due();
    });
    connect(library_, &LibraryController::dashboard_ready, dashboard_page(),
            &DashboardPage::show_dashboard);
    connect(library_, &LibraryController::queue_changed, library_page_, &LibraryPage::show_queue);
    connect(library_, &LibraryController::notice, library_page_, &LibraryPage::show_notice);
    connect(library_, &LibraryController::import_progress, this, [this](int read) {
        library_page_->show_notice(
            t("library_importing", preferences_->language(), {{"count", read}}));
    });
    connect(library_, &LibraryController::import_finished, this,
            [this](const library::ImportReport& report) {
                // The counts are announced just for a report without an error; a failed import
                // shows no summary from here.
                if (!report.error) {
                    library_page_->show_notice(t("library_imported", preferences_->language(),
                                                 {{"added", report.added},
                                                  {"duplicates", report.duplicates},
                                                  {"skipped", int(report.problems.size())}}));
                }
            });
    connect(analysis_view_->controller(), &AnalysisController::game_reviewed, library_,
            [this](const ReviewedGame& game) {
                library_->record_analysis(game.pgn, game.annotated, game.accuracy, game.depth);
            });
    // A queue a restart broke off goes on.
    library_->resume_pending();
}

void MainWindow::import_into_library(bool review) {
    // A chooser given in the options replaces the file dialog. The last argument of the call picks
    // the mode: false opens a file, true names one to save.
    const auto choose = options_.choose_pgn_file ? options_.choose_pgn_file : choose_with_dialog;
    const QString path = choose(this, preferences_->language(), false);
    if (!path.isEmpty()) {
        // The depth is passed on again before the import starts, so a review asked for with it
        // uses the current preference.
        library_->set_analysis_depth(preferences_->analysis_depth());
        library_->import_file(path, review);
    }
}

void MainWindow::export_from_library(const QList<qint64>& ids, bool annotated) {
    const auto choose = options_.choose_pgn_file ? options_.choose_pgn_file : choose_with_dialog;
    const QString path = choose(this, preferences_->language(), true);
    if (!path.isEmpty()) {
        library_->export_games(ids, annotated, path);
    }
}

void MainWindow::delete_from_library(const QList<qint64>& ids) {
    const QString& language = preferences_->language();
    // An empty list returns before the question is asked, and any answer but yes leaves the games
    // alone.
    if (ids.isEmpty() ||
        !ask_yes_no(this, language, t("library_delete_title", language),
                    t("library_delete_text", language), QuestionKind::destructive)) {
        return;
    }
    library_->delete_games(ids);
}

// Loads the stored text together with its saved records and accuracy. The page changes after
// open_reviewed succeeds, so on failure the player stays where the notice appears. A negative ply
// becomes 0: -1 opens at the start, 24 opens at ply 24.
void MainWindow::open_from_library(qint64 id, int ply) {
    const std::optional<StoredGame> game = library_->stored_game(id);
    const QString& language = preferences_->language();
    if (!game || !analysis_view_->controller()->open_reviewed(
                     GameInput::from_text(game->pgn, language, LoadSource::library), game->records,
                     game->accuracy, ply < 0 ? 0 : ply)) {
        library_page_->show_notice(t("library_open_failed", language));
        return;
    }
    show_analysis();
}

} // namespace tarnwick::gui
