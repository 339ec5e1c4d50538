// The window end to end for the player's own positions: a review in the Analysis module
// feeds "From my games", the rail tells what is due, and a position opens its game again.
#include "app/i18n.h"
#include "board_helpers.h"
#include "data/profile.h"
#include "data/puzzles_mine.h"
#include "data/settings.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_view.h"
#include "gui/main_window.h"
#include "gui/main_window_rail.h"
#include "gui/puzzles/collection_list.h"
#include "gui/puzzles/puzzle_page.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

// Alice walks into the Scholar's mate as Black.
const QString SCHOLAR = "[White \"Bob\"]\n[Black \"Alice\"]\n[Date \"2026.12.14\"]\n"
                        "[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0";

// Window options for unattended runs: closing is confirmed without a dialog, and the locale is
// fixed so the result does not depend on the machine.
MainWindowOptions options() {
    MainWindowOptions result;
    result.confirm_close = [](QWidget*, const QString&) { return true; };
    result.system_locale = "en_US";
    return result;
}

// Loads the game, presses the page's primary button and runs the event loop until the review ends.
// Returns false if it is still running after two minutes. The wait looks only at review_running(),
// so the click must have started the run by the time it returns.
bool analyze(MainWindow& window, const QString& pgn) {
    window.analysis_page()->set_pgn(pgn);
    for (QPushButton* button : window.analysis_page()->findChildren<QPushButton*>()) {
        if (button->objectName() == "primaryButton") {
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
    }
    return QTest::qWaitFor([&] { return !window.analysis_view()->controller()->review_running(); },
                           120000);
}

// Finds a button by its exact visible text, so the caller must pass the string in the language the
// window currently shows. Returns null when there is no match.
QPushButton* button_reading(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

// Each test declares its home before its window; locals are destroyed in reverse order, so the
// window is gone before the home is.
class TestMainWindowTraining : public QObject {
    Q_OBJECT
private slots:
    void a_review_feeds_the_puzzles_and_the_rail() {
        test::TempHome home;
        create_profile("Alice", LANGUAGE_EN);
        set_ai_mode(MODE_LOCAL);
        auto window = std::make_unique<MainWindow>(nullptr, options());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Nothing is due in a fresh profile, so the note that appears later must come from the
        // review.
        QVERIFY(window->rail()->note("puzzle").isEmpty());

        window->change_analysis_depth(10);
        QVERIFY(analyze(*window, SCHOLAR));

        const QList<GamePosition> positions = load_game_positions();
        QVERIFY(!positions.isEmpty());
        // The profile name Alice matches the Black tag of the game, so only Black's mistakes may
        // be collected, none of Bob's.
        for (const GamePosition& position : positions) {
            QCOMPARE(position.sources.first().side, QString("black"));
        }
        // The expected note is built from the number of positions found, so the test does not
        // depend on how many mistakes the engine reports at this depth.
        const QString due = t("rail_due", LANGUAGE_EN, {{"count", positions.size()}});
        QCOMPARE(window->rail()->note("puzzle"), due);

        QTest::mouseClick(window->rail()->button("puzzle"), Qt::LeftButton);
        PuzzlePage* page = window->puzzle_page();
        QCOMPARE(page->controller()->rows().first().id, QString(MY_GAMES_COLLECTION_ID));
        CollectionList* list = page->collection_list();
        QListWidgetItem* item = list->item_of(MY_GAMES_COLLECTION_ID);
        // List items are not widgets, so the click goes to the viewport at the centre of the
        // item's rectangle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        QCOMPARE(page->controller()->selected_id(), QString(MY_GAMES_COLLECTION_ID));

        for (const QString theme : {"light", "dark"}) {
            for (const QString language : {LANGUAGE_EN, LANGUAGE_ZH}) {
                window->change_theme(theme);
                window->change_language(language);
                // The note must be translated again on a language change and keep the same count.
                QCOMPARE(window->rail()->note("puzzle"),
                         t("rail_due", language, {{"count", positions.size()}}));
                QTest::qWait(150);
                test::save_screenshot(window.get(),
                                      QString("puzzle-training-due-%1-%2").arg(theme, language));
            }
        }
        // Back to English, because the button further down is looked up by its English text.
        window->change_language(LANGUAGE_EN);
        window->change_theme("light");

        // The Scholar's position: solving it at once makes nothing due today. The solution is
        // the review's best line, so the player's moves alternate with the replies.
        const auto* record = &*page->controller()->puzzle();
        QCOMPARE(record->fen, positions.first().record.fen);
        // A copy of the line, so the loop does not depend on what the controller holds while the
        // puzzle is being played.
        const QStringList solution = record->moves;
        // Even indexes are the player's moves and odd ones the replies. With three moves the loop
        // plays 0 and 2, and waits after 0 for reply 1.
        for (qsizetype i = 0; i < solution.size(); i += 2) {
            const QString move = solution[i];
            // A UCI move starts with its two squares: e7e5 becomes a click on e7 and then one on
            // e5.
            test::click(*page->board(), move.left(2).toLatin1().constData());
            test::click(*page->board(), move.mid(2, 2).toLatin1().constData());
            if (i + 1 < solution.size()) {
                QTest::qWait(800); // the reply follows after a short pause
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(page->controller()->session()->solved(), 20000);
        // Solving one position clears the note only if it was the only one; with three positions,
        // two are still due and the note must stay.
        QCOMPARE(window->rail()->note("puzzle").isEmpty(), positions.size() == 1);

        // Its story opens the game in the Analysis module at the move Alice played.
        QPushButton* open = button_reading(page, t("puzzle_open_game", LANGUAGE_EN));
        QVERIFY(open && open->isVisible());
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(window->module(), QString("analysis"));
        // The board has to stand at the ply stored with the position's source, not at the start or
        // end of the game.
        QCOMPARE(window->board()->index(), positions.first().sources.first().ply);
    }

    // The profile name matches neither player, so a review collects nothing until the setting for
    // both sides is turned on.
    void both_sides_only_when_asked() {
        test::TempHome home;
        create_profile("Nobody", LANGUAGE_EN);
        set_ai_mode(MODE_LOCAL);
        auto window = std::make_unique<MainWindow>(nullptr, options());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->change_analysis_depth(10);
        QVERIFY(analyze(*window, SCHOLAR));
        QVERIFY(load_game_positions().isEmpty());

        QAction* both = window->action("action_mistakes_both_sides");
        QVERIFY(both && !both->isChecked());
        // Triggering a checkable action toggles it; the change must reach both the window's
        // profile and the one loaded again from storage.
        both->trigger();
        QVERIFY(window->profile()->mistakes_both_sides);
        QVERIFY(load_profile()->mistakes_both_sides);
        // The same game is reviewed a second time, so the setting is the only difference from the
        // empty result above.
        QVERIFY(analyze(*window, SCHOLAR));
        QVERIFY(!load_game_positions().isEmpty());
    }
};

QTEST_MAIN(TestMainWindowTraining)
#include "test_main_window_training.moc"
