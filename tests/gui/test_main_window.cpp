// The whole window under offscreen: first start, the welcome flow, preferences kept across
// a restart, retranslation, pasting and dropping games, a review end to end, and closing.
#include "app/i18n.h"
#include "data/paths.h"
#include "data/profile.h"
#include "data/settings.h"
#include "gui/analysis/analysis_page.h"
#include "core/coach/chat_worker.h"
#include "core/engine/analysis_worker.h"
#include "gui/analysis/analysis_workspace.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/analysis/stats_page.h"
#include "gui/board/board_widget.h"
#include "gui/main_window.h"
#include "gui/main_window_rail.h"
#include "gui/play/play_page.h"
#include "gui/puzzles/puzzle_page.h"
#include "gui/welcome/welcome_page.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <memory>

using namespace tarnwick;
using tarnwick::gui::MainWindow;
using tarnwick::gui::MainWindowOptions;
using tarnwick::gui::WelcomeResult;

namespace {

const QString SHORT_GAME = QStringLiteral(
    "[Event \"Casual\"]\n[White \"Player\"]\n[Black \"Engine\"]\n[Result \"*\"]\n\n"
    "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 *");

QStringList thread_warnings;

void record_warnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && message.contains(QLatin1String("QThread"))) {
        thread_warnings.append(message);
    }
}

MainWindowOptions options(const QString& locale = QStringLiteral("en_US")) {
    MainWindowOptions result;
    result.confirm_close = [](QWidget*, const QString&) { return true; };
    result.system_locale = locale;
    return result;
}

// A profile of a returning local player, as a previous run leaves it.
Profile returning_player(const QString& language = QStringLiteral("en-US")) {
    Profile profile = create_profile("player", language);
    update_profile(profile, 81.5, SHORT_GAME);
    set_ai_mode(MODE_LOCAL);
    return profile;
}

QPushButton* primary_button(QWidget* page) {
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->objectName() == "primaryButton" || button->objectName() == "dangerButton") {
            return button;
        }
    }
    return nullptr;
}

QPlainTextEdit* editor(MainWindow& window) {
    return window.analysis_page()->findChild<QPlainTextEdit*>();
}

std::unique_ptr<MainWindow> shown_window(MainWindowOptions opts = options()) {
    auto window = std::make_unique<MainWindow>(nullptr, std::move(opts));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        return nullptr;
    }
    return window;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> home_;

