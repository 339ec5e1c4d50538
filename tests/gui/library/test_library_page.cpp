/*
 * Runs the game library from PGN import through engine review to the pages that show it, using a
 * real store in a temporary home. A LibraryController imports and reviews the fixtures; the list
 * page then reads its rows from the controller's store, the dashboard page is handed figures
 * computed from the same database, and a main window reopens a stored game with its review.
 * Import, review and list loading finish later, in the event loop, so the tests wait for a result
 * before they read it. The set-up order matters: the player's name is set before the games are
 * imported.
 */
#include "core/library/library_import.h"
#include "core/library/library_stats.h"
#include "data/library_store.h"
#include "data/pgn_file.h"
#include "data/profile.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_view.h"
#include "gui/library/dashboard_page.h"
#include "gui/library/library_controller.h"
#include "gui/library/library_model.h"
#include "gui/library/library_page.h"
#include "gui/look/theme.h"
#include "gui/main_window.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryFile>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

// The newline between the two texts makes the second file's first tag start on a line of its own,
// even if the first file ends without one.
QString fixtures_text() {
    return read_pgn_file(test::fixture("library/season.pgn")).text + "\n" +
           read_pgn_file(test::fixture("chess/real_games.pgn")).text;
}

// Imports the fixtures and reviews them all through the controller's queue, as the window
// does.
void fill_library(LibraryController& controller) {
    // The spy must exist before the import starts, or a signal sent early would be missed and the
    // wait below would time out.
    QSignalSpy imported(&controller, &LibraryController::import_finished);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(fixtures_text().toUtf8());
    // Closing writes out the buffered text, so the controller reads a complete file. The file
    // itself is removed when this function returns, which is after the import has finished.
    file.close();
    controller.set_analysis_depth(6);
    controller.set_engine_count(2);
    controller.import_file(file.fileName(), true);
    QTRY_COMPARE_WITH_TIMEOUT(imported.count(), 1, 20000);
    // Both halves are needed: a queue that has not started yet is not running either, but it still
    // has pending games.
    QTRY_VERIFY_WITH_TIMEOUT(
        !controller.queue_running() && controller.store()->queue_counts().pending == 0, 120000);
}

// The point is in viewport coordinates, so clicks must go to table->viewport(). The row has to be
// scrolled into view for the point to lie inside it.
QPoint row_centre(QTableView* table, int row) {
    return table->visualRect(table->model()->index(row, 1)).center();
}

} // namespace

// Qt Test calls init() and cleanup() around each test slot, so each test gets a home of its own.
// The exact counts, such as 7 games after fill_library(), depend on starting from an empty
// library.
class TestLibraryPage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> home_;

