// The review's panels inside the Analysis view, with real Stockfish: the graph under the
// board, key moments, the why panel, the live engine lines (preview and play as a side
// line), the review's status line with its time left, and annotated PGN saved and copied.

#include "app/i18n.h"
#include "data/profile.h"
#include "data/settings.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/engine_lines.h"
#include "gui/analysis/eval_graph.h"
#include "gui/analysis/key_moments.h"
#include "gui/analysis/why_panel.h"
#include "gui/board/board_widget.h"
#include "gui/look/theme.h"
#include "gui/main_window.h"
#include "gui/preferences.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

constexpr int WAIT_MS = 120000;

// Morphy against the Duke of Brunswick and Count Isouard, Paris 1858.
const QString OPERA_GAME = QStringLiteral(
    "[Event \"Paris\"]\n[White \"Paul Morphy\"]\n[Black \"Duke Karl / Count Isouard\"]\n"
    "[Result \"1-0\"]\n\n"
    "1. e4 e5 2. Nf3 d6 3. d4 Bg4 4. dxe5 Bxf3 5. Qxf3 dxe5 6. Bc4 Nf6 7. Qb3 Qe7 8. Nc3 c6 "
    "9. Bg5 b5 10. Nxb5 cxb5 11. Bxb5+ Nbd7 12. O-O-O Rd8 13. Rxd7 Rxd7 14. Rd1 Qe6 "
    "15. Bxd7+ Nxd7 16. Qb8+ Nxb8 17. Rd8# 1-0");

const QString SCHOLAR = QStringLiteral("[White \"A\"]\n[Black \"B\"]\n\n"
                                       "1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0");

struct View {
    QWidget window;
    std::unique_ptr<Preferences> prefs;
    AnalysisView* view;
    AnalysisController* controller;
    AnalysisPage* page;

    explicit View(const QString& language = QStringLiteral("en-US")) {
        create_profile("Someone", language);
        prefs = std::make_unique<Preferences>("en_US");
        auto* row = new QHBoxLayout(&window);
        view = new AnalysisView(*prefs, &window, false);
        row->addWidget(view);
        controller = view->controller();
        page = view->analysis_page();
        controller->set_book_path(QStringLiteral("/nonexistent/book.bin"));
        controller->set_analysis_depth(8);
        prefs->set_eval_depth(8);
        view->retranslate(language);
        window.resize(1000, 700);
        window.show();
    }
    ~View() {
        controller->shut_down();
        close_holders(controller->holders(), std::chrono::milliseconds(3000));
    }
    bool review(const QString& pgn) {
        controller->start_review(pgn);
        return controller->review_running() &&
               QTest::qWaitFor([&] { return !controller->review_running(); }, WAIT_MS);
    }
    EngineLines* lines() const { return page->engine_lines(); }
    // Waits for the live evaluation of the shown position to list `count` lines at full depth.
    bool lines_arrive(int count) {
        return QTest::qWaitFor(
            [&] {
                return lines()->lines().size() == count &&
                       lines()->heading().contains(QString::number(prefs->eval_depth()));
            },
            WAIT_MS);
    }
};

MainWindowOptions test_window_options() {
    MainWindowOptions options;
    options.confirm_close = [](QWidget*, const QString&) { return true; };
    options.book_path = QStringLiteral("/nonexistent/book.bin");
    options.system_locale = QStringLiteral("en_US");
    return options;
}

// A returning local-mode player, so the window opens on the main view.
Profile returning_player(const QString& name, const QString& language) {
    Profile profile = create_profile(name, language);
    set_ai_mode(MODE_LOCAL);
    return profile;
}

QPoint graph_point(const EvalGraph& graph, int ply) {
    const GraphGeometry g = graph.geometry_now();
    return QPointF(g.x_of(ply), g.plot.center().y()).toPoint();
}

// Where a row is drawn, once the list has laid out the rows it was just given.
QPoint row_point(QListWidget* list, int row) {
    list->doItemsLayout();
    return list->visualItemRect(list->item(row)).center();
}

} // namespace