private slots:
    void initTestCase() { qInstallMessageHandler(record_warnings); }

    void init() {
        home_ = std::make_unique<test::TempHome>();
        thread_warnings.clear();
    }

    void cleanup() {
        home_.reset();
        QVERIFY2(thread_warnings.isEmpty(), qPrintable(thread_warnings.join('\n')));
    }

    void first_start_guesses_the_language_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("simplified") << "zh_CN" << "zh-CN";
        QTest::newRow("traditional") << "zh_TW" << "zh-CN";
        QTest::newRow("english") << "en_GB" << "en-US";
        QTest::newRow("german") << "de_DE" << "en-US";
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
        QVERIFY(!QFile::exists(profile_file()));
        QCOMPARE(window->size(), QSize(1034, 726));

        QTest::mouseClick(window->welcome_page()->offline_button(), Qt::LeftButton);
        QVERIFY(!window->welcome_shown());
        QVERIFY(window->menuBar()->isVisible());
        QVERIFY(window->rail()->isVisible());
        QCOMPARE(window->module(), QString("analysis"));
        QCOMPARE(window->rail()->active().value_or(""), QString("analysis"));
        QCOMPARE(window->side_tabs()->currentIndex(), 0);
        QCOMPARE(window->side_tabs()->tabText(0), t("tab_analysis", language));

        const auto stored = load_profile();
        QVERIFY(stored);
        QCOMPARE(stored->username, QString("player"));
        QCOMPARE(stored->language, language);
        QCOMPARE(get_ai_mode(), QString(MODE_LOCAL));
    }

    void a_returning_player_starts_in_the_main_view() {
        returning_player();
        auto window = shown_window();
        QVERIFY(window);
        QVERIFY(!window->welcome_shown());
        QCOMPARE(window->main_stack()->currentIndex(), 0);
        QCOMPARE(window->side_tabs()->currentWidget(),
                 static_cast<QWidget*>(window->analysis_page()));
        QCOMPARE(window->menuBar()->actions().size(), 3);
        QVERIFY(window->update_timer_active());
        QCOMPARE(window->windowTitle(), QString("Tarnwick"));
    }

    void the_rail_switches_modules() {
        returning_player();
        auto window = shown_window();
        QVERIFY(window);
        const QList<QPair<QString, QWidget*>> pages{{"play", window->play_page()},
                                                    {"puzzle", window->puzzle_page()},
                                                    {"analysis", window->side_tabs()->parentWidget()}};
        for (const auto& [id, page] : pages) {
            QTest::mouseClick(window->rail()->button(id), Qt::LeftButton);
            QCOMPARE(window->module(), id);
            QCOMPARE(window->main_stack()->currentWidget(), page);
            QCOMPARE(window->rail()->active().value_or(""), id);
        }
    }

    void leaving_the_welcome_page_data() {
        QTest::addColumn<QString>("stored_name");
        QTest::addColumn<QString>("returning_name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same name") << "player" << "player" << true;
        QTest::newRow("same name, other case and dots") << "Anna.K" << "anna k" << true;
        QTest::newRow("another player") << "player" << "Anna" << false;
    }

    // Cloud mode without a token shows the welcome page even with a profile. The same player
    // coming back keeps history and preferences; anyone else gets a fresh profile and the
    // old file stays beside it.
    void leaving_the_welcome_page() {
        QFETCH(QString, stored_name);
        QFETCH(QString, returning_name);
        QFETCH(bool, kept);
        Profile stored = create_profile(stored_name, "en-US");
        update_profile(stored, 77.0, SHORT_GAME);
        set_theme(stored, "dark");
        QVERIFY(!set_ai_mode(MODE_CLOUD));

        auto window = shown_window();
        QVERIFY(window);
        QVERIFY(window->welcome_shown());
        QCOMPARE(window->theme(), QString("dark"));
        WelcomeResult result;
        result.language = "zh-CN";
        result.username = returning_name;
        result.mode = "local";
        emit window->welcome_page()->started(result);

        QVERIFY(!window->welcome_shown());
        const auto now = load_profile();
        QVERIFY(now);
        QCOMPARE(now->language, QString("zh-CN"));
        QCOMPARE(window->language(), QString("zh-CN"));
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
            auto window = shown_window();
            QVERIFY(window);
            QVERIFY(window->action("piece_cburnett")->isChecked());
            QVERIFY(window->action("board_theme_blue")->isChecked());
            window->action("theme_dark")->trigger();
            window->action("piece_merida")->trigger();
            window->action("board_theme_coral")->trigger();
            window->action("sound_off")->trigger();
            window->action("depth_16")->trigger();
            window->change_language("en-US");

            for (gui::BoardWidget* board : {window->board(), window->play_page()->board(),
                                            window->puzzle_page()->board()}) {
                QCOMPARE(board->piece_set(), QString("merida"));
                QCOMPARE(board->board_theme(), QString("coral"));
                QCOMPARE(board->language(), QString("en-US"));
            }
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
        QCOMPARE(stored->history.size(), 1);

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
        again->change_theme("light");
        QCOMPARE(qApp->palette().color(QPalette::Window).lightness() > 128, true);
    }

    void a_value_outside_the_menu_leaves_it_unmarked() {
        Profile profile = returning_player();
        set_piece_set(profile, "no-such-set");
        auto window = shown_window();
        QVERIFY(window);
        for (const char* id : PIECE_SETS) {
            QVERIFY(!window->action(QString("piece_") + id)->isChecked());
        }
        window->change_analysis_depth(15);
        QCOMPARE(window->analysis_depth(), 14);
        QVERIFY(window->action("depth_14")->isChecked());
    }

    // Switching the language retitles menus, tabs and rail; the side panels keep one common
    // width, never below 390.
    void retranslation_and_side_panels() {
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
        const int width = window->side_tabs()->minimumWidth();
        QVERIFY(width >= gui::SIDE_PANEL_MIN_WIDTH);
        QCOMPARE(window->play_page()->panel()->minimumWidth(), width);
        QCOMPARE(window->puzzle_page()->panel()->minimumWidth(), width);
        // The three tabs fill the panel's width between them.
        QTabBar* bar = window->side_tabs()->tabBar();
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
        QStringList unnamed;
        for (QWidget* root : {static_cast<QWidget*>(window->rail()),
                              static_cast<QWidget*>(window->welcome_page())}) {
            for (QWidget* control : root->findChildren<QWidget*>()) {
                const bool is_control = qobject_cast<QAbstractButton*>(control) ||
                                        qobject_cast<QLineEdit*>(control);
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
        QTest::mouseClick(window->rail()->button("play"), Qt::LeftButton);
        QApplication::clipboard()->setText(SHORT_GAME);
        window->play_page()->board()->setFocus();
        QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(window->module(), QString("analysis"));
        QCOMPARE(window->side_tabs()->currentIndex(), 0);
        QTRY_COMPARE(window->board()->moves().size(), size_t(8));

        const QString fen = "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1";
        QApplication::clipboard()->setText(fen);
        window->board()->setFocus();
        QTest::keyClick(window->board(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(window->board()->current_fen(), fen);
        QVERIFY(editor(*window)->toPlainText().contains(fen));

        QApplication::clipboard()->setText("no game here");
        window->board()->setFocus();
        QTest::keyClick(window->board(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(window->board()->current_fen(), fen);

        // In the question field the text is the field's.
        window->side_tabs()->setCurrentWidget(window->chat_page());
        auto* input = window->chat_page()->findChild<QLineEdit*>();
        QVERIFY(input);
        input->setFocus();
        QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(input->text(), QString("no game here"));
        QCOMPARE(window->side_tabs()->currentWidget(),
                 static_cast<QWidget*>(window->chat_page()));
    }

    void dropping_a_pgn_file() {
        returning_player();
        auto window = shown_window();
        QVERIFY(window);
        const QString path = QDir(home_->path()).filePath("game.pgn");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SHORT_GAME.toUtf8());
        file.close();

        QMimeData text_only;
        text_only.setText("plain");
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
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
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
        window->change_analysis_depth(12);
        window->analysis_page()->set_pgn(SHORT_GAME);
        QTest::mouseClick(primary_button(window->analysis_page()), Qt::LeftButton);
        QVERIFY(window->workspace()->analysis_running());
        QTRY_VERIFY_WITH_TIMEOUT(!window->workspace()->analysis_running(), 120000);

        QCOMPARE(window->workspace()->results().size(), 8);
        for (const auto& result : window->workspace()->results()) {
            QVERIFY(result.label && !result.label->isEmpty());
        }
        const auto stored = load_profile();
        QCOMPARE(stored->history.size(), 2);
        QCOMPARE(window->profile()->history.size(), 2);
        QCOMPARE(window->stats_page()->games_text(), QString("2"));
        QCOMPARE(window->workspace()->conversation().size(), 2);
    }

    void screenshots_of_the_main_view() {
        for (const QString language : {"zh-CN", "en-US"}) {
            for (const QString theme : {"light", "dark"}) {
                test::TempHome home;
                Profile profile = returning_player(language);
                set_theme(profile, theme);
                auto window = shown_window();
                QVERIFY(window);
                window->analysis_page()->set_pgn(SHORT_GAME);
                test::save_screenshot(window.get(),
                                      QString("main_view_before_%1_%2").arg(theme, language));
                QTest::mouseClick(primary_button(window->analysis_page()), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(!window->workspace()->analysis_running(), 120000);
                window->board()->go_to(5);
                test::save_screenshot(window.get(),
                                      QString("main_view_after_%1_%2").arg(theme, language));
            }
        }
    }

    // Declining leaves everything running; accepting while an analysis, a sign-in and the
    // live evaluation run stops them within the bounds and destroys no running thread.
    void closing_while_busy() {
        returning_player();
        bool answer = false;
        MainWindowOptions opts = options();
        opts.confirm_close = [&answer](QWidget*, const QString&) { return answer; };
        auto window = shown_window(opts);
        QVERIFY(window);
        window->analysis_page()->set_pgn(SHORT_GAME);
        QTest::mouseClick(primary_button(window->analysis_page()), Qt::LeftButton);
        QVERIFY(window->workspace()->analysis_running());

        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(window->workspace()->analysis_running());
        QVERIFY(window->update_timer_active());

        answer = true;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window->close());
        QVERIFY(clock.elapsed() < 3000 + 1000 + 2000 + 5000 + 5000);
        QVERIFY(!window->update_timer_active());
        QVERIFY(!window->workspace()->analysis_running());
        window.reset();
        QVERIFY2(thread_warnings.isEmpty(), qPrintable(thread_warnings.join('\n')));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