private slots:
    void init() { home_ = std::make_unique<test::TempHome>(); }
    // Controllers and windows are locals of the tests and are gone by now, so the home outlives
    // the stores opened in it.
    void cleanup() { home_.reset(); }

    // One page is taken through sorting, filtering, opening and selecting, and each step starts
    // from the state the last one left. After the header click the list stays sorted by accuracy,
    // so later row numbers are checked against the model's ids and not against known games.
    void the_list_sorts_filters_and_reports_what_the_player_does() {
        create_profile("Alice", "en-US");
        LibraryController controller;
        controller.set_username("Alice");
        controller.set_language("en-US");
        QVERIFY(controller.store());
        QSignalSpy queue(&controller, &LibraryController::queue_changed);
        fill_library(controller);
        QVERIFY(queue.count() > 2);
        // The last signal carries the final progress; its total of 7 is the number of games in
        // both fixtures together.
        const auto last = queue.last().at(0).value<library::QueueProgress>();
        QCOMPARE(last.total, 7);

        // In a window of its own, as the module stack holds it, so the sheet paints its
        // background.
        QMainWindow host;
        auto* page = new LibraryPage;
        host.setCentralWidget(page);
        page->retranslate("en-US");
        page->set_library(&controller);
        host.resize(1100, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTableView* table = page->table();
        // The rows arrive after set_library() has returned, hence the wait before the cells are
        // read.
        QTRY_COMPARE(table->model()->rowCount(), 7);
        // Newest first; the player's side is marked.
        QCOMPARE(table->model()->index(0, 0).data().toString(), QString("2026.03.10"));
        QCOMPARE(table->model()->index(0, 1).data().toString(), QString("● Alice"));
        // A dash would stand for a missing accuracy; this game has been reviewed, so a figure is
        // expected.
        QVERIFY(table->model()->index(0, 4).data().toString() != QString("—"));

        // A click on the accuracy header sorts by it.
        const int x = table->horizontalHeader()->sectionViewportPosition(4) + 10;
        // Ten pixels in keeps the click off the section border, where a press would begin a column
        // resize instead of a sort.
        QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
        QTRY_COMPARE(page->model()->query().sort, library::ListColumn::accuracy);

        // The list is asked for once the typing pauses, not at every key.
        QSignalSpy asked(page, &LibraryPage::list_requested);
        QTest::keyClicks(page->text_filter(), "anderssen");
        // Read straight after the last key, before the pause has passed: the old 7 rows must still
        // be there.
        QCOMPARE(table->model()->rowCount(), 7);
        QTRY_COMPARE(table->model()->rowCount(), 2);
        // Nine keys were typed, yet one request went out, and it carries the whole word.
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().at(0).value<library::ListQuery>().text, QString("anderssen"));
        page->text_filter()->clear();
        // The entry is looked up by its data, which does not depend on the language shown. The
        // text filter was emptied just before, so the single row left comes from the colour alone.
        page->colour_filter()->setCurrentIndex(page->colour_filter()->findData("black"));
        QTRY_COMPARE(table->model()->rowCount(), 1);
        page->colour_filter()->setCurrentIndex(0);
        QTRY_COMPARE(table->model()->rowCount(), 7);

        QSignalSpy opened(page, &LibraryPage::open_requested);
        // A view takes a double click as the second press of two.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row_centre(table, 2));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row_centre(table, 2));
        // The plain click before the double click must not open anything, or the count would be 2.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().at(0).toLongLong(), page->model()->id_at(2));

        QSignalSpy exported(page, &LibraryPage::export_requested);
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
        }
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row_centre(table, 0));
        QCOMPARE(page->selected_ids().size(), 1);
        // With a selection, chosen_ids() gives just the selected games; without one it gives the
        // whole filtered list, as the test of the long list checks.
        QCOMPARE(page->chosen_ids().size(), 1);

        for (const QString language : {"zh-CN", "en-US"}) {
            for (const QString theme : {"light", "dark"}) {
                apply_theme(*qApp, theme);
                page->retranslate(language);
                page->set_theme(theme);
                // The real queue is finished by now, so the picture gets a made-up progress to
                // show a queue at work.
                page->show_queue({0, 45, 3, 7, 42, 120, 380}, true, false);
                test::save_screenshot(&host, QString("library_%1_%2").arg(language, theme));
            }
        }
        apply_theme(*qApp, "light");
    }

    void a_long_list_reads_its_rows_by_page_and_survives_deletes() {
        LibraryController controller;
        QVERIFY(controller.store());
        // More games than a few pages, one a day from 2020 on, so that the order is known.
        QString text;
        const QDate first(2020, 1, 1);
        // Three full pages and a short fourth one, so both page borders and an incomplete last
        // page are covered.
        const int games = 3 * LibraryModel::PAGE_ROWS + 17;
        for (int g = 0; g < games; ++g) {
            text += QString("[White \"Player %1\"]\n[Black \"Rival\"]\n[Date \"%2\"]\n"
                            "[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n")
                        .arg(g)
                        .arg(first.addDays(g).toString("yyyy.MM.dd"));
        }
        // The games share the same moves and differ in player name and date; the count shows that
        // none is dropped as a duplicate.
        QCOMPARE(library::import_pgn_text(*controller.store(), text, "").added, games);

        LibraryPage page;
        page.resize(1000, 500);
        page.set_library(&controller);
        QAbstractItemModel* model = page.table()->model();
        QTRY_COMPARE(model->rowCount(), games);
        // Newest first, on every page.
        for (const int row : {0, LibraryModel::PAGE_ROWS - 1, LibraryModel::PAGE_ROWS,
                              2 * LibraryModel::PAGE_ROWS + 5, games - 1}) {
            // Dates rise with the player's number, so row 0 holds the highest number and the last
            // row holds Player 0. The rows tried lie on both sides of the first page border,
            // further down the list and at its very end.
            QCOMPARE(model->index(row, 1).data().toString(),
                     QString("Player %1").arg(games - 1 - row));
        }

        // A game deleted behind the list's back shows as an empty row until the list comes
        // again; the rows around it stay in their places.
        const qint64 gone = page.model()->id_at(LibraryModel::PAGE_ROWS + 1);
        // The page's own model has already read a row close to the one to be deleted. This second
        // model gets the same ids but reads no row until the game is gone, so it meets an id
        // without a game.
        LibraryModel fresh;
        fresh.set_database(controller.store()->database());
        fresh.show_list(page.model()->query(), page.model()->ids());
        // The result is false when the delete went through.
        QVERIFY(!controller.store()->remove_games({gone}));
        QCOMPARE(fresh.index(LibraryModel::PAGE_ROWS + 1, 1).data().toString(), QString());
        // Row r holds Player games - 1 - r, and here r is PAGE_ROWS + 2. The gap is kept, so this
        // row has not moved up.
        QCOMPARE(fresh.index(LibraryModel::PAGE_ROWS + 2, 1).data().toString(),
                 QString("Player %1").arg(games - 3 - LibraryModel::PAGE_ROWS));
        page.refresh();
        QTRY_COMPARE(model->rowCount(), games - 1);
        // After the refresh the gap has closed: the player who was at PAGE_ROWS + 2 is now one row
        // higher.
        QCOMPARE(model->index(LibraryModel::PAGE_ROWS + 1, 1).data().toString(),
                 QString("Player %1").arg(games - 3 - LibraryModel::PAGE_ROWS));

        // Every game the filter shows, without a selection; the text filter's own table
        // follows the delete.
        QCOMPARE(page.chosen_ids().size(), games - 1);
        QTest::keyClicks(page.text_filter(), "player 1");
        // Player 1, 10-19 and 100-199.
        QTRY_COMPARE(model->rowCount(), 111);
    }

    void the_dashboard_shows_the_figures_as_charts_and_text() {
        LibraryController controller;
        controller.set_username("Alice");
        QVERIFY(controller.store());
        fill_library(controller);
        // The figures are computed here and handed to the page, so the checks below can compare
        // what it shows with the same values. Of the 7 games imported, 3 count.
        const library::Dashboard board = library::dashboard(controller.store()->database());
        QCOMPARE(board.games, 3);

        auto* page = new DashboardPage; // the host owns it
        test::SidePanelHost host(page, "Statistics", QSize(520, 1500));
        page->retranslate("en-US");
        page->show_dashboard(board);
        // The accuracy is optional and is dereferenced here, which relies on the reviews
        // fill_library() has waited for.
        QCOMPARE(page->summary_text(), QString("3 reviewed games, accuracy %1%.")
                                           .arg(QString::number(*board.accuracy, 'f', 1)));
        QVERIFY(page->trend_view()->accessibleDescription().startsWith("Accuracy of 3 games"));
        QVERIFY(page->phase_view()->accessibleDescription().contains("Opening: accuracy"));
        QVERIFY(page->split_view()->accessibleDescription().contains("As White"));
        QCOMPARE(page->costly_list()->count(), board.costly.size());

        QSignalSpy moves(page, &DashboardPage::move_requested);
        QListWidget* list = page->costly_list();
        // The item's rectangle is relative to the viewport, so scrolling has to come first or the
        // click could miss the visible area.
        list->scrollToItem(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        // One click is enough here, and the signal names both the game and the ply, so the
        // receiver can go to the exact move.
        QCOMPARE(moves.count(), 1);
        QCOMPARE(moves.first().at(0).toLongLong(), board.costly.first().game_id);
        QCOMPARE(moves.first().at(1).toInt(), board.costly.first().ply);

        QSignalSpy filtered(page, &DashboardPage::filter_changed);
        page->colour_filter()->setCurrentIndex(page->colour_filter()->findData("black"));
        QCOMPARE(filtered.count(), 1);
        QCOMPARE(page->filter().colour, QString("black"));
        // Back to the first entry, so the pictures are taken without the colour filter. This
        // changes the filter once more, which is why the count is checked before it.
        page->colour_filter()->setCurrentIndex(0);

        for (const QString language : {"zh-CN", "en-US"}) {
            for (const QString theme : {"light", "dark"}) {
                apply_theme(*qApp, theme);
                page->retranslate(language);
                page->set_theme(theme);
                test::save_screenshot(&host, QString("dashboard_%1_%2").arg(language, theme));
            }
        }
        apply_theme(*qApp, "light");
    }

    void a_stored_game_opens_with_its_review_and_no_engine() {
        Profile profile = create_profile("Alice", "en-US");
        {
            // The inner scope ends this controller before the window makes its own, so what the
            // window shows has to come from the stored library and not from memory.
            LibraryController controller;
            controller.set_username("Alice");
            fill_library(controller);
        }
        MainWindowOptions options;
        // Answers the closing question with yes, so window.close() at the end does not wait for a
        // user.
        options.confirm_close = [](QWidget*, const QString&) { return true; };
        MainWindow window(nullptr, options);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        LibraryStore* store = window.library()->store();
        const qint64 id = store->game_ids().first();
        const int plies = int(store->game(id)->moves.size());

        // Emits the page's signal directly, in place of a double click on a row. The checks follow
        // without a wait, so the game must be open when the signal returns.
        window.library_page()->open_requested(id);
        QCOMPARE(window.module(), QString("analysis"));
        // No review may be running: the labels checked next have to be the stored ones, not the
        // start of a new analysis.
        QVERIFY(!window.analysis_view()->controller()->review_running());
        // One record per ply of the stored game, so the review covers the game to its last move.
        QCOMPARE(window.analysis_view()->controller()->review().annotated.size(), plies);
        QVERIFY(window.analysis_view()->controller()->review().annotated.first().label.has_value());
        QCOMPARE(window.analysis_view()->controller()->review().annotated,
                 window.library()->stored_game(id)->records);
        window.close();
    }
};

QTEST_MAIN(TestLibraryPage)
#include "test_library_page.moc"