class TestReviewPanels : public QObject {
    Q_OBJECT

private slots:
    // After a review the graph, the key moments and the why panel show it; the graph and a
    // moment's button take the board to their ply, and the why panel follows the shown move.
    void review_fills_the_panels_and_they_navigate() {
        test::TempHome home;
        View v;
        EvalGraph* graph = v.view->eval_graph();
        QVERIFY(graph->isHidden());
        QVERIFY(v.review(SCHOLAR));
        QVERIFY(graph->isVisible());
        QCOMPARE(graph->points().size(), 8);
        QCOMPARE(graph->points()[6].label, review::MoveLabel::blunder);

        // 3... Nf6 lets the queen mate: it is among the key moments.
        const KeyMoments* moments = v.page->key_moments();
        QVERIFY(moments->isVisible());
        QPushButton* nf6 = nullptr;
        for (QPushButton* button : moments->buttons()) {
            if (button->text() == "3... Nf6") {
                nf6 = button;
            }
        }
        QVERIFY(nf6);
        QTest::mouseClick(nf6, Qt::LeftButton);
        QCOMPARE(v.controller->index(), 6);
        QCOMPARE(graph->current_ply(), 6);
        WhyPanel* why = v.page->why_panel();
        QCOMPARE(why->title(), QString("3... Nf6: Blunder"));
        QVERIFY2(why->sentences().contains("This allows mate in 1."),
                 qPrintable(why->sentences().join('|')));
        QVERIFY(why->sentences().first().contains("more than 20 is a Blunder"));

        // A click on the graph goes to its ply; a drag follows the pointer.
        QTest::mouseClick(graph, Qt::LeftButton, {}, graph_point(*graph, 2));
        QCOMPARE(v.controller->index(), 2);
        QCOMPARE(graph->current_ply(), 2);
        QVERIFY(why->title().startsWith("1... e5"));
        QTest::mousePress(graph, Qt::LeftButton, {}, graph_point(*graph, 3));
        QTest::mouseMove(graph, graph_point(*graph, 5));
        QTest::mouseRelease(graph, Qt::LeftButton, {}, graph_point(*graph, 5));
        QCOMPARE(v.controller->index(), 5);
        QVERIFY(why->title().startsWith("3. Bc4"));
        // The points carry the game's own moves, which the hover names.
        QCOMPARE(graph->points()[7].move, QString("4. Qxf7#"));
        QCOMPARE(graph->points()[6].move, QString("3... Nf6"));

        // The start has no move to explain; the language follows.
        v.controller->go_to(0);
        QCOMPARE(why->title(), t("why_heading", "en-US"));
        v.controller->go_to(6);
        v.prefs->set_language("zh-CN");
        v.view->retranslate("zh-CN");
        QCOMPARE(why->title(), QString::fromUtf8("3... Nf6：Blunder"));
        QVERIFY(why->sentences().contains(QString::fromUtf8("这步棋让对方有 1 步杀。")));

        // Clearing takes the review and its panels away.
        v.controller->clear();
        QVERIFY(graph->isHidden());
        QVERIFY(moments->isHidden());
        QVERIFY(why->isHidden());
    }

    // The live evaluation fills the lines panel; a click previews a line on the board, Enter
    // and a double-click play one as a side line; the number of lines is the player's.
    void engine_lines_preview_and_play() {
        test::TempHome home;
        View v;
        QVERIFY(v.controller->load(GameInput::from_text(SCHOLAR, "en-US"), LoadSource::typed));
        v.controller->go_to(5); // after 3. Bc4: Black to move, and Nf6 is not the engine's
        QVERIFY(v.lines()->isVisible());
        QVERIFY(v.lines_arrive(3));
        const QList<ShownLine> shown = v.lines()->lines();
        for (const ShownLine& line : shown) {
            QVERIFY2(line.moves.startsWith("3... "), qPrintable(line.moves));
            QVERIFY(!line.value.isEmpty());
            QVERIFY(!line.uci.isEmpty());
        }
        QListWidget* list = v.lines()->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_point(list, 1));
        QCOMPARE(v.view->board()->line_preview(), shown[1].uci);
        QCOMPARE(v.controller->index(), 5); // a preview plays nothing

