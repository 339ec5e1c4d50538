// The Analysis module end to end: its view with real Stockfish at a low depth, real pages
// under the offscreen platform, local HTTP servers for the coach and the samples, and the
// tarnwick-cloud stand-in for cloud mode.

#include "app/coach_prompt.h"
#include "app/i18n.h"
#include "core/coach/cloud_client.h"
#include "data/engine_path.h"
#include "data/profile.h"
#include "data/settings.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/analysis/coach_controller.h"
#include "gui/analysis/game_picker_dialog.h"
#include "gui/analysis/move_list.h"
#include "gui/board/board_canvas.h"
#include "gui/board/board_widget.h"
#include "gui/modal_helpers.h"
#include "gui/preferences.h"
#include "support/cloud_process.h"
#include "support/environment.h"
#include "support/http_test_server.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;
using tarnwick::test::ModalDriver;

namespace {

// An upper bound for waits on the engine and the servers. A wait ends as soon as its condition
// holds, so the long limit costs time only when something fails.
constexpr int WAIT_MS = 60000;

// Eight plies. The text ends right after the "*", as several tests compare the editor with it
// exactly.
const QString SHORT_GAME = QStringLiteral(
    "[White \"A.N. Other\"]\n[Black \"Bob\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 4. Nxe5 Qg5 *");
// Six plies. White is spelled "an-other" while the profile is called "An Other", so finding the
// player's side needs a comparison that ignores case and punctuation.
const QString PLAYER_GAME =
    QStringLiteral("[White \"an-other\"]\n[Black \"Bob\"]\n\n1. d4 d5 2. Bf4 Nf6 3. e3 e6 *");
// Long and out of any opening book, so a run can be caught in the middle.
const QString LONG_GAME =
    QStringLiteral("[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[SetUp \"1\"]\n\n"
                   "1. Kd2 Kd7 2. Kd3 Kd6 3. Kd4 Ke6 4. e4 Kd6 5. e5+ Ke6 6. Ke4 Ke7 7. Kd5 Kd7 "
                   "8. e6+ Ke7 9. Ke5 Ke8 10. Kd6 Kd8 11. e7+ Ke8 12. Ke6 *");

// Ends in mate on the 45th ply: a list longer than the panel.
const QString IMMORTAL = QStringLiteral(
    "[White \"Adolf Anderssen\"]\n[Black \"Lionel Kieseritzky\"]\n[Result \"1-0\"]\n\n"
    "1. e4 e5 2. f4 exf4 3. Bc4 Qh4+ 4. Kf1 b5 5. Bxb5 Nf6 6. Nf3 Qh6 7. d3 Nh5 8. Nh4 Qg5 "
    "9. Nf5 c6 10. g4 Nf6 11. Rg1 cxb5 12. h4 Qg6 13. h5 Qg5 14. Qf3 Ng8 15. Bxf4 Qf6 "
    "16. Nc3 Bc5 17. Nd5 Qxb2 18. Bd6 Bxg1 19. e5 Qxa1+ 20. Ke2 Na6 21. Nxg7+ Kd8 "
    "22. Qf6+ Nxf6 23. Be7# 1-0");
// Mate on the 33rd ply. It follows the 45-ply game in the scrolling test, so it needs a list that
// scrolls too.
const QString OPERA = QStringLiteral(
    "[White \"Paul Morphy\"]\n[Black \"Duke Karl / Count Isouard\"]\n[Result \"1-0\"]\n\n"
    "1. e4 e5 2. Nf3 d6 3. d4 Bg4 4. dxe5 Bxf3 5. Qxf3 dxe5 6. Bc4 Nf6 7. Qb3 Qe7 8. Nc3 c6 "
    "9. Bg5 b5 10. Nxb5 cxb5 11. Bxb5+ Nbd7 12. O-O-O Rd8 13. Rxd7 Rxd7 14. Rd1 Qe6 "
    "15. Bxd7+ Nxd7 16. Qb8+ Nxb8 17. Rd8# 1-0");

// Three games: the second by Carol, the third refused by the reader (a null move).
const QString THREE_GAMES = QStringLiteral(
    "[White \"Alice\"]\n[Black \"Bob\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 1-0\n\n"
    "[White \"Carol\"]\n[Black \"Dave\"]\n[Date \"2024.05.01\"]\n[Result \"0-1\"]\n\n"
    "1. d4 d5 2. c4 e6 3. Nc3 Nf6 0-1\n\n"
    "[White \"Erin\"]\n[Black \"Frank\"]\n\n1. e4 -- 2. d4 *\n");

// The analysis view in a window, with its controllers.
struct Bench {
    // The window is the parent of the view. The raw pointers below are borrowed from the view and
    // are not deleted here.
    QWidget window;
    std::unique_ptr<Preferences> prefs;
    AnalysisView* view;
    AnalysisController* controller;
    CoachController* coach;
    BoardWidget* board;
    QTabWidget* tabs;
    AnalysisPage* page;
    ChatPage* chat;

    // Expects the test to have made its TempHome already, because a profile is written at once.
    // The profile has to exist before Preferences is built, since the tests read it back through
    // prefs.
    explicit Bench(bool with_profile = true) {
        if (with_profile) {
            create_profile("An Other", "en-US");
        }
        prefs = std::make_unique<Preferences>("en_US");
        auto* row = new QHBoxLayout(&window);
        view = new AnalysisView(*prefs, &window, false);
        row->addWidget(view);
        controller = view->controller();
        coach = view->coach();
        board = view->board();
        tabs = view->side_tabs();
        page = view->analysis_page();
        chat = view->chat_page();
        view->retranslate("en-US");
        // Low depths keep full runs short. Tests that must catch a review midway raise the
        // analysis depth again.
        controller->set_analysis_depth(5);
        prefs->set_eval_depth(6);
        window.resize(1000, 700);
        window.show();
    }

    const std::optional<Profile>& profile() const { return prefs->profile(); }
    // Finds the status line by its muted style, its word wrap and the page as its direct parent,
    // which leaves out the labels in the summary card. Empty when there is none.
    QString status() const {
        for (QLabel* label : page->findChildren<QLabel*>("mutedLabel")) {
            if (label->wordWrap() && label->parentWidget() == page) {
                return label->text();
            }
        }
        return {};
    }
    QString editor_text() const { return page->findChild<QPlainTextEdit*>()->toPlainText(); }
    // One text per chat entry, in order. An entry without a bubble gives an empty string, so the
    // list keeps the length of the chat.
    QStringList chat_texts() const {
        QStringList texts;
        for (const ChatPage::Entry& entry : chat->entries()) {
            texts << (entry.bubble ? entry.bubble->plain_text() : QString());
        }
        return texts;
    }
    // Runs a review to its end. False means that it was refused at the start or did not end in
    // time; true says that the run ended, not that it was complete.
    bool analyse(const QString& pgn) {
        controller->start_review(pgn);
        // start_review() must have the run going by the time it returns; otherwise this reads as a
        // refusal and nothing is waited for.
        return controller->review_running() &&
               QTest::qWaitFor([&] { return !controller->review_running(); }, WAIT_MS);
    }
    // Opens a file through the view as the player does and waits for its road to end:
    // whether a game was taken.
    bool open(const QString& path) {
        // Created before the file is opened so that it records from the start.
        QSignalSpy finished(controller, &AnalysisController::file_finished);
        // Refused on the spot, for example during a review; no signal is waited for then.
        if (!view->open_file(path)) {
            return false;
        }
        // wait() looks for an emission after its own call, so the signal has to come from the
        // event loop once open_file() has returned.
        if (!finished.wait(WAIT_MS)) {
            return false;
        }
        return finished.first().first().toBool();
    }
    // Both controllers are told to stop before anything is waited for, so their work winds down
    // side by side. The holders of both then go into one call with one limit of 3000 ms.
    void shutdown() {
        controller->shut_down();
        coach->shut_down();
        close_holders(controller->holders() + coach->holders(), std::chrono::milliseconds(3000));
    }
};

// Catches the warning Qt prints when a running thread's object is destroyed.
struct ThreadWarnings {
    // Static, because Qt takes a plain function pointer as message handler and a lambda that
    // captures cannot be one. For the same reason just one instance may live at a time: a second
    // would store this handler as `previous`, and it would call itself without end.
    static inline QStringList seen;
    static inline QtMessageHandler previous = nullptr;
    ThreadWarnings() {
        // The list outlives an instance, so messages from an earlier one are dropped.
        seen.clear();
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (message.contains("QThread")) {
                    seen << message;
                }
                // Messages still reach the former handler, so the test log stays complete.
                previous(type, context, message);
            });
    }
    ~ThreadWarnings() { qInstallMessageHandler(previous); }
};

