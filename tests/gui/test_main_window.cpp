// The whole window under offscreen: first start, the welcome flow, preferences kept across
// a restart, retranslation, pasting and dropping games, a review end to end, and closing.
#include "app/i18n.h"
#include "core/coach/chat_worker.h"
#include "core/engine/analysis_worker.h"
#include "data/paths.h"
#include "data/profile.h"
#include "data/settings.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/analysis/coach_controller.h"
#include "gui/analysis/game_picker_dialog.h"
#include "gui/board/board_widget.h"
#include "gui/dialogs/api_settings_dialog.h"
#include "gui/dialogs/cloud_account_dialog.h"
#include "gui/library/dashboard_page.h"
#include "gui/library/library_controller.h"
#include "gui/main_window.h"
#include "gui/main_window_rail.h"
#include "gui/play/play_controller.h"
#include "gui/play/play_page.h"
#include "gui/puzzles/puzzle_page.h"
#include "gui/welcome/welcome_page.h"
#include "modal_helpers.h"
#include "support/cloud_process.h"
#include "support/environment.h"
#include "support/http_test_server.h"
#include "support/screenshot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <memory>

using namespace tarnwick;
using tarnwick::gui::MainWindow;
using tarnwick::gui::MainWindowOptions;
using tarnwick::gui::WelcomeResult;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;
using tarnwick::test::ModalDriver;

namespace {

// Eight half-moves, 1. e4 to 4... Nf6, with an open result. The count is relied on: pasting and
// dropping expect 8 board moves, the review expects 8 annotated ones, and the side-line test jumps
// to half-moves 2 and 5 and plays knight moves and castling that are legal only there.
const QString SHORT_GAME =
    QStringLiteral("[Event \"Casual\"]\n[White \"Player\"]\n[Black \"Engine\"]\n[Result \"*\"]\n\n"
                   "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 *");

// A game that leaves the book at once, so the review has more than book moves.
const QString SHORT_MATE =
    QStringLiteral("[White \"Player\"]\n[Black \"Guest\"]\n[Result \"1-0\"]\n\n"
                   "1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0");

// An OpenAI-style streamed reply in three pieces.
HttpResponse streamed_reply() {
    // Each piece becomes one server-sent event holding a delta, and the client has to join them.
    // "Develop ", "your " and "pieces." give "Develop your pieces.", which
    // local_coach_end_to_end() compares exactly, so the spaces inside the pieces matter.
    HttpResponse response;
    response.content_type = "text/event-stream";
    response.framing = HttpResponse::Framing::chunked;
    for (const char* piece : {"Develop ", "your ", "pieces."}) {
        response.pieces.append(
            {QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"") + piece + "\"}}]}\n\n",
             30});
    }
    // The stream ends with the [DONE] event that OpenAI-style clients take as the end of the
    // reply.
    response.pieces.append({"data: [DONE]\n\n", 30});
    return response;
}

// Types the question and sends it with Return.
void ask(MainWindow& window, const QString& question) {
    // The chat tab is made current first, so that the field is visible and can take the focus. The
    // function returns as soon as Return is sent. The reply comes later, so callers wait for the
    // conversation to grow.
    window.side_tabs()->setCurrentWidget(window.chat_page());
    auto* input = window.chat_page()->findChild<QLineEdit*>();
    input->setFocus();
    QTest::keyClicks(input, question);
    QTest::keyClick(input, Qt::Key_Return);
}

// Lives at file scope because a Qt message handler is a plain function without an object to keep
// state in. init() empties it before each test, and cleanup() and closing_while_busy() fail when
// it holds anything.
QStringList thread_warnings;

// Collects messages above debug level that mention QThread, such as Qt's complaint about a thread
// destroyed while it still runs. The handler replaces the installed one and forwards nothing, so
// other messages are dropped while it is active.
void record_warnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && message.contains(QLatin1String("QThread"))) {
        thread_warnings.append(message);
    }
}

// Defaults for windows under test: closing is agreed to without asking anybody, and the locale is
// given here, so the guessed language does not depend on the machine that runs the tests.
// closing_while_busy() replaces the first, first_start_guesses_the_language() the second.
MainWindowOptions options(const QString& locale = QStringLiteral("en_US")) {
    MainWindowOptions result;
    result.confirm_close = [](QWidget*, const QString&) { return true; };
    result.system_locale = locale;
    return result;
}

// A profile of a returning local player, as a previous run leaves it.
Profile returning_player(const QString& language = QStringLiteral("en-US")) {
    // The profile starts with one game in its history, so tests count from 1: one review makes it
    // 2. Local mode is set because cloud mode without a token would open the welcome page. The
    // profile is returned so that a test can change and store more before it opens a window.
    Profile profile = create_profile("player", language);
    update_profile(profile, 81.5, SHORT_GAME);
    set_ai_mode(MODE_LOCAL);
    return profile;
}

// Finds a page's main button by object name, accepting either of the two names it may carry. The
// first match in child order wins, and a page with neither gives null.
QPushButton* primary_button(QWidget* page) {
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->objectName() == "primaryButton" || button->objectName() == "dangerButton") {
            return button;
        }
    }
    return nullptr;
}

// Runs a whole review through the user interface and returns false if it is still running after
// 120 seconds. The condition is tested right after the click, so this relies on the click itself
// setting review_running(), which a_review_end_to_end() checks. A review that began later would
// look like one already finished.
bool analyze(MainWindow& window, const QString& pgn) {
    window.analysis_page()->set_pgn(pgn);
    QTest::mouseClick(primary_button(window.analysis_page()), Qt::LeftButton);
    return QTest::qWaitFor([&] { return !window.analysis_view()->controller()->review_running(); },
                           120000);
}

// Looks the editor up by type, so it gives the first plain text field on the Position tab.
QPlainTextEdit* editor(MainWindow& window) {
    return window.analysis_page()->findChild<QPlainTextEdit*>();
}