        // The arrow keys move between lines here, not through the game.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(v.controller->index(), 5);
        QCOMPARE(v.view->board()->line_preview(), shown[2].uci);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(v.view->board()->line_preview(), shown[1].uci);

        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(v.controller->on_side_line());
        QCOMPARE(v.controller->side_line_from(), std::optional<int>(5));
        QCOMPARE(v.controller->index(), 6);
        QVERIFY(v.view->board()->line_preview().isEmpty());
        // The whole line is kept: stepping on follows it.
        std::vector<chess::Move> kept = v.controller->shown_line();
        QCOMPARE(int(kept.size()), 5 + int(shown[1].uci.size()));
        for (qsizetype i = 0; i < shown[1].uci.size(); ++i) {
            QCOMPARE(QString::fromStdString(kept[size_t(5 + i)].to_uci()), shown[1].uci[i]);
        }
        QVERIFY(v.controller->game_text().contains("("));
        // The main line and its moves are as they were.
        QCOMPARE(v.controller->game().main_line().size(), size_t(7));

        // Back on the main line, a double-click plays another line.
        v.controller->show_main_line();
        QCOMPARE(v.controller->index(), 5);
        // The side line's lines went with its position.
        QVERIFY(v.lines()->lines().isEmpty());
        QVERIFY(v.lines_arrive(3));
        const QStringList first = v.lines()->lines()[0].uci;
        list = v.lines()->list();
        // A widget's double click arrives as press, release, double-click, release.
        const QPoint at = row_point(list, 0);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(v.controller->on_side_line());
        QCOMPARE(v.controller->index(), 6);
        QCOMPARE(QString::fromStdString(v.controller->shown_line()[5].to_uci()), first.first());