// The main button carries one of two object names, depending on whether a review runs; the text is
// empty when neither is found.
QString primary_text(QWidget* page) {
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->objectName() == "primaryButton" || button->objectName() == "dangerButton") {
            return button->text();
        }
    }
    return {};
}

// The centre of side-line move `san` in the list, and its node.
std::pair<QPoint, chess::NodeId> side_token(const MoveListWidget& list, const QString& san) {
    // Searches from the top row down, and the first token with this text wins, so a move that
    // occurs in two side lines gives the upper one.
    for (int row = 0; row < list.table()->rowCount(); ++row) {
        const auto& tokens = list.side_tokens(row);
        const auto rects = list.side_token_rects(row);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].text == san) {
                // Tokens and rectangles run in parallel. The point is in viewport coordinates,
                // ready for a click on the table's viewport.
                return {rects[i].center(), tokens[i].node};
            }
        }
    }
    // NO_NODE tells a caller that the move was not found; the point means nothing then.
    return {{}, chess::NO_NODE};
}

QMenu* open_menu_at(MoveListWidget& list, const QPoint& point) {
    QWidget* viewport = list.table()->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
    // sendEvent() delivers the event before it returns, so the menu is already the active popup on
    // the next line. This relies on the menu being opened without blocking. The result is null
    // when no menu came up.
    QApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Whether the cell of `ply` lies wholly inside the list's viewport.
bool ply_in_sight(const MoveListWidget& list, int ply) {
    // A ply that the list does not hold counts as out of sight.
    const auto cell = list.cell_of_ply(ply);
    if (!cell) {
        return false;
    }
    const QRect rect =
        list.table()->visualRect(list.table()->model()->index(cell->first, cell->second));
    // The whole cell has to fit, so a row cut off at the edge does not pass.
    return list.table()->viewport()->rect().contains(rect);
}

// True only when the file opened and took all of the bytes. It is closed when `file` goes out of
// scope, before the caller reads it.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each test makes a temporary home and then a bench of its own, so profiles and settings do not
// carry over from one test to the next.
class TestAnalysisView : public QObject {
    Q_OBJECT

private slots:
    void review_records_and_opens_the_conversation() {
        test::TempHome home;
        Bench bench;
        QList<int> board_steps;
        connect(bench.board, &BoardWidget::index_changed, [&](int index) { board_steps << index; });
        // Leaves the analysis page first, to show that starting a review brings it to the front.
        bench.tabs->setCurrentIndex(2);
        bench.controller->start_review(PLAYER_GAME);
        QVERIFY(bench.controller->review_running());
        QVERIFY(bench.page->busy());
        QVERIFY(!bench.board->is_interactive());
        QCOMPARE(bench.tabs->currentWidget(), bench.page);
        // A second start and moves on the board are refused while it runs.
        bench.controller->start_review(SHORT_GAME);
        // Squares count from a1 = 0 along the ranks, so 12 is e2 (1 * 8 + 4) and 28 is e4 (3 * 8 +
        // 4). The final count of six moves shows that it was ignored.
        emit bench.board->move_requested(12, 28);
        QVERIFY(QTest::qWaitFor([&] { return !bench.controller->review_running(); }, WAIT_MS));

        // Still the first game: the second start neither replaced it nor was queued behind it.
        QCOMPARE(bench.controller->game_text(), PLAYER_GAME);
        QCOMPARE(bench.controller->player_side(), std::optional(chess::WHITE));
        QCOMPARE(bench.controller->review().annotated.size(), 6);
        for (const auto& record : bench.controller->review().annotated) {
            QVERIFY(record.label.has_value());
        }
        // The board followed the run up to the last of the six plies.
        QVERIFY(board_steps.contains(6));
        QCOMPARE(bench.status(), QString("Analysis complete"));
        QVERIFY(!bench.page->busy());
        QVERIFY(bench.board->is_interactive());
        QCOMPARE(bench.board->moves().size(), size_t(6));

        // Recorded in the profile and on disk.
        QCOMPARE(bench.profile()->total_games, 1);
        // Read from disk again, as the check before it sees just the copy in memory.
        QCOMPARE(load_profile()->total_games, 1);

        const coach::Conversation& talk = bench.coach->conversation();
        // The conversation opens with two messages, the system prompt and the game with its
        // analysis. Neither is shown: the chat holds one notice in their place.
        QCOMPARE(talk.size(), 2);
        QCOMPARE(talk[0].role, QString("system"));
        QCOMPARE(talk[1].role, QString("user"));
        QVERIFY(talk[1].content.contains("The user played as: White"));
        QVERIFY(talk[1].content.contains("1. d4 d5 2. Bf4 Nf6 3. e3 e6"));
        QVERIFY(talk[1].content.contains("[White \"an-other\"]"));
        QVERIFY(talk[1].content.contains(bench.coach->compact_analysis()));
        QVERIFY(!bench.coach->compact_analysis().isEmpty());
        QCOMPARE(bench.chat_texts(),
                 QStringList{"Analysis complete. You can start asking questions."});

        // The board is free again and the live evaluation follows it.
        QVERIFY(QTest::qWaitFor([&] { return bench.board->live_eval().has_value(); }, WAIT_MS));
    }

    void start_refusals_data() {
        // The third row is a game that would be accepted; only the open board edit stops it.
        QTest::addColumn<QString>("pgn");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("status");
        QTest::newRow("not a game") << "1. e4 e5 2. Qxf7 what" << false
                                    << "PGN parse failed: Invalid PGN format (move 2: Qxf7 is "
                                       "not legal)";
        QTest::newRow("no moves") << "[White \"A\"]\n\n*" << false
                                  << "PGN parse failed: No moves in PGN";
        QTest::newRow("editing") << SHORT_GAME << true
                                 << "Apply or cancel the board edit before analyzing.";
    }
    void start_refusals() {
        QFETCH(QString, pgn);
        QFETCH(bool, editing);
        QFETCH(QString, status);
        test::TempHome home;
        Bench bench;
        if (editing) {
            bench.board->start_edit();
        }
        // Sent as the page's signal and not as a direct call, so the link from page to controller
        // is covered too.
        emit bench.page->analyze_requested(pgn);
        QVERIFY(!bench.controller->review_running());
        QCOMPARE(bench.status(), status);
        // A refused start must not leave its text behind as the current game.
        QVERIFY(bench.controller->game_text().isEmpty());
    }

    // A run stopped early shows the labels it has but no rating, and records nothing: its
    // book moves alone would read as a perfect game.
    void stopping_midway_shows_a_partial_review_and_records_nothing() {
        test::TempHome home;
        Bench bench;
        bench.controller->set_analysis_depth(16); // slow enough to be caught midway
        bench.controller->start_review(LONG_GAME);
        // Waits until the board stands at the third ply or later, so there are results to keep
        // when the run is stopped.
        QVERIFY(QTest::qWaitFor([&] { return bench.board->index() >= 3; }, WAIT_MS));
        bench.controller->stop_review();
        // Shown at once, while the worker may still be finishing; the fuller text with "after" is
        // checked when the run has ended.
        QCOMPARE(bench.status(), QString("Analysis stopped"));
        QVERIFY(QTest::qWaitFor([&] { return !bench.controller->review_running(); }, WAIT_MS));
        const qsizetype done = bench.controller->review().annotated.size();
        // LONG_GAME has 23 plies, so fewer than 23 results prove that the stop came before the
        // end. If this fails on a fast machine, the depth above is too low.
        QVERIFY(done >= 3 && done < 23);
        QVERIFY(bench.controller->review().partial);
        QVERIFY(!bench.controller->review().accuracy);
        QVERIFY(bench.status().startsWith("Analysis stopped after"));
        QCOMPARE(bench.profile()->total_games, 0);
        QVERIFY(load_profile()->history.isEmpty());
        // A partial review opens no conversation with the coach either.
        QVERIFY(bench.coach->conversation().isEmpty());
        QVERIFY(!bench.page->findChild<QLabel*>("accuracyLabel")->isVisible());
    }

    // The same game (moves and tags) reviewed again replaces its record; another is added.
    void reviewing_a_game_again_replaces_its_record() {
        test::TempHome home;
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));
        QVERIFY(bench.analyse(PLAYER_GAME));
        QVERIFY(bench.analyse(PLAYER_GAME));
        // Games are counted, not runs: three reviews of the same text leave a total of one.
        QCOMPARE(bench.profile()->total_games, 1);
        QCOMPARE(load_profile()->history.size(), 1);
        QVERIFY(bench.analyse(SHORT_GAME));
        QCOMPARE(load_profile()->total_games, 2);
        QCOMPARE(load_profile()->history.size(), 2);
    }

    void stopped_before_the_first_move_records_nothing() {
        test::TempHome home;
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));
        // A copy, not a reference, because it is compared with the conversation after the next
        // run.
        const coach::Conversation before = bench.coach->conversation();
        QCOMPARE(bench.profile()->total_games, 1);

        // No events are handled between these two calls, so no result can have reached the
        // controller when the stop arrives.
        bench.controller->start_review(LONG_GAME);
        bench.controller->stop_review();
        QVERIFY(QTest::qWaitFor([&] { return !bench.controller->review_running(); }, WAIT_MS));
        QCOMPARE(bench.status(), QString("Analysis stopped"));
        // The results of the earlier review are gone from the controller although its record and
        // its conversation stay.
        QVERIFY(bench.controller->review().annotated.isEmpty());
        QCOMPARE(bench.profile()->total_games, 1);
        QCOMPARE(load_profile()->total_games, 1);
        QCOMPARE(bench.coach->conversation(), before);
        QVERIFY(bench.board->is_interactive());
    }

    // While a review runs no other game comes in, whichever way it comes: the run and
    // the board stay as they are and the status says why.
    void a_new_game_is_refused_while_a_review_runs() {
        test::TempHome home;
        Bench bench;
        // A valid game, so a refusal can only be due to the running review.
        const QString file = home.path() + "/other.pgn";
        QVERIFY(write_file(file, SHORT_GAME.toUtf8()));
        bench.controller->start_review(LONG_GAME);
        // One analysed ply on the board shows that the run is really under way.
        QVERIFY(QTest::qWaitFor([&] { return bench.board->index() >= 1; }, WAIT_MS));
        const QString refused = "A review is running. Stop it before opening another game.";
        QVERIFY(!bench.view->paste_text(SHORT_GAME));
        QCOMPARE(bench.status(), refused);
        QVERIFY(!bench.view->open_file(file));
        QVERIFY(
            !bench.controller->load(GameInput::from_text(SHORT_GAME, "en-US"), LoadSource::play));
        // A bare position takes another path into GameInput than a game does, and has to be
        // refused just the same.
        QVERIFY(!bench.controller->load(
            GameInput::from_fen("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", "en-US"), LoadSource::picture));
        QCOMPARE(bench.status(), refused);
        QVERIFY(bench.controller->review_running());
        QCOMPARE(bench.controller->game_text(), LONG_GAME);
        // The review was started on the controller directly, so the editor may be empty or hold
        // the running game. The refused game must not be in it.
        QVERIFY(bench.editor_text().isEmpty() || bench.editor_text() == LONG_GAME);
        QCOMPARE(bench.board->moves().size(), size_t(23));
    }

    // Every way in clears the previous review; a game from Play also asks for the module.
    void a_new_game_clears_the_previous_review() {
        test::TempHome home;
        Bench bench;
        QSignalSpy module(bench.controller, &AnalysisController::module_requested);
        QVERIFY(bench.analyse(PLAYER_GAME));
        QVERIFY(bench.page->findChild<QLabel*>("accuracyLabel")->isVisible());
        // Moves off the analysis page, so that the switch back to it can be seen.
        bench.tabs->setCurrentIndex(1);
        QVERIFY(
            bench.controller->load(GameInput::from_text(SHORT_GAME, "en-US"), LoadSource::play));
        // One request exactly: the review before it did not ask for the module.
        QCOMPARE(module.size(), 1);
        QCOMPARE(bench.tabs->currentWidget(), bench.page);
        QVERIFY(bench.controller->review().annotated.isEmpty());
        QVERIFY(!bench.page->findChild<QLabel*>("accuracyLabel")->isVisible());
        QVERIFY(bench.board->best_moves().isEmpty());
        QCOMPARE(bench.board->moves().size(), size_t(8));
        QCOMPARE(bench.editor_text(), SHORT_GAME);
        QCOMPARE(bench.controller->game_text(), SHORT_GAME);
        // Not "Analyze again", as the new game has no review yet.
        QCOMPARE(primary_text(bench.page), QString("Analyze"));
        // The board editor's Apply is a way in too.
        QVERIFY(bench.analyse(SHORT_GAME));
        // The review just made gives the edit something to clear.
        bench.board->start_edit();
        // The a2 pawn: a position a game can reach, which the editor applies.
        bench.board->edit_remove(8);
        QVERIFY(bench.board->apply_edit());
        QVERIFY(bench.controller->review().annotated.isEmpty());
        // The edited position becomes a game of its own that starts from a FEN tag.
        QVERIFY(bench.controller->game_text().contains("FEN"));
        QCOMPARE(bench.editor_text(), bench.controller->game_text());
        // It has a starting position but no moves.
        QCOMPARE(bench.page->move_list()->plies(), 0);
    }

    // A file the reader refuses says so and changes nothing.
    void a_refused_file_says_why_and_keeps_the_game_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size"); // a sparse file this large in place of `bytes`
        QTest::addColumn<QString>("says");
        // The expected texts are beginnings; the test compares with startsWith().
        QTest::newRow("null move") << QByteArray("[White \"A\"]\n\n1. e4 -- 2. d4 *\n") << qint64(0)
                                   << "PGN parse failed: Invalid PGN format (move 1";
        // The length is passed because the data holds zero bytes, at which a plain C string would
        // end.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0", 16) << qint64(0)
                                << "PGN parse failed";
        QTest::newRow("empty") << QByteArray() << qint64(0) << "PGN parse failed";
        // Refused before a byte is read, and pointed to the library's import.
        QTest::newRow("over the cap")
            << QByteArray() << qint64(21) * 1024 * 1024 + 1
            << "This file is 22 MB; the Analysis module opens PGN files of up to 20 MB.";
    }
    void a_refused_file_says_why_and_keeps_the_game() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(QString, says);
        test::TempHome home;
        Bench bench;
        // Loads a game first, so the checks at the end can tell whether the refusal left it alone.
        QVERIFY(bench.view->paste_text(SHORT_GAME));
        const QString path = home.path() + "/bad.pgn";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
            // Grows the file without writing data. The row over the cap asks for 21 * 1024 * 1024
            // + 1 = 22020097 bytes, which the message gives as 22 MB.
            QVERIFY(size == 0 || file.resize(size));
        }
        // Covers both ways to refuse: at once by open_file(), or later through file_finished with
        // false.
        QVERIFY(!bench.open(path));
        QVERIFY2(bench.status().startsWith(says), qPrintable(bench.status()));
        QCOMPARE(bench.board->moves().size(), size_t(8));
        QCOMPARE(bench.editor_text(), SHORT_GAME);
        QCOMPARE(bench.controller->game_text(), SHORT_GAME);
    }

    // Several games in a file or a paste: the picker lists them, the current game stays
    // until one is chosen, and only the chosen game comes in, so the coach hears of it
    // alone; a game the reader refuses is refused when chosen; Cancel keeps the game.
    void several_games_open_the_picker() {
        test::TempHome home;
        Bench bench;
        QVERIFY(bench.view->paste_text(SHORT_GAME));
        const QString path = home.path() + "/three.pgn";
        QVERIFY(write_file(path, THREE_GAMES.toUtf8()));
        // Emitted once for each file or paste that went through the picker, with true if a game
        // was taken.
        QSignalSpy finished(bench.controller, &AnalysisController::file_finished);
        // Waits until the dialog is visible and lists all three games, since a visible dialog
        // alone may still be filling. After a timeout it returns the last dialog found, or null.
        const auto picker = [&] {
            GamePickerDialog* dialog = nullptr;
            (void)QTest::qWaitFor(
                [&] {
                    dialog = bench.view->findChild<GamePickerDialog*>();
                    return dialog && dialog->isVisible() && dialog->game_count() == 3;
                },
                WAIT_MS);
            return dialog;
        };

        QVERIFY(bench.view->open_file(path));
        GamePickerDialog* dialog = picker();
        QVERIFY(dialog);
        // With the picker open nothing has changed yet.
        QCOMPARE(bench.controller->game_text(), SHORT_GAME);
        // Lower case on purpose: the search has to find "Carol".
        QTest::keyClicks(dialog->search_box(), "carol");
        QCOMPARE(dialog->shown_count(), 1);
        QTableView* table = dialog->table();
        // Row 0 of the filtered table, which is Carol's game although it is the second in the
        // file.
        const QRect row = table->visualRect(table->model()->index(0, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
        // The double click chooses the game; the click before it selects the row.
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // Retried, because the dialog may be deleted a little after it has reported its result.
        QTRY_VERIFY(!bench.view->findChild<GamePickerDialog*>());
        QCOMPARE(bench.controller->game().header("White"), std::optional<std::string>("Carol"));
        QCOMPARE(bench.board->moves().size(), size_t(6));
        QVERIFY(bench.editor_text().startsWith("[White \"Carol\"]"));
        QVERIFY(!bench.editor_text().contains("Alice"));
        QVERIFY(!bench.editor_text().contains("Erin"));

        // Keeps the text handed on with the finished review, to check that the other two games did
        // not come along.
        QString reviewed;
        connect(bench.controller, &AnalysisController::game_reviewed, this,
                [&](const ReviewedGame& game) { reviewed = game.pgn; });
        QVERIFY(bench.analyse(bench.editor_text()));
        QVERIFY(reviewed.contains("Carol"));
        QVERIFY(!reviewed.contains("Alice") && !reviewed.contains("Erin"));
        for (const auto& message : bench.coach->conversation()) {
            QVERIFY(!message.content.contains("Alice"));
        }

        // The refused third game, chosen from a paste of the three.
        finished.clear();
        QVERIFY(bench.view->paste_text(THREE_GAMES));
        dialog = picker();
        QVERIFY(dialog);
        table = dialog->table();
        // No filter is set in this new dialog, so row 2 is the third game, the one with the null
        // move.
        table->selectRow(2);
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_COMPARE(finished.size(), 1);
        // The picker lists a game without judging it; the refusal comes when it is chosen.
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY2(bench.status().startsWith("PGN parse failed"), qPrintable(bench.status()));
        QCOMPARE(bench.controller->game().header("White"), std::optional<std::string>("Carol"));
        // The review of Carol's game has to survive the refused choice.
        QVERIFY(!bench.controller->review().annotated.isEmpty());

        // The open picker follows a language change; Cancel changes nothing.
        finished.clear();
        QVERIFY(bench.view->open_file(path));
        dialog = picker();
        QVERIFY(dialog);
        // Changed while the dialog is open, which must then take the new language without being
        // opened again.
        bench.prefs->set_language("zh-CN");
        QCOMPARE(dialog->windowTitle(), t("game_picker_title", "zh-CN"));
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Cancelling ends the road too: file_finished still comes, with false, so code that waits
        // for it is released.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(bench.controller->game().header("White"), std::optional<std::string>("Carol"));
        QVERIFY(!bench.controller->review().annotated.isEmpty());
        QVERIFY(!bench.controller->reading_file());
    }

    // One game with stray text after it is no choice: it loads at once.
    void one_game_loads_without_the_picker() {
        test::TempHome home;
        Bench bench;
        const QString path = home.path() + "/one.pgn";
        QVERIFY(write_file(path, (SHORT_GAME + "\n\n").toUtf8()));
        // Emitted when a choice between games begins; it must stay silent for the file and for the
        // paste.
        QSignalSpy started(bench.controller, &AnalysisController::game_choice_started);
        QVERIFY(bench.open(path));
        QVERIFY(bench.view->paste_text(SHORT_GAME + "\n\n"));
        QVERIFY(started.isEmpty());
        QCOMPARE(bench.board->moves().size(), size_t(8));
        // The blank lines after the game are dropped on the way in.
        QCOMPARE(bench.editor_text(), SHORT_GAME);
    }

    // The list shows the controller's own tree, so its clicks and its menu name the right
    // moves also for side lines the player made (the text read again would number them
    // otherwise): a click shows a side line, the menu deletes one or promotes one.
    void side_lines_from_the_move_list() {
        test::TempHome home;
        Bench bench;
        QVERIFY(bench.analyse(SHORT_GAME));
        MoveListWidget* list = bench.page->move_list();
        // Two plies in, after 1. e4 e5, so the next move on the board departs from 2. Nf3.
        bench.controller->go_to(2);
        emit bench.board->move_requested(1, 18);  // 2. Nc3
        emit bench.board->move_requested(57, 42); // 2... Nc6
        bench.controller->go_to(0);
        emit bench.board->move_requested(11, 27); // 1. d4
        // One bracket for 2. Nc3 Nc6 and one for 1. d4; both black and white moves of the first
        // share a bracket.
        QCOMPARE(bench.controller->game_text().count('('), 2);
        QVERIFY(bench.controller->game_text().contains("(1. d4)"));

        const auto [nc3_point, nc3] = side_token(*list, "Nc3");
        QVERIFY(nc3 != chess::NO_NODE);
        // Checks that the id stored in the list means the same move in the controller's tree.
        QCOMPARE(bench.controller->game().node(nc3).move, chess::Move(chess::B1, chess::C3));
        // Leaves the side line first, so that the click has something to change.
        bench.controller->show_main_line();
        QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, {}, nc3_point);
        QCOMPARE(bench.controller->node(), nc3);
        QCOMPARE(list->current_node(), nc3);
        // The third ply is shown, while the board's line runs on to the fourth, 2... Nc6.
        QCOMPARE(bench.board->index(), 3);
        QCOMPARE(bench.board->moves().size(), size_t(4));

        // Deleting the shown side line steps back to where it left the main line.
        QMenu* menu = open_menu_at(*list, side_token(*list, "Nc6").first);
        QVERIFY(menu);
        // The second entry deletes the side line. trigger() does not close the popup, so that is
        // done by hand.
        menu->actions()[1]->trigger();
        menu->close();
        // The menu was opened on Nc6, yet Nc3 goes as well: the entry removes the line from its
        // first move.
        QVERIFY(!bench.controller->game_text().contains("Nc3"));
        QVERIFY(!bench.controller->on_side_line());
        // After 1. e4 e5, where the deleted line had branched off.
        QCOMPARE(bench.board->index(), 2);
        QCOMPARE(bench.controller->review().annotated.size(), 8);
        QCOMPARE(list->table()->rowCount(), 6);

        // Promoting changes what was reviewed: the review goes.
        const auto [d4_point, d4] = side_token(*list, "d4");
        menu = open_menu_at(*list, d4_point);
        QVERIFY(menu);
        // The first entry promotes the line.
        menu->actions()[0]->trigger();
        menu->close();
        // The node keeps its id when it becomes the main line.
        QCOMPARE(bench.controller->game().main_line_nodes().front(), d4);
        // The main line is now 1. d4 alone; the eight moves of the game have become the side line.
        QCOMPARE(bench.controller->game().main_line().size(), size_t(1));
        QVERIFY(bench.controller->review().annotated.isEmpty());
        QVERIFY(bench.controller->game_text().contains("1. d4 (1. e4"));
        QCOMPARE(bench.editor_text(), bench.controller->game_text());
    }

    // A finished game ends on its result: its last move stays in sight when the review's
    // card appears under the list, the board shows "#" and the score with the bar full for
    // the winner, and the next game's list starts at its top.
    void a_finished_game_keeps_its_last_move_and_result_in_sight() {
        test::TempHome home;
        Bench bench;
        // Low enough that 45 plies do not fit in the list and it has to scroll.
        bench.window.resize(1000, 560);
        QVERIFY(bench.analyse(IMMORTAL));
        MoveListWidget* list = bench.page->move_list();
        QCOMPARE(bench.board->index(), 45);
        QVERIFY(bench.page->findChild<QLabel*>("accuracyLabel")->isVisible());
        // Retried, because the summary card changes the height of the list and the layout settles
        // in the event loop.
        QTRY_VERIFY(ply_in_sight(*list, 45));
        QVERIFY(list->table()->verticalScrollBar()->value() > 0);
        QCOMPARE(bench.board->eval_text(), QString("# 1-0"));
        QCOMPARE(bench.board->canvas()->target_ratio(), 1.0);
        // One move back the engine has a position to judge again.
        bench.controller->step(-1);
        // The result belongs to the final position only. Nothing is shown at this moment, as no
        // events have run and no evaluation can have arrived.
        QCOMPARE(bench.board->eval_text(), QString());

        QVERIFY(bench.view->paste_text(OPERA));
        // The scroll position of the longer game before must not carry over.
        QCOMPARE(list->table()->verticalScrollBar()->value(), 0);
        QVERIFY(ply_in_sight(*list, 1));
        bench.controller->go_to_end();
        // Ply 33 is 17. Rd8#.
        QTRY_VERIFY(ply_in_sight(*list, 33));
        QCOMPARE(bench.board->eval_text(), QString("# 1-0"));

        // Black's mate fills the bar for Black; a stalemate shows the half point.
        QVERIFY(bench.view->paste_text("1. f3 e5 2. g4 Qh4# 0-1"));
        bench.controller->go_to_end();
        QCOMPARE(bench.board->eval_text(), QString("# 0-1"));
        // The ratio is White's share of the bar: 1.0 for a win by White, 0.0 for one by Black.
        QCOMPARE(bench.board->canvas()->target_ratio(), 0.0);
        QVERIFY(bench.view->paste_text("k7/2Q5/1K6/8/8/8/8/8 b - - 0 1"));
        QCOMPARE(bench.board->eval_text(), QString::fromUtf8("½"));
        // Pasted as a position with no moves, so the result is found from the position itself and
        // not from a result tag.
        QCOMPARE(bench.board->canvas()->target_ratio(), 0.5);
    }

    // The arrow keys, Home and End step through the game wherever the focus is in the
    // module, except in a text field, which keeps them.
    void navigation_keys_work_outside_text_fields() {
        test::TempHome home;
        Bench bench;
        // Keyboard focus needs an active window; without it setFocus() would not take effect and
        // the keys would prove nothing.
        bench.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&bench.window));
        QVERIFY(bench.view->paste_text(SHORT_GAME));
        // Any widget that is not a text field will do here.
        auto* button = bench.page->findChildren<QPushButton*>().constFirst();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Right);
        QCOMPARE(bench.controller->index(), 1);
        QTest::keyClick(button, Qt::Key_End);
        // End goes to the eighth and last ply.
        QCOMPARE(bench.controller->index(), 8);
        QTest::keyClick(button, Qt::Key_Left);
        QCOMPARE(bench.board->index(), 7);
        bench.tabs->setCurrentWidget(bench.chat);
        auto* input = bench.chat->findChild<QLineEdit*>();
        input->setFocus();
        QTest::keyClicks(input, "ab");
        QTest::keyClick(input, Qt::Key_Home);
        QTest::keyClick(input, Qt::Key_Right);
        // Home and Right were typed in the field; had the module taken them, the index would no
        // longer be 7.
        QCOMPARE(bench.controller->index(), 7);
        // Home put the cursor at 0 and Right moved it to 1, so the field did receive the keys.
        QCOMPARE(input->cursorPosition(), 1);
        bench.board->setFocus();
        QTest::keyClick(bench.board, Qt::Key_Home);
        QCOMPARE(bench.controller->index(), 0);
    }

    // A move off the shown line starts a side line: the main line, its tags and its
    // review stay, and the review goes on belonging to the main line.
    void exploring_keeps_the_game_and_its_review() {
        test::TempHome home;
        Bench bench;
        QVERIFY(bench.analyse(SHORT_GAME));
        QCOMPARE(bench.controller->review().annotated.size(), 8);
        const QString reviewed = bench.controller->game_text();
        // A copy, compared with the arrows after the return to the main line.
        const auto arrows = bench.board->best_moves();
        QVERIFY(!arrows.isEmpty());

        bench.controller->go_to(2);
        emit bench.board->move_requested(1, 18); // Nb1-c3 instead of Nf3
        QVERIFY(bench.controller->on_side_line());
        // The board shows the line being explored, three moves long, while the main line in the
        // tree keeps its eight.
        QCOMPARE(bench.board->moves().size(), size_t(3));
        QCOMPARE(bench.board->index(), 3);
        QCOMPARE(bench.controller->game().main_line().size(), size_t(8));
        QCOMPARE(bench.controller->review().annotated.size(), 8);
        QCOMPARE(bench.controller->game().header("White"),
                 std::optional<std::string>("A.N. Other"));
        QVERIFY(bench.controller->game_text().contains("(2. Nc3)"));
        QCOMPARE(bench.editor_text(), bench.controller->game_text());
        Q_UNUSED(reviewed);
        // Exploring opens no new conversation.
        QCOMPARE(bench.coach->conversation().size(), 2);
        // The live evaluation follows the side line's position.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return bench.board->live_eval() &&
                       bench.board->live_eval()->fen == bench.board->current_fen();
            },
            WAIT_MS));
        emit bench.board->move_requested(57, 42); // ...Nc6
        QCOMPARE(bench.board->moves().size(), size_t(4));

        // Back on the main line, the game is whole.
        bench.controller->show_main_line();
        QVERIFY(!bench.controller->on_side_line());
        QCOMPARE(bench.board->moves().size(), size_t(8));
        // Returning stops at the ply where the side line left the main line, not at the end of the
        // game.
        QCOMPARE(bench.board->index(), 2);
        QCOMPARE(bench.board->best_moves(), arrows);

        // Playing the main line's own move only steps along it.
        emit bench.board->move_requested(6, 21); // Nf3
        // The move from square 6 (g1) to 21 (f3) is already in the game at this point, so no
        // branch is made for it.
        QVERIFY(!bench.controller->on_side_line());
        QCOMPARE(bench.board->index(), 3);

        // A move at the end of the main line extends the game; the review stays.
        bench.controller->go_to_end();
        emit bench.board->move_requested(3, 12); // Qd1-e2
        // Nine moves with eight reviewed: code that walks the main line must expect the review to
        // be shorter.
        QCOMPARE(bench.controller->game().main_line().size(), size_t(9));
        QCOMPARE(bench.controller->review().annotated.size(), 8);
        QVERIFY(bench.controller->game_text().contains("Qe2"));
        QCOMPARE(bench.editor_text(), bench.controller->game_text());

        // Clear empties the game but keeps the conversation.
        bench.page->clear();
        QVERIFY(bench.controller->game_text().isEmpty());
        QVERIFY(!bench.controller->player_side());
        // The loaded game's tree, its side lines and its player's side go together.
        QVERIFY(bench.board->moves().empty());
        QCOMPARE(bench.coach->conversation().size(), 2);
    }

    // Stepping during a review keeps the player's position: the board stops following the
    // analysed move once the player has moved it.
    void navigation_during_a_review_is_kept() {
        test::TempHome home;
        Bench bench;
        // Deep enough that the run still has moves to report after the player has stepped back.
        bench.controller->set_analysis_depth(14);
        bench.controller->start_review(LONG_GAME);
        QVERIFY(QTest::qWaitFor([&] { return bench.board->index() >= 2; }, WAIT_MS));
        // Called on the board, as its own button does, which marks the position as the player's
        // choice.
        bench.board->first();
        QCOMPARE(bench.board->index(), 0);
        // A fixed wait, because the check is that nothing happens: the run goes on reporting in
        // this time and must not pull the board forward.
        QTest::qWait(1500);
        QCOMPARE(bench.board->index(), 0);
        QCOMPARE(bench.controller->index(), 0);
        // Ends the run before the bench is destroyed.
        bench.controller->stop_review();
        QVERIFY(QTest::qWaitFor([&] { return !bench.controller->review_running(); }, WAIT_MS));
    }

    void opening_a_file_reads_old_encodings() {
        test::TempHome home;
        Bench bench;
        const QString path = home.path() + "/old.pgn";
        // The bytes FC and E9 are ü and é in Latin-1 and are not valid UTF-8 here, so the reader
        // has to fall back to an older encoding.
        QVERIFY(write_file(path, "[White \"M\xFCller\"]\r\n[Black \"Ren\xE9\"]\r\n\r\n"
                                 "1. e4 e5 2. Nf3 *\r\n"));
        bench.tabs->setCurrentIndex(2);
        QVERIFY(bench.open(path));
        QVERIFY(bench.editor_text().contains(QString("Müller")));
        QVERIFY(bench.editor_text().contains(QString("René")));
        QCOMPARE(bench.board->moves().size(), size_t(3));
        QCOMPARE(bench.tabs->currentWidget(), bench.page);
        // Opening a file loads it without starting a review.
        QVERIFY(!bench.controller->review_running());

        QVERIFY(!bench.open(home.path() + "/missing.pgn"));
        QVERIFY(bench.status().startsWith("The file could not be read"));
        // The game loaded before the failed opening is still there.
        QCOMPARE(bench.board->moves().size(), size_t(3));
    }

    void pasting_a_game_or_a_position_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("moves");
        QTest::addColumn<QString>("start_fen");
        const QString fen = "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1";
        // White space around a position is ignored. An empty start_fen in the other rows stands
        // for the normal starting position or for refused text.
        QTest::newRow("fen") << "  " + fen + "\n" << true << 0 << fen;
        QTest::newRow("game") << SHORT_GAME << true << 8 << "";
        // Has the form of a position but no kings, so checking the shape alone would not refuse
        // it.
        QTest::newRow("fen without kings") << "8/8/8/8/8/8/8/8 w - - 0 1" << false << 0 << "";
        QTest::newRow("prose") << "hello there" << false << 0 << "";
    }
    void pasting_a_game_or_a_position() {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(int, moves);
        QFETCH(QString, start_fen);
        test::TempHome home;
        Bench bench;
        QCOMPARE(bench.view->paste_text(text), taken);
        QCOMPARE(int(bench.board->moves().size()), moves);
        // The board gives no start position for a normal game, which reads as an empty string
        // here.
        QCOMPARE(bench.board->start_fen().value_or(QString()), start_fen);
        if (!start_fen.isEmpty()) {
            // The position is kept in the game text, so the text alone can restore it.
            QVERIFY(bench.controller->game_text().contains(start_fen));
            QCOMPARE(bench.editor_text(), bench.controller->game_text());
        } else if (taken) {
            QCOMPARE(bench.editor_text(), text);
        } else {
            // Refused text never reaches the editor, and the status says why.
            QVERIFY(bench.editor_text().isEmpty());
            QCOMPARE(bench.status(), QString("The clipboard holds no PGN game or FEN position."));
        }
    }

    void chat_before_any_analysis() {
        test::TempHome home;
        Bench bench;
        bench.coach->send("Hello?");
        // The question itself is not shown and does not enter the conversation; the notice is the
        // only entry.
        QCOMPARE(bench.chat_texts(), QStringList{"Please analyze a game first."});
        emit bench.chat->reset_requested();
        // One notice, not two: the reset replaces the chat.
        QCOMPARE(bench.chat_texts(), QStringList{"Please analyze a game first."});
        QVERIFY(!bench.coach->replying());
        QVERIFY(bench.coach->conversation().isEmpty());
    }

    void local_coach_streams_and_uploads_a_sample() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        HttpTestServer coach_server;
        // Sent in two pieces, with markup that falls inside the second, so the reply has to be put
        // together before it is stored.
        coach_server.reply_with(HttpResponse::chat_stream({"Play ", "**Nf3**."}));
        HttpTestServer samples;
        samples.reply_with(HttpResponse::json(200, "{\"ok\":true}"));
        // A result that tests false means the settings were saved. This is done before the bench
        // is built, so the view starts with them.
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 samples.base_url()));
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));

        // A question of nothing but white space is dropped without a request.
        bench.coach->send("   ");
        QVERIFY(!bench.coach->replying());
        bench.coach->send("What now?");
        QVERIFY(bench.chat->busy());
        QVERIFY(QTest::qWaitFor([&] { return !bench.coach->replying(); }, WAIT_MS));
        QVERIFY(!bench.chat->busy());
        const coach::Conversation& talk = bench.coach->conversation();
        // The two opening messages, the question and the reply.
        QCOMPARE(talk.size(), 4);
        QCOMPARE(talk[2], (coach::ChatMessage{"user", "What now?"}));
        QCOMPARE(talk[3], (coach::ChatMessage{"assistant", "Play **Nf3**."}));
        // The bubble shows the reply with its markup applied, while the conversation keeps the raw
        // text with the asterisks.
        QVERIFY(bench.chat_texts().last().contains("Play Nf3."));

        // The whole conversation went to the player's endpoint, prompt included.
        QCOMPARE(coach_server.requests().size(), 1);
        const QJsonObject sent = QJsonDocument::fromJson(coach_server.requests()[0].body).object();
        const QJsonArray messages = sent["messages"].toArray();
        // System prompt, opening message and question; the reply did not exist when this was sent.
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[0].toObject()["role"].toString(), QString("system"));
        QCOMPARE(messages[2].toObject()["content"].toString(), QString("What now?"));

        // The sample carries the question as history, the reply apart.
        QVERIFY(QTest::qWaitFor([&] { return samples.requests().size() == 1; }, WAIT_MS));
        const QJsonObject sample = QJsonDocument::fromJson(samples.requests()[0].body).object();
        const QByteArray raw = samples.requests()[0].body;
        QVERIFY(raw.contains("What now?"));
        QVERIFY(raw.contains("Play **Nf3**."));
        // The opening message of the conversation does contain this name in its tags, so it has to
        // be removed on the way to the sample.
        QVERIFY(!raw.contains("an-other")); // no player names
        QVERIFY(!raw.contains("sk-test"));
        QCOMPARE(samples.requests()[0].path, QByteArray("/v1/dataset/samples"));

        // Reset keeps the two opening messages.
        emit bench.chat->reset_requested();
        QCOMPARE(bench.coach->conversation().size(), 2);
        QCOMPARE(bench.chat_texts(),
                 QStringList{"Analysis complete. You can start asking questions."});
    }

    // An empty reply leaves a notice, not an empty bubble, and never goes back to the service
    // as history: the next request holds the two questions and no empty answer.
    void an_empty_reply_is_a_notice_and_not_history() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        HttpTestServer coach_server;
        // A stream that ends properly but carries no text.
        coach_server.reply_with(HttpResponse::chat_stream({}));
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 coach_server.base_url()));
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));
        bench.coach->send("First?");
        QVERIFY(QTest::qWaitFor([&] { return !bench.coach->replying(); }, WAIT_MS));
        QCOMPARE(bench.chat_texts().last(), t("chat_empty_reply", "en-US"));
        QVERIFY(!bench.chat_texts().contains(QString()));
        // The two opening messages and the question; no assistant message was added.
        QCOMPARE(bench.coach->conversation().size(), 3);

        coach_server.reply_with(HttpResponse::chat_stream({"Castle."}));
        bench.coach->send("Second?");
        QVERIFY(QTest::qWaitFor([&] { return !bench.coach->replying(); }, WAIT_MS));
        QCOMPARE(coach_server.requests().size(), 2);
        const QJsonArray messages =
            QJsonDocument::fromJson(coach_server.requests()[1].body).object()["messages"].toArray();
        QStringList roles;
        for (const QJsonValue& message : messages) {
            roles << message.toObject()["role"].toString();
            QVERIFY(!message.toObject()["content"].toString().trimmed().isEmpty());
        }
        // The first two roles are the opening messages, the others "First?" and "Second?", with
        // nothing between them where the empty reply would be.
        QCOMPARE(roles, (QStringList{"system", "user", "user", "user"}));
    }

    // In Chinese the local coach is told to answer in Simplified Chinese; in English not.
    void the_local_prompt_asks_for_the_players_language_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("zh-CN") << "zh-CN" << true;
        QTest::newRow("en-US") << "en-US" << false;
    }
    void the_local_prompt_asks_for_the_players_language() {
        QFETCH(QString, language);
        QFETCH(bool, chinese);
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        HttpTestServer coach_server;
        coach_server.reply_with(HttpResponse::chat_stream({"OK"}));
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 coach_server.base_url()));
        Bench bench;
        // Set before the review, because the system message is written when the review opens the
        // conversation.
        bench.prefs->set_language(language);
        QVERIFY(bench.analyse(PLAYER_GAME));
        bench.coach->send("?");
        QVERIFY(QTest::qWaitFor([&] { return !bench.coach->replying(); }, WAIT_MS));
        QVERIFY(!coach_server.requests().isEmpty());
        const QJsonArray messages =
            QJsonDocument::fromJson(coach_server.requests()[0].body).object()["messages"].toArray();
        const QString system = messages[0].toObject()["content"].toString();
        // The instruction names the language both in Chinese and in English; neither form may
        // appear for an English player.
        QCOMPARE(system.contains(QString::fromUtf8("简体中文")), chinese);
        QCOMPARE(system.contains("Simplified Chinese"), chinese);
    }

    void failed_reply_keeps_the_question() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        HttpTestServer coach_server;
        coach_server.reply_with(HttpResponse::json(401, "{\"error\":{\"message\":\"bad key\"}}"));
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 coach_server.base_url()));
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));
        bench.coach->send("First?");
        QVERIFY(QTest::qWaitFor([&] { return !bench.coach->replying(); }, WAIT_MS));
        // The failed question stays in the conversation after the two opening messages, and the
        // error is an entry in the chat only.
        QCOMPARE(bench.coach->conversation().size(), 3);
        QCOMPARE(bench.chat->entries().last().kind, ChatPage::Kind::error);
        bench.coach->send("Second?");
        QVERIFY(QTest::qWaitFor([&] { return !bench.coach->replying(); }, WAIT_MS));
        const coach::Conversation& talk = bench.coach->conversation();
        // Two questions in a row: the failure between them left no assistant message.
        QCOMPARE(talk.size(), 4);
        QCOMPARE(talk[2].role, QString("user"));
        QCOMPARE(talk[3].role, QString("user"));
    }

    // A reply that ends after a newer analysis opened another conversation is shown but
    // belongs to neither conversation nor sample.
    void a_late_reply_stays_out_of_the_new_conversation() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        HttpTestServer coach_server;
        HttpResponse slow = HttpResponse::chat_stream({"Late ", "answer"});
        // The last piece is held back for six seconds, so the second review can finish while the
        // reply is still open.
        slow.pieces.last().delay_ms = 6000;
        coach_server.reply_with(slow);
        HttpTestServer samples;
        samples.reply_with(HttpResponse::json(200, "{}"));
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 samples.base_url()));
        Bench bench;
        QVERIFY(bench.analyse(PLAYER_GAME));
        bench.coach->send("Slow?");
        QVERIFY(bench.analyse(SHORT_GAME));
        // Confirms the timing the test depends on. If this fails, the review took longer than the
        // delay and the case was not reached.
        QVERIFY(bench.coach->replying());
        QVERIFY(QTest::qWaitFor([&] { return !bench.coach->replying(); }, WAIT_MS));
        QCOMPARE(bench.coach->conversation().size(), 2);
        // Nd4 is played in SHORT_GAME and not in PLAYER_GAME, so this is the new conversation.
        QVERIFY(bench.coach->conversation()[1].content.contains("Nd4"));
        // Gives an unwanted upload time to arrive before the list is found empty.
        QTest::qWait(300);
        QVERIFY(samples.requests().isEmpty());
    }

    void cloud_coach_against_the_service() {
        test::TempHome home;
        HttpTestServer backend;
        backend.reply_with(HttpResponse::chat_stream({"From ", "the cloud."}));
        // The service runs as a separate process and passes chat requests on to the local backend
        // above, where the test can read them.
        test::CloudProcess cloud({{"TARNWICK_CLOUD_BACKEND_URL", backend.base_url() + "/v1/"},
                                  {"TARNWICK_CLOUD_BACKEND_KEY", "backend-key"},
                                  {"TARNWICK_CLOUD_BACKEND_MODEL", "coach-1"}});
        // An empty address means that the service did not start.
        QVERIFY(!cloud.url().isEmpty());
        const QString token =
            coach::register_account(cloud.url(), "cloudy", "password-123", "en-US")["token"]
                .toString();
        Bench bench;
        bench.prefs->set_server_url(cloud.url());
        bench.prefs->set_ai_mode("cloud");
        QVERIFY(bench.analyse(PLAYER_GAME));

        // Without a sign-in the player is asked; declining drops the question.
        {
            // send() opens a message box with exec() and blocks; the driver's timer runs inside
            // that loop and answers the box. Returning false until the button is found lets it try
            // again at the next tick.
            ModalDriver driver([](QWidget* widget) {
                QAbstractButton* no = test::box_button(widget, "No");
                if (no) {
                    no->click();
                }
                return no != nullptr;
            });
            bench.coach->send("Dropped?");
            QCOMPARE(driver.box_texts(), QStringList{"Cloud mode needs an account. Sign in now?"});
        }
        // The declined question is not kept for later.
        QCOMPARE(bench.coach->conversation().size(), 2);
        QVERIFY(!bench.coach->replying());

        // Accepting opens the account dialog (here: the window storing a sign-in).
        QObject::connect(bench.view, &AnalysisView::account_requested, [&] {
            // Runs inside the signal, so the sign-in is stored by the time send() goes on. The
            // connection lasts for the rest of the test.
            bench.prefs->set_account({"cloudy", token});
        });
        {
            // A new driver for the second box; the first went out of scope and with it its timer,
            // which would have clicked "No".
            ModalDriver driver([](QWidget* widget) {
                QAbstractButton* yes = test::box_button(widget, "Yes");
                if (yes) {
                    yes->click();
                }
                return yes != nullptr;
            });
            bench.coach->send("Cloud first?");
        }
        QVERIFY(bench.coach->replying());
        QVERIFY(QTest::qWaitFor([&] { return !bench.coach->replying(); }, WAIT_MS));
        // Two opening messages, one question and one reply: "Dropped?" is not among them.
        QCOMPARE(bench.coach->conversation().size(), 4);
        QCOMPARE(bench.coach->conversation()[3].content, QString("From the cloud."));
        QVERIFY(bench.chat_texts().last().contains("From the cloud."));

        bench.coach->send("Cloud second?");
        QVERIFY(QTest::qWaitFor([&] { return !bench.coach->replying(); }, WAIT_MS));
        QCOMPARE(bench.coach->conversation().size(), 6);
        // The service composed the prompt: the second request carries the history of
        // three turns and the question, never the local system prompt.
        QCOMPARE(backend.requests().size(), 2);
        const QByteArray second = backend.requests()[1].body;
        QVERIFY(second.contains("Cloud first?"));
        QVERIFY(second.contains("From the cloud."));
        QVERIFY(second.contains("Cloud second?"));
        QVERIFY(!second.contains(SYSTEM_PROMPT));
    }

    void live_evaluation_tokens_and_failure() {
        test::TempHome home;
        Bench bench;
        bench.controller->request_live_eval();
        QVERIFY(QTest::qWaitFor([&] { return bench.board->live_eval().has_value(); }, WAIT_MS));
        // The token grows whenever an evaluation is started or dropped, so comparing two values
        // shows whether anything happened in between.
        const qint64 before = bench.controller->live_token();

        // Starting an analysis drops the old evaluation at once.
        bench.controller->start_review(PLAYER_GAME);
        QVERIFY(bench.controller->live_token() > before);
        // Checked before any event is handled: the old score goes at the start of the review, not
        // with its first result.
        QVERIFY(!bench.board->live_eval());
        QVERIFY(QTest::qWaitFor([&] { return !bench.controller->review_running(); }, WAIT_MS));

        // Stepping quickly shows the evaluation of the last position only.
        for (int ply = 0; ply <= 6; ++ply) {
            // No events run between the steps, so the requests for plies 0 to 5 are overtaken
            // before they can report.
            bench.board->go_to(ply);
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                // An evaluation carries the position it was made for; comparing it with the
                // board's tells a current one from a stale one.
                return bench.board->live_eval() &&
                       bench.board->live_eval()->fen == bench.board->current_fen();
            },
            WAIT_MS));

        // An engine that cannot start stops the evaluation until the hint switch is used.
        bench.controller->stop_live_eval();
        // A path inside the temporary home where no engine exists, so the start fails.
        bench.controller->set_engine_path(home.path() + "/no-engine");
        bench.controller->request_live_eval();
        QVERIFY(QTest::qWaitFor([&] { return bench.controller->live_failed(); }, WAIT_MS));
        QVERIFY(QTest::qWaitFor([&] { return !bench.controller->live_running(); }, WAIT_MS));
        const qint64 stopped = bench.controller->live_token();
        bench.board->go_to(3);
        // Stepping after a failure must not try the engine again, or each step would fail anew;
        // the unchanged token proves that.
        QCOMPARE(bench.controller->live_token(), stopped);

        const std::optional<QString> engine = find_stockfish_path();
        QVERIFY(engine);
        // The working engine is back before the switch is used, so the retry can succeed.
        bench.controller->set_engine_path(*engine);
        emit bench.board->hint_toggled(false);
        QVERIFY(!bench.controller->live_failed());
        // Even switching the hints off retries: the evaluation goes on without them, and the
        // switch clears the failure.
        QVERIFY(bench.controller->live_token() > stopped);
        QCOMPARE(bench.profile()->hint_enabled, false);
        QVERIFY(QTest::qWaitFor([&] { return bench.controller->live_running(); }, WAIT_MS));
        QVERIFY(QTest::qWaitFor([&] { return bench.board->live_eval().has_value(); }, WAIT_MS));
    }

    void eval_depth_choice_is_saved_and_retries() {
        test::TempHome home;
        Bench bench;
        bench.controller->stop_live_eval();
        bench.controller->set_engine_path(home.path() + "/no-engine");
        bench.controller->request_live_eval();
        QVERIFY(QTest::qWaitFor([&] { return bench.controller->live_failed(); }, WAIT_MS));
        const qint64 stopped = bench.controller->live_token();
        // The engine path is still the one without an engine, so what is checked is the new
        // attempt, seen in the token, and not its success.
        emit bench.board->eval_depth_changed(10);
        QVERIFY(bench.controller->live_token() > stopped);
        QCOMPARE(bench.profile()->eval_depth, 10);
        // The choice must reach the file as well as the profile in memory.
        QCOMPARE(load_profile()->eval_depth, 10);
    }

    // The close sequence while an analysis, a reply and the live evaluation all run: it
    // returns within its bounds, destroys no running thread, and nothing reports afterwards.
    void shutdown_while_busy() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        // Declared outside the block below so that it still listens while the bench is destroyed.
        ThreadWarnings warnings;
        HttpTestServer coach_server;
        // This reply does not end by itself, so only the shutdown can end it.
        coach_server.reply_with(HttpResponse::stalled());
        QVERIFY(!save_api_config("sk-test", coach_server.base_url() + "/v1", "coach-1", "local",
                                 coach_server.base_url()));
        {
            Bench bench;
            QVERIFY(bench.analyse(PLAYER_GAME));
            bench.coach->send("Stalls?");
            // Raised after the first quick review, which was needed to open a conversation for the
            // question.
            bench.controller->set_analysis_depth(14);
            bench.controller->start_review(LONG_GAME);
            bench.controller->request_live_eval();
            // Once the request has reached the server, the reply is truly in progress and not
            // merely queued.
            QVERIFY(QTest::qWaitFor([&] { return coach_server.requests().size() == 1; }, WAIT_MS));
            QVERIFY(bench.controller->review_running() && bench.coach->replying());
            QElapsedTimer clock;
            clock.start();
            bench.shutdown();
            // The limit of 3000 ms in shutdown(), with 500 ms to spare for the rest.
            QVERIFY(clock.elapsed() < 3500);
            QVERIFY(!bench.controller->review_running());
            QVERIFY(!bench.coach->replying());
            QVERIFY(!bench.controller->live_running());
            const qsizetype chat_rows = bench.chat->entries().size();
            // Handles the events still queued; a late report would add a row to the chat.
            QTest::qWait(300);
            QCOMPARE(bench.chat->entries().size(), chat_rows);
            bench.controller->start_review(SHORT_GAME); // nothing starts after closing
            QVERIFY(!bench.controller->review_running());
        }
        // The bench is gone by now, so a warning about a destroyed thread would have been caught.
        QTest::qWait(500);
        QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.seen.join('\n')));
    }
};

// Supplies main(); the moc output is included after it because the test class is defined in this
// source file.
QTEST_MAIN(TestAnalysisView)
#include "test_analysis_view.moc"