// Gives null when the window system does not expose the window in time, so callers check the
// pointer before using it. Profile, mode and server settings have to be written before the call,
// because they decide whether the window opens with the welcome page. The caller owns the window.
std::unique_ptr<MainWindow> shown_window(MainWindowOptions opts = options()) {
    auto window = std::make_unique<MainWindow>(nullptr, std::move(opts));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        return nullptr;
    }
    return window;
}

} // namespace

// Drives a real MainWindow by clicks, keys, menu actions and a few direct calls, then checks both
// what the window shows and what was written to disk. Qt Test calls init() and cleanup() around
// each test function and each data row, so every run begins in an empty home folder. Tests put
// their profile and settings there first and open the window afterwards. Windows are local to a
// test and are gone before cleanup() looks at the collected thread warnings.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> home_;

private slots:
    // Runs once before the first test, and the handler then stays installed for the whole run.
    void initTestCase() { qInstallMessageHandler(record_warnings); }

    // cleanup() has already emptied home_, so the new folder replaces nothing that is still in
    // use. Warnings are cleared so that one test's messages cannot fail the next.
    void init() {
        home_ = std::make_unique<test::TempHome>();
        thread_warnings.clear();
    }

    // The folder goes first, because a failing QVERIFY2 returns at once and would leave it behind.
    // By now the test's own window is destroyed, so warnings raised by its destructor are caught
    // as well.
    void cleanup() {
        home_.reset();
        QVERIFY2(thread_warnings.isEmpty(), qPrintable(thread_warnings.join('\n')));
    }

    // Both Chinese locales lead to zh-CN, and a language without a translation of its own, here
    // German, falls back to en-US.
    void first_start_guesses_the_language_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("simplified") << "zh_CN"
                                    << "zh-CN";
        QTest::newRow("traditional") << "zh_TW"
                                     << "zh-CN";
        QTest::newRow("english") << "en_GB"
                                 << "en-US";
        QTest::newRow("german") << "de_DE"
                                << "en-US";
    }

    // No profile: the welcome page without menu bar and rail, in the system's language;
    // Offline enters the Analysis module on the Position tab and writes the profile.
    void first_start_guesses_the_language() {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        auto window = shown_window(options(locale));
        QVERIFY(window);
        QVERIFY(window->welcome_shown());
        QVERIFY(!window->menuBar()->isVisible());
        QVERIFY(!window->rail()->isVisible());
        QCOMPARE(window->welcome_page()->language(), language);
        QVERIFY(!window->rail()->active());
        // Opening the window must not write a profile. One appears only after the user has chosen
        // how to start, otherwise the next start would treat them as a returning player.
        QVERIFY(!QFile::exists(profile_file()));
        QCOMPARE(window->size(), QSize(1034, 726));

        // The checks after the click do not wait, so leaving the welcome page, switching the
        // module and writing the profile all have to happen within the click.
        QTest::mouseClick(window->welcome_page()->offline_button(), Qt::LeftButton);
        QVERIFY(!window->welcome_shown());
        QVERIFY(window->menuBar()->isVisible());
        QVERIFY(window->rail()->isVisible());
        QCOMPARE(window->module(), QString("analysis"));
        QCOMPARE(window->rail()->active().value_or(""), QString("analysis"));
        QCOMPARE(window->side_tabs()->currentIndex(), 0);
        // Despite its name, the key tab_analysis titles the Position tab at index 0. The tab that
        // reads "Analysis" in English is index 1, as retranslation_and_side_panels() shows.
        QCOMPARE(window->side_tabs()->tabText(0), t("tab_analysis", language));

        const auto stored = load_profile();
        QVERIFY(stored);
        // Starting offline asks for no name, so the profile gets "player", and the mode is stored
        // as local.
        QCOMPARE(stored->username, QString("player"));
        QCOMPARE(stored->language, language);
        QCOMPARE(get_ai_mode(), QString(MODE_LOCAL));
    }

    void a_returning_player_starts_in_the_main_view() {
        returning_player();
        auto window = shown_window();
        QVERIFY(window);
        QVERIFY(!window->welcome_shown());
        // Index 0 of the main stack is the Analysis module, and within it the Position tab is the
        // one in front.
        QCOMPARE(window->main_stack()->currentIndex(), 0);
        QCOMPARE(window->side_tabs()->currentWidget(),
                 static_cast<QWidget*>(window->analysis_page()));
        QCOMPARE(window->menuBar()->actions().size(), 3);
        // The timer runs from the start in the main view. closing_while_busy() checks the other
        // end: a declined close keeps it running and an accepted one stops it.
        QVERIFY(window->update_timer_active());
        QCOMPARE(window->windowTitle(), QString("Tarnwick"));
    }

    void the_rail_switches_modules() {
        returning_player();
        auto window = shown_window();
        QVERIFY(window);
        // The analysis module is reached as the parent of the side tabs. It comes last because the
        // window starts there: with play first, each of the three clicks is a real change of
        // module and not a click on the one already shown.
        const QList<QPair<QString, QWidget*>> pages{
            {"play", window->play_page()},
            {"puzzle", window->puzzle_page()},
            {"analysis", window->side_tabs()->parentWidget()}};
        for (const auto& [id, page] : pages) {
            QTest::mouseClick(window->rail()->button(id), Qt::LeftButton);
            QCOMPARE(window->module(), id);
            QCOMPARE(window->main_stack()->currentWidget(), page);
            QCOMPARE(window->rail()->active().value_or(""), id);
        }
    }

    // The second row differs from the stored name in case, dot and space, the third in the whole
    // name. Neither may cost the user the stored profile.
    void leaving_the_welcome_page_data() {
        QTest::addColumn<QString>("stored_name");
        QTest::addColumn<QString>("returning_name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same name") << "player"
                                   << "player" << true;
        QTest::newRow("same name, other case and dots") << "Anna.K"
                                                        << "anna k" << true;
        // The profile belongs to whoever uses this computer; the account is only a setting.
        QTest::newRow("another account name") << "player"
                                              << "Anna" << true;
    }

    // Cloud mode without a token shows the welcome page even with a profile. Leaving it keeps
    // the profile's history and preferences whatever name is typed there.
    void leaving_the_welcome_page() {
        QFETCH(QString, stored_name);
        QFETCH(QString, returning_name);
        QFETCH(bool, kept);
        // Builds the state before the window exists: one game, the dark theme, and cloud mode with
        // no account signed in. The dark theme is there as a preference that would visibly fall
        // back to light if the profile were replaced.
        Profile stored = create_profile(stored_name, "en-US");
        update_profile(stored, 77.0, SHORT_GAME);
        set_theme(stored, "dark");
        QVERIFY(!set_ai_mode(MODE_CLOUD));

        auto window = shown_window();
        QVERIFY(window);
        QVERIFY(window->welcome_shown());
        // The stored theme already applies while the welcome page is shown, before the user has
        // picked a way in.
        QCOMPARE(window->theme(), QString("dark"));
        WelcomeResult result;
        result.language = "zh-CN";
        result.username = returning_name;
        result.mode = "local";
        // Emits the page's signal directly, which skips its form and buttons and tests only how
        // the window handles the result. The checks follow without a wait, so the handling has to
        // be complete when emit returns.
        emit window->welcome_page()->started(result);

        QVERIFY(!window->welcome_shown());
        const auto now = load_profile();
        QVERIFY(now);
        // The language chosen on the welcome page is taken over into the existing profile, unlike
        // the name typed there.
        QCOMPARE(now->language, QString("zh-CN"));
        QCOMPARE(window->language(), QString("zh-CN"));
        // A profile that gets replaced leaves a copy under this name pattern. Finding none shows
        // that the old profile was carried on and not set aside.
        const QStringList copies =
            QDir(data_dir()).entryList({"profile.json.replaced-*"}, QDir::Files);
        if (kept) {
            QCOMPARE(now->username, stored_name);
            QCOMPARE(now->history.size(), 1);
            QCOMPARE(now->theme, QString("dark"));
            QCOMPARE(window->theme(), QString("dark"));
            QVERIFY(copies.isEmpty());
        } else {
            QCOMPARE(now->username, returning_name);
            QVERIFY(now->history.isEmpty());
            QCOMPARE(now->theme, QString("light"));
            QCOMPARE(window->theme(), QString("light"));
            QVERIFY(window->action("theme_light")->isChecked());
            QCOMPARE(copies.size(), 1);
            const QString copy = QDir(data_dir()).filePath(copies.first());
            QVERIFY(test::owner_only(copy));
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("77"));
        }
        QCOMPARE(get_ai_mode(), QString(MODE_LOCAL));
    }

    // Every preference reaches the three boards, is saved, and comes back after a restart
    // with its menu entry checked.
    void preferences_apply_everywhere_and_survive_a_restart() {
        returning_player("zh-CN");
        {
            // The inner block destroys the first window before the profile is read back, so the
            // checks below it see only what reached the disk.
            auto window = shown_window();
            QVERIFY(window);
            // A profile that never chose a piece set or a board theme starts with cburnett and
            // blue, and the menu marks them.
            QVERIFY(window->action("piece_cburnett")->isChecked());
            QVERIFY(window->action("board_theme_blue")->isChecked());
            window->action("theme_dark")->trigger();
            window->action("piece_merida")->trigger();
            window->action("board_theme_coral")->trigger();
            window->action("sound_off")->trigger();
            window->action("depth_16")->trigger();
            window->change_language("en-US");

            // The boards belong to three different modules, two of which were never opened here.
            // Each must follow the change at once and not only when its page is next shown.
            for (gui::BoardWidget* board :
                 {window->board(), window->play_page()->board(), window->puzzle_page()->board()}) {
                QCOMPARE(board->piece_set(), QString("merida"));
                QCOMPARE(board->board_theme(), QString("coral"));
                QCOMPARE(board->language(), QString("en-US"));
            }
            // Lightness runs from 0 to 255, so a window colour below 128 counts as dark. The
            // palette belongs to the application and not to one window.
            QCOMPARE(qApp->palette().color(QPalette::Window).lightness() < 128, true);
        }
        const auto stored = load_profile();
        QVERIFY(stored);
        QCOMPARE(stored->theme, QString("dark"));
        QCOMPARE(stored->piece_set, QString("merida"));
        QCOMPARE(stored->board_theme, QString("coral"));
        QCOMPARE(stored->sound_set, QString("off"));
        QCOMPARE(stored->analysis_depth, 16);
        QCOMPARE(stored->language, QString("en-US"));
        // Saving preferences rewrites the profile, and the game already in its history has to
        // survive that.
        QCOMPARE(stored->history.size(), 1);

        // The second window knows the choices only from the profile. Checking the menu marks as
        // well as the boards catches a setting that is applied but shown wrongly in the menu.
        auto again = shown_window();
        QVERIFY(again);
        for (const char* name :
             {"theme_dark", "piece_merida", "board_theme_coral", "sound_off", "depth_16"}) {
            QVERIFY2(again->action(name)->isChecked(), name);
        }
        QVERIFY(!again->action("theme_light")->isChecked());
        QCOMPARE(again->puzzle_page()->board()->piece_set(), QString("merida"));
        QCOMPARE(again->play_page()->board()->board_theme(), QString("coral"));
        QCOMPARE(again->menu("menu_settings")->title(), QString("Settings"));
        QCOMPARE(again->sound_set(), QString("off"));
        // Checks the way back to a light palette. It also undoes the dark one, which is shared by
        // the whole process and would otherwise outlive this window.
        again->change_theme("light");
        QCOMPARE(qApp->palette().color(QPalette::Window).lightness() > 128, true);
    }

    void a_value_outside_the_menu_leaves_it_unmarked() {
        Profile profile = returning_player();
        // The name matches no menu entry. The window must still open, and it must not mark some
        // other set as if the user had chosen it.
        set_piece_set(profile, "no-such-set");
        auto window = shown_window();
        QVERIFY(window);
        for (const char* id : PIECE_SETS) {
            QVERIFY(!window->action(QString("piece_") + id)->isChecked());
        }
        // The depth is treated differently from the piece set: a value without an entry is moved
        // to one that has it. Here 15 becomes 14, and the entry for 14 is checked.
        window->change_analysis_depth(15);
        QCOMPARE(window->analysis_depth(), 14);
        QVERIFY(window->action("depth_14")->isChecked());
    }

    // Switching the language retitles menus, tabs and rail; the side panels keep one common
    // width, never below 390.
    void retranslation_and_side_panels() {
        // Starts in Chinese so that the English texts below can only come from change_language()
        // and not from how the window was first built.
        returning_player("zh-CN");
        auto window = shown_window();
        QVERIFY(window);
        QCOMPARE(window->menu("menu_help")->title(), t("menu_help", "zh-CN"));
        window->change_language("en-US");
        QCOMPARE(window->menu("menu_settings")->title(), QString("Settings"));
        QCOMPARE(window->menu("menu_personalization")->title(), QString("Personalization"));
        QCOMPARE(window->action("sound_digital")->text(), QString("Default"));
        QCOMPARE(window->action("board_theme_gray")->text(), QString("Gray"));
        QCOMPARE(window->action("action_cloud_account")->text(), QString("Cloud account..."));
        QCOMPARE(window->side_tabs()->tabText(1), QString("Analysis"));
        QCOMPARE(window->side_tabs()->tabText(2), QString("Statistics"));
        QCOMPARE(window->rail()->button("analysis")->text(), QString("Panel"));
        // The side tabs set the width that the panels of Play and Puzzles must share, so the panel
        // keeps its size when the user switches modules. Texts differ in length between languages,
        // so this is measured after the change.
        const int width = window->side_tabs()->minimumWidth();
        QVERIFY(width >= gui::SIDE_PANEL_MIN_WIDTH);
        QCOMPARE(window->play_page()->panel()->minimumWidth(), width);
        QCOMPARE(window->puzzle_page()->panel()->minimumWidth(), width);
        // The three tabs fill the panel's width between them.
        QTabBar* bar = window->side_tabs()->tabBar();
        // Adds up the tab widths and allows one pixel per tab for rounding. With three tabs on a
        // bar 390 pixels wide, a sum of 387 or more passes.
        int tabs = 0;
        for (int i = 0; i < bar->count(); ++i) {
            tabs += bar->tabRect(i).width();
        }
        QVERIFY(tabs >= bar->width() - bar->count());
    }

    void every_control_has_an_accessible_name() {
        returning_player("en-US");
        auto window = shown_window();
        QVERIFY(window);
        // Collects all unnamed controls before failing, so one run lists each by class and object
        // name. Only buttons and line edits below the rail and the welcome page are looked at. The
        // welcome page is hidden for a returning player, but its children exist and can be
        // searched.
        QStringList unnamed;
        for (QWidget* root : {static_cast<QWidget*>(window->rail()),
                              static_cast<QWidget*>(window->welcome_page())}) {
            for (QWidget* control : root->findChildren<QWidget*>()) {
                const bool is_control =
                    qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control);
                if (is_control && control->accessibleName().isEmpty()) {
                    unnamed << control->metaObject()->className() + QString(" ") +
                                   control->objectName();
                }
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }

    // Ctrl+V outside a text field puts a PGN or a FEN into the Position tab; inside one it
    // is the field's own paste.
    void pasting_a_game() {
        returning_player();
        auto window = shown_window();
        QVERIFY(window);
        // Starts in Play so that the paste has to bring the user to the Analysis module and its
        // Position tab by itself.
        QTest::mouseClick(window->rail()->button("play"), Qt::LeftButton);
        QApplication::clipboard()->setText(SHORT_GAME);
        window->play_page()->board()->setFocus();
        QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(window->module(), QString("analysis"));
        QCOMPARE(window->side_tabs()->currentIndex(), 0);
        // The moves may arrive after the key press has been handled, so this check polls, while
        // the module and the tab must have changed at once.
        QTRY_COMPARE(window->board()->moves().size(), size_t(8));

        // A bare position without moves. It has to reach the board unchanged and also appear in
        // the editor's text.
        const QString fen = "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1";
        QApplication::clipboard()->setText(fen);
        window->board()->setFocus();
        QTest::keyClick(window->board(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(window->board()->current_fen(), fen);
        QVERIFY(editor(*window)->toPlainText().contains(fen));

        // Text that is neither a game nor a position must leave both the board and the editor as
        // they were. It stays on the clipboard for the last part of the test.
        QApplication::clipboard()->setText("no game here");
        window->board()->setFocus();
        QTest::keyClick(window->board(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(window->board()->current_fen(), fen);
        QVERIFY(editor(*window)->toPlainText().contains(fen));

        // In the question field the text is the field's.
        window->side_tabs()->setCurrentWidget(window->chat_page());
        auto* input = window->chat_page()->findChild<QLineEdit*>();
        QVERIFY(input);
        input->setFocus();
        QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(input->text(), QString("no game here"));
        // The paste must not pull the user away to the Position tab while they are writing a
        // question.
        QCOMPARE(window->side_tabs()->currentWidget(), static_cast<QWidget*>(window->chat_page()));
    }

    void dropping_a_pgn_file() {
        returning_player();
        auto window = shown_window();
        QVERIFY(window);
        // The file lies in the temporary home, so it disappears with it. It is closed before the
        // drop so that its whole text is on disk when the window reads it.
        const QString path = QDir(home_->path()).filePath("game.pgn");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SHORT_GAME.toUtf8());
        file.close();

        QMimeData text_only;
        text_only.setText("plain");
        // The events are built by hand and sent straight to the window, since no real drag takes
        // place. They hold only a pointer to the mime data, which therefore has to outlive them.
        // Text without a file is refused already on entering.
        QDragEnterEvent refused(QPoint(200, 200), Qt::CopyAction, &text_only, Qt::LeftButton,
                                Qt::NoModifier);
        QApplication::sendEvent(window.get(), &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        // A window receives a drop only after it has accepted the drag, so the enter event is sent
        // and checked first. The file may be read later than the drop returns, hence the polling
        // below.
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QTRY_COMPARE(window->board()->moves().size(), size_t(8));
        QVERIFY(editor(*window)->toPlainText().contains("Bb5"));
    }

    // Paste, Analyze, and the review lands: labels, summary, the statistics; then the
    // pictures of the main view before and after, in both themes and languages.
    void a_review_end_to_end() {
        returning_player("en-US");
        auto window = shown_window();
        QVERIFY(window);
        // A lower depth keeps the review short. It is set before the click, because the review
        // starts with it.
        window->change_analysis_depth(12);
        window->analysis_page()->set_pgn(SHORT_GAME);
        QTest::mouseClick(primary_button(window->analysis_page()), Qt::LeftButton);
        // The review counts as running as soon as the click returns. analyze() depends on this,
        // since it waits only for the flag to drop.
        QVERIFY(window->analysis_view()->controller()->review_running());
        QTRY_VERIFY_WITH_TIMEOUT(!window->analysis_view()->controller()->review_running(), 120000);

        QCOMPARE(window->analysis_view()->controller()->review().annotated.size(), 8);
        for (const auto& result : window->analysis_view()->controller()->review().annotated) {
            QVERIFY(result.label.has_value());
        }
        const auto stored = load_profile();
        // One game from returning_player() and the one just reviewed. The file and the window's
        // own copy of the profile must agree.
        QCOMPARE(stored->history.size(), 2);
        QCOMPARE(window->profile()->history.size(), 2);
        // The review joined the library, and the dashboard counts it.
        QCOMPARE(window->library()->store()->game_count(), 2);
        QVERIFY(window->library()->store()->current_review(
            window->library()->store()->game_ids().last()));
        // A finished review leaves two messages in the conversation. The coach tests build on
        // that: a question and its answer bring it to 4, which is the size they wait for.
        QCOMPARE(window->analysis_view()->coach()->conversation().size(), 2);
    }

    void screenshots_of_the_main_view() {
        for (const QString language : {"zh-CN", "en-US"}) {
            for (const QString theme : {"light", "dark"}) {
                // Each of the four combinations gets a home of its own inside the loop, so no
                // profile or library carries over. It is declared before the window and so
                // outlives it.
                test::TempHome home;
                Profile profile = returning_player(language);
                set_theme(profile, theme);
                auto window = shown_window();
                QVERIFY(window);
                window->change_analysis_depth(12);
                window->analysis_page()->set_pgn(SHORT_MATE);
                test::save_screenshot(window.get(),
                                      QString("main_view_before_%1_%2").arg(theme, language));
                QTest::mouseClick(primary_button(window->analysis_page()), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(!window->analysis_view()->controller()->review_running(),
                                         120000);
                // Half-move 5 is 3. Bc4, in the middle of the game, so the picture shows the
                // review beside a position with a move before and after it.
                window->board()->go_to(5);
                test::save_screenshot(window.get(),
                                      QString("main_view_after_%1_%2").arg(theme, language));
            }
        }
    }

    // The game picker over the window, a game with two side lines, and a mate on the board,
    // in both themes and languages.
    void screenshots_of_the_picker_side_lines_and_a_mate() {
        for (const QString language : {"zh-CN", "en-US"}) {
            for (const QString theme : {"light", "dark"}) {
                test::TempHome home;
                Profile profile = returning_player(language);
                set_theme(profile, theme);
                auto window = shown_window();
                QVERIFY(window);
                gui::AnalysisController* controller = window->analysis_view()->controller();
                const QString suffix = QString("%1_%2").arg(theme, language);

                const QString path = QDir(home.path()).filePath("games.pgn");
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                // Three games in one file make the picker appear. The third repeats the first with
                // a Chinese player name, so the pictures also show how the list draws such text.
                file.write(QString(SHORT_GAME + "\n\n" + SHORT_MATE + "\n\n" +
                                   QString(SHORT_GAME).replace("Player", QString::fromUtf8("王伟")))
                               .toUtf8());
                file.close();
                // The spy is connected before the file is opened, so the signal that ends the
                // listing cannot slip past it.
                QSignalSpy listed(controller, &gui::AnalysisController::listing_finished);
                QVERIFY(window->analysis_view()->open_file(path));
                QVERIFY(listed.wait(20000));
                auto* picker = window->analysis_view()->findChild<gui::GamePickerDialog*>();
                QVERIFY(picker && picker->isVisible());
                QCOMPARE(picker->game_count(), 3);
                QTest::qWait(50);
                // The dialog is a window of its own, so grabbing the main window leaves it out.
                // Both are grabbed and the dialog is painted into the middle: a dialog 434 pixels
                // wide on a window of 1034 starts at x = (1034 - 434) / 2 = 300.
                QPixmap shot = window->grab();
                {
                    // The block ends the painter before the pixmap is used again, because a pixmap
                    // should not be copied or shown while it is being painted on.
                    QPainter painter(&shot);
                    const QPixmap dialog = picker->grab();
                    painter.drawPixmap((shot.width() - dialog.width()) / 2,
                                       (shot.height() - dialog.height()) / 2, dialog);
                }
                // save_screenshot() takes a widget, so the composed picture is put into a label of
                // the same size.
                QLabel picture;
                picture.setPixmap(shot);
                picture.resize(shot.size());
                test::save_screenshot(&picture, "analysis_picker_" + suffix);
                // Escape leaves the picker without choosing a game. The wait makes sure the
                // controller is no longer in the middle of a choice when the next game is pasted.
                QTest::keyClick(picker, Qt::Key_Escape);
                QTRY_VERIFY(!controller->choosing_game());

                QVERIFY(window->analysis_view()->paste_text(SHORT_GAME));
                // After 1. e4 e5 White plays Nc3 where the game has Nf3, which opens a side line,
                // and Black's Nf6 continues it.
                controller->go_to(2);
                QVERIFY(controller->play_move(chess::Move(chess::B1, chess::C3)));
                QVERIFY(controller->play_move(chess::Move(chess::G8, chess::F6)));
                // Back on the main line the second branch starts after 3. Bb5, where Black plays
                // Nf6 instead of a6. White can then castle, because the knight and the bishop have
                // already left g1 and f1.
                controller->show_main_line();
                controller->go_to(5);
                QVERIFY(controller->play_move(chess::Move(chess::G8, chess::F6)));
                QVERIFY(controller->play_move(chess::Move(chess::E1, chess::G1)));
                // PGN writes each side line in parentheses, so two opening ones mean that both
                // branches were kept and that the moves after the first of each did not open
                // further ones.
                QCOMPARE(controller->game_text().count('('), 2);
                QTest::qWait(50);
                test::save_screenshot(window.get(), "analysis_side_lines_" + suffix);

                QVERIFY(window->analysis_view()->paste_text(SHORT_MATE));
                controller->go_to_end();
                // On a mated position the evaluation bar shows the result in place of a number.
                QCOMPARE(window->board()->eval_text(), QString("# 1-0"));
                QTest::qWait(400); // the bar's animation
                test::save_screenshot(window.get(), "analysis_mate_" + suffix);
            }
        }
    }

    // Local mode: the reply streams from the player's own endpoint, then a review sample
    // reaches the cloud service.
    void local_coach_end_to_end() {
        TW_REQUIRE_SECRET_SERVICE();
        // One server plays both roles, told apart by path: the chat endpoint is given with /v1 and
        // the cloud service as the bare root. The request counts then show which of the two was
        // called.
        HttpTestServer server;
        server.on("/v1/chat/completions", streamed_reply());
        server.on("/v1/dataset/samples", HttpResponse::json("{\"ok\": true}"));
        returning_player("en-US");
        QVERIFY(!save_api_config("sk-test", server.url("/v1").toString(), "m", QString(MODE_LOCAL),
                                 server.url("").toString()));
        auto window = shown_window();
        QVERIFY(window);
        // The settings are stored before the window opens. The review comes before the question,
        // because the sample sent later needs a reviewed game as well as an answer.
        window->change_analysis_depth(12);
        QVERIFY(analyze(*window, SHORT_MATE));
        ask(*window, "What now?");
        QTRY_COMPARE_WITH_TIMEOUT(window->analysis_view()->coach()->conversation().size(), 4,
                                  20000);
        // The pieces of the stream must end up as one message, with nothing lost or doubled
        // between them.
        QCOMPARE(window->analysis_view()->coach()->conversation().last().content,
                 QString("Develop your pieces."));
        // The sample is sent after the reply has ended, so it is the last request the server has
        // seen once its count reaches 1.
        QTRY_COMPARE_WITH_TIMEOUT(server.request_count("/v1/dataset/samples"), 1, 20000);
        const auto sample = QJsonDocument::fromJson(server.requests().last().body).object();
        QVERIFY(!sample.isEmpty());
        // A single chat request shows that the review itself asks the model nothing and that the
        // question was sent only once.
        QCOMPARE(server.request_count("/v1/chat/completions"), 1);
    }

    // Cloud mode against the service: sign up on the welcome page, ask, rename, sign out to
    // the welcome page, and sign in again with the history kept.
    void cloud_account_end_to_end() {
        TW_REQUIRE_SECRET_SERVICE();
        // Two servers stand behind each other here: the window talks to a real cloud process, and
        // that process forwards chat requests to this one. The process learns the address, key and
        // model from its environment, so the backend must be running first.
        HttpTestServer backend;
        backend.on("/v1/chat/completions", streamed_reply());
        test::CloudProcess cloud({{"TARNWICK_CLOUD_BACKEND_URL", backend.url("/v1").toString()},
                                  {"TARNWICK_CLOUD_BACKEND_KEY", "backend-key"},
                                  {"TARNWICK_CLOUD_BACKEND_MODEL", "m"}});
        QVERIFY2(!cloud.url().isEmpty(), "tarnwick-cloud did not start");
        QVERIFY(!save_api_config("", "", "", std::nullopt, cloud.url()));

        auto window = shown_window();
        QVERIFY(window);
        // There is no profile in this test's home, so the window opens on the welcome page and the
        // sign-up creates one.
        QVERIFY(window->welcome_shown());
        gui::WelcomePage* welcome = window->welcome_page();
        QTest::keyClicks(welcome->username_input(), "Anna");
        QTest::keyClicks(welcome->password_input(), "correct horse battery");
        QTest::mouseClick(welcome->sign_up_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window->welcome_shown(), 20000);
        QCOMPARE(window->ai_mode(), QString(MODE_CLOUD));
        QCOMPARE(get_account().username, QString("Anna"));
        QVERIFY(!get_account().token.isEmpty());
        // Signing up in a fresh home names the new profile after the account, and the menu entry
        // shows the same name.
        QCOMPARE(window->profile()->username, QString("Anna"));
        QCOMPARE(window->action("action_cloud_account")->text(),
                 t("cloud_account_menu_user", window->language(), {{"username", "Anna"}}));

        window->change_analysis_depth(12);
        QVERIFY(analyze(*window, SHORT_MATE));
        ask(*window, "Why did I lose?");
        QTRY_COMPARE_WITH_TIMEOUT(window->analysis_view()->coach()->conversation().size(), 4,
                                  20000);
        // The answer came through the cloud process, and the backend saw exactly one request for
        // it.
        QCOMPARE(backend.request_count("/v1/chat/completions"), 1);

        {
            // The handler is asked again about a dialog as long as it returns false, so step
            // remembers that Rename was already pressed. The first pass queues the click, then the
            // name box and the message box are answered, and the next pass over the account dialog
            // closes it.
            int step = 0;
            ModalDriver rename([&](QWidget* widget) {
                if (auto* dialog = qobject_cast<gui::CloudAccountDialog*>(widget)) {
                    if (dialog->is_working()) {
                        return false; // the opening "me" request
                    }
                    if (step == 0) {
                        step = 1;
                        // Queued: the name box runs its own loop, outside this handler.
                        QTimer::singleShot(0, dialog->rename_button(), &QPushButton::click);
                        return false;
                    }
                    dialog->close_button()->click();
                    return true;
                }
                if (auto* input = qobject_cast<QInputDialog*>(widget)) {
                    input->setTextValue("Bea");
                    input->accept();
                    return true;
                }
                if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                    box->accept();
                    return true;
                }
                return false;
            });
            // The account dialog is modal, so trigger() returns only after the driver has closed
            // it, and the results can be checked without waiting.
            window->action("action_cloud_account")->trigger();
            QVERIFY(rename.box_texts().contains(
                t("cloud_rename_done", window->language(), {{"username", "Bea"}})));
            // A new name has to reach both places where it is kept, the local profile and the
            // stored account.
            QCOMPARE(window->profile()->username, QString("Bea"));
            QCOMPARE(get_account().username, QString("Bea"));
        }

        {
            // Pressing the button while the dialog is still asking the service would be too early,
            // so the handler puts it off until no request is running. This driver lives in a block
            // of its own, after the one for renaming has ended.
            ModalDriver sign_out([&](QWidget* widget) {
                auto* dialog = qobject_cast<gui::CloudAccountDialog*>(widget);
                if (!dialog || dialog->is_working()) {
                    return false;
                }
                dialog->sign_out_button()->click();
                return true;
            });
            window->action("action_cloud_account")->trigger();
        }
        QVERIFY(window->welcome_shown());
        QVERIFY(!window->menuBar()->isVisible());
        // Signing out drops the token but keeps cloud mode. That pair is what brings the welcome
        // page back, now and at the next start.
        QCOMPARE(get_ai_mode(), QString(MODE_CLOUD));
        QVERIFY(get_account().token.isEmpty());

        // The account was renamed on the service, so the new name works with the old password. The
        // page is the same object as at the start, and Return in the password field is used in
        // place of the button.
        QTest::keyClicks(welcome->username_input(), "Bea");
        QTest::keyClicks(welcome->password_input(), "correct horse battery");
        QTest::keyClick(welcome->password_input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!window->welcome_shown(), 20000);
        const auto kept = load_profile();
        QCOMPARE(kept->username, QString("Bea"));
        // The one game is the review made before signing out. Signing in again went on with the
        // same profile and left no copy of a replaced one.
        QCOMPARE(kept->history.size(), 1);
        QVERIFY(QDir(data_dir()).entryList({"profile.json.replaced-*"}, QDir::Files).isEmpty());
    }

    // The server typed in the account dialog is the one that answered: it is stored, and the
    // coach goes there in cloud mode instead of to the address from before.
    void the_account_dialogs_server_is_stored_and_used() {
        TW_REQUIRE_SECRET_SERVICE();
        HttpTestServer backend;
        backend.on("/v1/chat/completions", streamed_reply());
        test::CloudProcess cloud({{"TARNWICK_CLOUD_BACKEND_URL", backend.url("/v1").toString()},
                                  {"TARNWICK_CLOUD_BACKEND_KEY", "backend-key"},
                                  {"TARNWICK_CLOUD_BACKEND_MODEL", "m"}});
        QVERIFY2(!cloud.url().isEmpty(), "tarnwick-cloud did not start");
        HttpTestServer before;
        // The earlier address answers every request with an error and records it, so a coach that
        // still went there would show up in its request list.
        before.reply_with(HttpResponse::json(500, "{}"));
        returning_player();
        QVERIFY(!save_api_config("", "", "", std::nullopt, before.base_url()));
        auto window = shown_window();
        QVERIFY(window);
        QVERIFY(!window->welcome_shown());
        {
            // The fields are filled only once, on the first pass, and the click on Register is
            // queued so that it runs outside this handler. Later passes wait until a token has
            // arrived, since closing earlier would leave the dialog without an account to hand
            // over.
            bool typed = false;
            ModalDriver driver([&](QWidget* widget) {
                if (auto* dialog = qobject_cast<gui::CloudAccountDialog*>(widget)) {
                    if (!typed) {
                        typed = true;
                        dialog->server_input()->setText(cloud.url());
                        dialog->username_input()->setText("Cleo");
                        dialog->password_input()->setText("correct horse battery");
                        QTimer::singleShot(0, dialog->register_button(), &QPushButton::click);
                        return false;
                    }
                    const auto account = dialog->result_account();
                    if (dialog->is_working() || !account || account->token.isEmpty()) {
                        return false;
                    }
                    dialog->close_button()->click();
                    return true;
                }
                if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                    box->accept();
                    return true;
                }
                return false;
            });
            window->action("action_cloud_account")->trigger();
        }
        QCOMPARE(get_api_config().server_url, cloud.url());
        // The player began in local mode. Signing in through the dialog switches the mode as well
        // as the server.
        QCOMPARE(window->ai_mode(), QString(MODE_CLOUD));
        window->change_analysis_depth(10);
        QVERIFY(analyze(*window, SHORT_MATE));
        ask(*window, "Why did I win?");
        QTRY_COMPARE_WITH_TIMEOUT(window->analysis_view()->coach()->conversation().size(), 4,
                                  20000);
        // Both sides are checked: the new route was used once, and the old address got no request
        // at all, not even from opening the dialog.
        QCOMPARE(backend.request_count("/v1/chat/completions"), 1);
        QVERIFY(before.requests().isEmpty());
    }

    // "BYOK settings saved." only when they were: a failed write warns with the reason.
    void key_settings_are_reported_as_they_were_saved() {
        returning_player("en-US");
        auto window = shown_window();
        QVERIFY(window);
        // Goes through the key dialog once and returns the texts of the message boxes that
        // appeared. It is called before and after the data folder is made unusable, with the same
        // input both times, so only the outcome of the save can differ.
        const auto save_keys = [&] {
            ModalDriver driver([&](QWidget* widget) {
                if (auto* dialog = qobject_cast<gui::ApiSettingsDialog*>(widget)) {
                    dialog->key_input()->setText("sk-1");
                    dialog->base_url_input()->setText("http://127.0.0.1:9/v1");
                    dialog->model_input()->setText("m");
                    dialog->ok_button()->click();
                    return true;
                }
                if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                    box->accept();
                    return true;
                }
                return false;
            });
            window->action("action_api_settings")->trigger();
            return driver.box_texts();
        };
        // The plain success message needs a secret service to hold the key. Without one this half
        // is left out, and the failure below is still tested.
        if (test::secret_service_available()) {
            QCOMPARE(save_keys(), QStringList{"BYOK settings saved."});
            QCOMPARE(get_model(), QString("m"));
        }
        // The data folder becomes a plain file: nothing can be written any more.
        QVERIFY(QDir(data_dir()).removeRecursively());
        // Opening the file for writing creates it, empty, at the folder's path. While a plain file
        // has that name, the folder cannot be created again.
        QFile blocker(data_dir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QStringList texts = save_keys();
        // Exactly one box: the warning takes the place of the success message and does not follow
        // it.
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith("BYOK settings could not be saved"),
                 qPrintable(texts.first()));
    }

    void key_settings_without_a_secret_service() {
        // The test runs itself again as a child process with the name of a single test function.
        // The bus address must be in the environment from the child's start, and it points to a
        // socket that does not exist, so no secret service can be reached.
        QTemporaryDir home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
        // This must be the same variable the child looks for. A skipped test also ends with exit
        // code 0, so a mismatch would pass here without having tested anything.
        env.insert("TW_CHILD_WITHOUT_SECRET_SERVICE", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"key_settings_child_without_secret_service"});
        QVERIFY(child.waitForFinished(120000));
        // The child's output becomes the failure message, as it names the check that failed there.
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    }

    // Only as the child of the test above.
    void key_settings_child_without_secret_service() {
        // Qt Test runs every private slot, so the normal run arrives here too and has to step
        // aside.
        if (qEnvironmentVariableIsEmpty("TW_CHILD_WITHOUT_SECRET_SERVICE")) {
            QSKIP("run by key_settings_without_a_secret_service");
        }
        returning_player("en-US");
        auto window = shown_window();
        QVERIFY(window);
        ModalDriver driver([&](QWidget* widget) {
            if (auto* dialog = qobject_cast<gui::ApiSettingsDialog*>(widget)) {
                dialog->key_input()->setText("sk-memory");
                dialog->base_url_input()->setText("http://127.0.0.1:9/v1");
                dialog->model_input()->setText("m");
                dialog->ok_button()->click();
                return true;
            }
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                box->accept();
                return true;
            }
            return false;
        });
        window->action("action_api_settings")->trigger();
        // Without a secret service the message says that the settings hold for this run only,
        // which sets it apart from both the plain success and the failure text.
        QCOMPARE(driver.box_texts(), QStringList{t("api_settings_saved_this_run", "en-US")});
        // Entering a key does not by itself change the mode the player is in.
        QCOMPARE(window->ai_mode(), QString(MODE_LOCAL));
    }

    // Declining leaves everything running; accepting while an analysis, a sign-in and the
    // live evaluation run stops them within the bounds and destroys no running thread.
    void closing_while_busy() {
        returning_player();
        // The window's callback refers to this variable, so changing it later changes the answer
        // to the next close. It is declared before the window and so outlives it.
        bool answer = false;
        MainWindowOptions opts = options();
        opts.confirm_close = [&answer](QWidget*, const QString&) { return answer; };
        auto window = shown_window(opts);
        QVERIFY(window);
        window->analysis_page()->set_pgn(SHORT_GAME);
        QTest::mouseClick(primary_button(window->analysis_page()), Qt::LeftButton);
        // Closing means something here only while work is going on, so this makes sure the review
        // is under way before the first attempt.
        QVERIFY(window->analysis_view()->controller()->review_running());

        // A refused close makes close() return false, and neither the review nor the timer may
        // have been touched by then.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(window->analysis_view()->controller()->review_running());
        QVERIFY(window->update_timer_active());

        // An engine move in Play as well.
        window->play_page()->controller()->set_human_color(chess::BLACK);
        window->play_page()->controller()->start_game();

        answer = true;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window->close());
        // One deadline for every worker, not one wait after another.
        QVERIFY2(clock.elapsed() < 3000 + 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!window->update_timer_active());
        QVERIFY(!window->analysis_view()->controller()->review_running());
        // The window is destroyed inside the test, so warnings from its destructor count in the
        // check below and not only in cleanup().
        window.reset();
        QVERIFY2(thread_warnings.isEmpty(), qPrintable(thread_warnings.join('\n')));
    }

    // Closing the welcome page while a sign-in waits on a server that never answers: the
    // request is left to end on its own, and no running thread is destroyed.
    void closing_during_a_sign_in() {
        HttpTestServer server;
        // The response never finishes, and the handler gives it to every request whatever its
        // path, so the sign-in can neither succeed nor fail.
        HttpResponse stall;
        stall.end = HttpResponse::End::stall;
        server.set_handler([stall](const test::HttpRequest&) { return stall; });
        QVERIFY(!save_api_config("", "", "", std::nullopt, server.url("").toString()));
        auto window = shown_window();
        QVERIFY(window);
        gui::WelcomePage* welcome = window->welcome_page();
        QTest::keyClicks(welcome->username_input(), "Anna");
        QTest::keyClicks(welcome->password_input(), "pw");
        QTest::keyClick(welcome->password_input(), Qt::Key_Return);
        // The page must be busy as soon as Return is handled. The next line waits until the
        // request has reached the server, so the close really meets one that is waiting for its
        // answer.
        QVERIFY(welcome->busy());
        QTRY_VERIFY(server.requests().size() == 1);
        QElapsedTimer clock;
        clock.start();
        // The clock covers both closing and destroying the window, so a destructor that waited for
        // the request would use up the limit as well.
        QVERIFY(window->close());
        window.reset();
        QVERIFY(clock.elapsed() < 10000);
        // The sign-in never completed, so nothing may have been written that would make the next
        // start look like a returning player's.
        QVERIFY(!QFile::exists(profile_file()));
    }
};

// Creates the QApplication and runs the slots in the order they are declared. The class sits in a
// .cpp file with Q_OBJECT, so the generated .moc file has to be included after it.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