        // Fewer lines on request; the next search lists as many.
        v.controller->show_main_line();
        QSpinBox* count = v.lines()->count_box();
        count->setFocus();
        QTest::keyClick(count, Qt::Key_Down);
        QTest::keyClick(count, Qt::Key_Down);
        QCOMPARE(v.controller->live_lines(), 1);
        // The keys stayed in the box: the board did not jump to the game's end.
        QCOMPARE(v.controller->index(), 5);
        QVERIFY(v.lines_arrive(1));
    }

    // A line from another position (a late result) is not listed, and one whose moves do
    // not play at the shown position is refused as a side line.
    void stale_lines_are_not_listed_or_played() {
        test::TempHome home;
        View v;
        QVERIFY(v.controller->load(GameInput::from_text(SCHOLAR, "en-US"), LoadSource::typed));
        v.controller->go_to(2);
        QVERIFY(v.lines_arrive(3));
        const QString other = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
        emit v.controller->live_evaluated(other, {engine::LiveLine{"d2d4", 20, {}, {"d2d4"}}}, 20);
        QVERIFY(v.lines()->lines().size() == 3);
        QVERIFY(!v.controller->play_line({"e7e5"})); // Black's move, White to play here
        QVERIFY(!v.controller->play_line({}));
        QCOMPARE(v.controller->index(), 2);
        QVERIFY(!v.controller->on_side_line());
    }

    // While a review runs the status gives the time left, and the line fits the panel of
    // the window at its first size in both languages.
    void review_status_gives_the_time_left_on_one_line() {
        test::TempHome home;
        returning_player("Someone", "en-US");
        auto window = std::make_unique<MainWindow>(nullptr, test_window_options());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        AnalysisController* controller = window->analysis_view()->controller();
        controller->set_book_path(QStringLiteral("/nonexistent/book.bin"));
        controller->set_analysis_depth(10);
        QLabel* status = window->analysis_page()->status_label();
        for (const QString language : {"en-US", "zh-CN"}) {
            window->analysis_view()->retranslate(language);
            window->analysis_view()->controller()->clear();
            window->preferences().set_language(language);
            QStringList seen;
            const auto connection = connect(controller, &AnalysisController::status_changed,
                                            [&](const QString& text) { seen << text; });
            controller->start_review(OPERA_GAME);
            QVERIFY(QTest::qWaitFor([&] { return !controller->review_running(); }, WAIT_MS));
            disconnect(connection);
            // The estimate follows the percentage after the same separator in both languages.
            const QString left = QString::fromUtf8(" \u00B7 ");
            QString longest;
            for (const QString& text : seen) {
                if (text.contains(left) && text.size() > longest.size()) {
                    longest = text;
                }
            }
            QVERIFY2(!longest.isEmpty(), qPrintable(seen.join('|')));
            // The widest such text: "100%" never shows with time left, so "99%" and two
            // digits of seconds are the most it holds.
            const QString widest = t(
                "status_time_left", language,
                {{"status", t("status_analyzing", language, {{"percent", 99}})}, {"seconds", 88}});
            window->analysis_page()->set_status(widest);
            QApplication::processEvents();
            QVERIFY2(status->fontMetrics().horizontalAdvance(widest) <=
                         status->contentsRect().width(),
                     qPrintable(QString("%1 px for %2 px: %3")
                                    .arg(status->contentsRect().width())
                                    .arg(status->fontMetrics().horizontalAdvance(widest))
                                    .arg(widest)));
        }
    }

    // The reviewed game as annotated PGN, to the clipboard and to a file (off the GUI
    // thread); a file that cannot be written says so and the old one stays.
    void annotated_pgn_is_copied_and_saved() {
        test::TempHome home;
        View v;
        QVERIFY(v.review(SCHOLAR));
        QPushButton* copy = nullptr;
        for (QPushButton* button : v.page->findChildren<QPushButton*>()) {
            if (button->accessibleName() == t("btn_copy_annotated", "en-US")) {
                copy = button;
            }
        }
        QVERIFY(copy && copy->isVisible());
        QApplication::clipboard()->clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        const QString copied = QApplication::clipboard()->text();
        QVERIFY2(copied.contains("$4") && copied.contains("[%eval") &&
                     copied.contains("WhiteAccuracy"),
                 qPrintable(copied));
        QCOMPARE(copied, v.controller->annotated_pgn());

        QSignalSpy statuses(v.controller, &AnalysisController::status_changed);
        const QString path = QDir(home.path()).filePath("scholar.pgn");
        QVERIFY(v.controller->save_annotated(path));
        QVERIFY(QTest::qWaitFor([&] { return !statuses.isEmpty(); }, WAIT_MS));
        QCOMPARE(statuses.last().at(0).toString(),
                 QString("Saved the annotated game as scholar.pgn."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), copied);

        // A folder where the file should be: refused with the reason, nothing written.
        statuses.clear();
        const QString blocked = QDir(home.path()).filePath("taken.pgn");
        QVERIFY(QDir(home.path()).mkdir("taken.pgn"));
        QVERIFY(v.controller->save_annotated(blocked));
        QVERIFY(QTest::qWaitFor([&] { return !statuses.isEmpty(); }, WAIT_MS));
        QVERIFY2(statuses.last().at(0).toString().startsWith("Could not save the game: "),
                 qPrintable(statuses.last().at(0).toString()));
        QVERIFY(QFileInfo(blocked).isDir());
        QCOMPARE(QDir(home.path()).entryList({"taken.pgn.*"}, QDir::Files).size(), 0);

        // Without a review there is nothing to write.
        v.controller->clear();
        QVERIFY(v.controller->annotated_pgn().isEmpty());
        QVERIFY(!v.controller->save_annotated(path));
    }

    // The whole window after a real review, with the panels, in both themes and languages.
    void screenshots_after_a_review() {
        for (const QString language : {"en-US", "zh-CN"}) {
            for (const QString theme : {"light", "dark"}) {
                test::TempHome home;
                Profile profile = returning_player("Paul Morphy", language);
                set_theme(profile, theme);
                auto window = std::make_unique<MainWindow>(nullptr, test_window_options());
                window->show();
                QVERIFY(QTest::qWaitForWindowExposed(window.get()));
                AnalysisView* view = window->analysis_view();
                view->controller()->set_book_path(QStringLiteral("/nonexistent/book.bin"));
                view->controller()->set_analysis_depth(12);
                view->controller()->start_review(OPERA_GAME);
                QVERIFY(QTest::qWaitFor([&] { return !view->controller()->review_running(); },
                                        WAIT_MS));
                // On Black's 9... b5, with the engine's lines for that position.
                view->controller()->go_to(18);
                QVERIFY(QTest::qWaitFor(
                    [&] { return view->analysis_page()->engine_lines()->lines().size() == 3; },
                    WAIT_MS));
                QTest::mouseMove(view->eval_graph(), graph_point(*view->eval_graph(), 18));
                QListWidget* list = view->analysis_page()->engine_lines()->list();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_point(list, 0));
                test::save_screenshot(window.get(),
                                      QString("analysis_review_%1_%2").arg(theme, language));
            }
        }
    }
};

QTEST_MAIN(TestReviewPanels)
#include "test_review_panels.moc"
