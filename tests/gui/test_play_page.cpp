/*
 * Drives the Play page in a shown window and checks what the player would see: labels, buttons,
 * board moves and clocks. Window builds the page inside a module stack, and free helpers choose
 * settings, click, answer boxes and wait for the engine. A typical test sets options on the setup
 * card, presses start, drags a move and calls wait_for_player, because the reply arrives through
 * the event loop. Whatever must act inside a modal box or the promotion pop-up has to be scheduled
 * before the click or drag that opens it.
 */
#include "board_helpers.h"
#include "chess/san.h"
#include "core/engine/engine_move_worker.h"
#include "gui/analysis/move_list.h"
#include "gui/look/theme.h"
#include "gui/play/opening_picker.h"
#include "gui/play/play_page.h"
#include "gui/play/play_setup_card.h"
#include "gui/play/segmented_control.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::gui;
using namespace tarnwick::test;

namespace {

// Upper bound for waits that depend on a real engine process. The waits end as soon as their
// condition holds, so a large value costs time only when a test fails.
constexpr int ENGINE_WAIT_MS = 20000;

// The page in a window as the application shows it, with a second page beside it in the
// module stack so that switching away hides the Play page.
struct Window {
    QMainWindow window;
    // The raw pointers are not deleted here. The stack is a child of the window, and adding the
    // two pages to the stack makes them its children, so destroying the window member frees the
    // whole tree.
    QStackedWidget* stack;
    PlayPage* page;
    QWidget* other;

    // Sets the language before the window is shown, so the first layout already uses the final
    // texts. The size is fixed because the button-fit and screenshot tests depend on the width.
    explicit Window(PlayCatalogue catalogue = PlayCatalogue::shipped(),
                    const QString& language = "en-US") {
        stack = new QStackedWidget(&window);
        page = new PlayPage(std::move(catalogue));
        other = new QWidget;
        stack->addWidget(page);
        stack->addWidget(other);
        window.setCentralWidget(stack);
        page->retranslate(language);
        window.resize(980, 660);
        window.show();
        // A window that is not exposed in time gives a warning and the test carries on; its own
        // checks then decide the result.
        if (!QTest::qWaitForWindowExposed(&window)) {
            qWarning("the Play window was not shown");
        }
    }
    BoardWidget& board() const { return *page->board(); }
    PlayController& game() const { return *page->controller(); }
    PlaySetupCard& setup() const { return *page->setup_card(); }
};

// True as soon as the player may move or the game has ended, false after the timeout. A caller
// that goes on to play a move must therefore check game_over() itself. Waiting also runs the event
// loop, which lets the engine's reply and the clock updates come through.
bool wait_for_player(const Window& w) {
    return QTest::qWaitFor(
        [&] { return w.game().accepts_player_move() || w.game().session().game_over(); },
        ENGINE_WAIT_MS);
}

void choose_time(Window& w, const QString& id) {
    QComboBox* combo = w.setup().time_combo();
    // Items are found by the id stored as their data, so this works in either language. An unknown
    // id gives index -1, which clears the selection instead of choosing a time.
    combo->setCurrentIndex(combo->findData(id));
}

void click(QAbstractButton* button) {
    // Checked first because a simulated click on a disabled button has no effect, and the test
    // would then fail later at a check that says nothing about the button.
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->text()));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Answers the next message box with the button whose text is `answer`.
void answer_next_box(const QString& answer, QString* seen = nullptr) {
    // A zero timer does not fire here but when control returns to an event loop, which is the
    // box's own once it is open. Call this just before the click that opens the box; that click
    // returns after the answer. `seen` must outlive the box.
    QTimer::singleShot(0, [answer, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        if (seen) {
            *seen = box->text();
        }
        for (QAbstractButton* button : box->buttons()) {
            // The text must match the button exactly, in the language then shown. With no match
            // nothing is pressed and the box stays open.
            if (button->text() == answer) {
                button->click();
            }
        }
    });
}

// Runs `act` from inside the pop-up's own event loop as soon as the board shows it.
void when_popup_opens(BoardWidget& board, std::function<void(PromotionPopup*)> act) {
    // The board is the timer's parent and the connection's context, so a pop-up that never opens
    // leaves nothing behind once the board is destroyed.
    auto* timer = new QTimer(&board);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, &board, [timer, &board, act] {
        PromotionPopup* popup = board.promotion_popup();
        if (popup && popup->isVisible()) {
            // Stopped before `act` runs, because `act` may spin an event loop of its own, as the
            // flag-fall test does. A timer still running would then call `act` a second time.
            // Deletion is deferred since this code runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            act(popup);
        }
    });
    timer->start();
}

// Points STOCKFISH_PATH at another program for one scope and writes the previous value back on
// leaving it. Declare it before the Window, so that the page and its engine are gone before the
// variable changes again.
class EnginePath {
public:
    explicit EnginePath(const QString& path) : old_(qgetenv("STOCKFISH_PATH")) {
        qputenv("STOCKFISH_PATH", path.toLocal8Bit());
    }
    ~EnginePath() { qputenv("STOCKFISH_PATH", old_); }

private:
    QByteArray old_;
};

// The installed engine the first time it is started; every later start dies at once.
QString once_engine(const QTemporaryDir& dir) {
    const QString path = dir.filePath("once");
    // The marker file is what tells a first start from a later one. Removing a leftover lets the
    // script count from zero each time this is called.
    QFile::remove(path + ".used");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // $0 is the script's own path, so the marker lies beside it. The first start creates the
    // marker and then uses exec, which replaces the shell: the process that was started becomes
    // the engine itself. Later starts find the marker and exit with code 3 before speaking any
    // UCI.
    file.write("#!/bin/sh\n"
               "if [ -e \"$0.used\" ]; then exit 3; fi\n"
               "touch \"$0.used\"\n"
               "exec /usr/games/stockfish\n");
    file.close();
    // A newly written file has no execute permission, so it could not be started as a program. The
    // flag is added to the existing permissions instead of replacing them.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Answers every move after a second's thought.
QString slow_engine(const QTemporaryDir& dir) {
    const QString path = dir.filePath("slow");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Speaks just enough UCI for a handshake and a move. The answer is e2e4 whatever the position,
    // so it fits a game in which the engine opens as White. While the shell sleeps it reads no
    // input, so a quit sent during the search is seen after the second has passed.
    file.write("#!/bin/sh\n"
               "while read -r line; do\n"
               "  case \"$line\" in\n"
               "    uci) echo 'id name Slow'; echo uciok ;;\n"
               "    isready) echo readyok ;;\n"
               "    go*) sleep 1; echo 'bestmove e2e4' ;;\n"
               "    quit) exit 0 ;;\n"
               "  esac\n"
               "done\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

bool lit(QLabel* clock) {
    // A label that never had the property yields an invalid value, which reads as false, so an
    // untouched clock counts as unlit.
    return clock->property("clockActive").toBool();
}

} // namespace

class TestPlayPage : public QObject {
    Q_OBJECT
    TempHome home_;
    // Holds the engine scripts. As a member it outlasts each test, so a script cannot vanish while
    // an engine started from it is still running.
    QTemporaryDir dir_;

private slots:
    // Follows one timed game from setup through the first exchange to an undo, checking the panel
    // at each stage.
    void white_three_two_game() {
        Window w;
        choose_time(w, "blitz_3_2");
        w.setup().level_slider()->setValue(1350);
        QCOMPARE(w.page->summary_label()->text(), QString("White · 3+2 Blitz · Medium"));
        QVERIFY(!w.page->clock_label(chess::WHITE)->isVisible());
        click(w.setup().start_button());

        QVERIFY(!w.setup().isVisible());
        QCOMPARE(w.page->clock_label(chess::WHITE)->text(), QString("White 3:00"));
        QCOMPARE(w.page->clock_label(chess::BLACK)->text(), QString("Black 3:00"));
        QVERIFY(w.page->clock_label(chess::WHITE)->isVisible());
        // Neither side's clock runs until the first move or a press of the pause button, which for
        // this reason reads "Start game" at first.
        QVERIFY(!lit(w.page->clock_label(chess::WHITE)) && !lit(w.page->clock_label(chess::BLACK)));
        QCOMPARE(w.page->pause_button()->text(), QString("Start game"));
        QCOMPARE(w.page->status_label()->text(), QString("Your turn"));
        QVERIFY(!w.board().is_flipped());

        // What the panel shows while the engine thinks (a quick engine may answer before the
        // drag returns).
        QStringList thinking;
        // Records the panel at the first state change that finds the engine thinking. Looking
        // after the drag would be a race, since the reply may already be there.
        QObject::connect(&w.game(), &PlayController::state_changed, w.page, [&] {
            if (w.game().thinking() && thinking.isEmpty()) {
                thinking << w.page->clock_label(chess::WHITE)->text()
                         << w.page->status_label()->text()
                         << (w.page->undo_button()->isEnabled() ? "undo" : "no undo");
            }
        });
        drag(w.board(), "e2", "e4");
        QVERIFY(wait_for_player(w));
        // White's first move costs no time because the clock was not yet running, and the
        // increment is still added: 180 s + 2 s gives 3:02.
        QCOMPARE(thinking, QStringList({"White 3:02", "Computer is thinking…", "no undo"}));
        // Retried because the label may be updated slightly after the controller starts to accept
        // moves.
        QTRY_COMPARE(w.page->status_label()->text(), QString("Your turn"));
        QCOMPARE(w.board().moves().size(), size_t(2));
        QCOMPARE(w.page->move_list()->plies(), 2);
        QCOMPARE(w.page->move_list()->current_ply(), 2);
        QVERIFY(lit(w.page->clock_label(chess::WHITE)));
        QVERIFY(!lit(w.page->clock_label(chess::BLACK)));
        QCOMPARE(w.page->pause_button()->text(), QString("Pause"));
        QVERIFY(w.page->undo_button()->isEnabled());

        // Undo takes back the reply and the move, on the board and in the list.
        click(w.page->undo_button());
        QVERIFY(w.board().moves().empty());
        QCOMPARE(w.page->move_list()->plies(), 0);
        // Black's exact time depends on how long the engine thought, so just the first nine
        // characters are compared. "Black 3:0" matches anything from 3:00 to 3:09.
        QCOMPARE(w.page->clock_label(chess::BLACK)->text().left(9), QString("Black 3:0"));
    }

    // With the human as Black the engine has to open without being asked, and the board is turned
    // so that Black sits at the bottom.
    void as_black_the_board_turns_and_the_engine_opens() {
        Window w;
        choose_time(w, "blitz_3_2");
        click(w.setup().side()->button(1));
        QCOMPARE(w.game().session().human_color(), chess::BLACK);
        click(w.setup().start_button());
        QVERIFY(w.board().is_flipped());
        // The engine's opening move is not timed either: the clock stands still after the start,
        // and White then shows 3:00 plus the 2 s increment.
        QVERIFY(!w.game().clock_running());
        QVERIFY(wait_for_player(w));
        QCOMPARE(w.board().moves().size(), size_t(1));
        QCOMPARE(w.page->clock_label(chess::WHITE)->text(), QString("White 3:02"));
        QVERIFY(lit(w.page->clock_label(chess::BLACK)));
        // Proves that Black's clock is really counting and not just lit: its text must leave 3:00
        // while nobody moves.
        QTRY_VERIFY(w.page->clock_label(chess::BLACK)->text() != "Black 3:00");
    }

    void the_engine_flag_falls_and_its_late_reply_is_never_shown() {
        Window w;
        choose_time(w, "bullet_1_0");
        w.setup().level_slider()->setValue(3000);
        click(w.setup().start_button());
        drag(w.board(), "e2", "e4");
        // Set after the drag, when it is Black's turn. With 0.15 s left the flag falls while the
        // engine is still busy with its reply.
        w.game().session_for_tests().set_clock_remaining(chess::BLACK, 0.15);
        QTRY_COMPARE(w.page->status_label()->text(),
                     QString("Opponent ran out of time - you win!"));
        QVERIFY(w.page->status_label()->property("emphasis").toBool());
        QCOMPARE(w.page->clock_label(chess::BLACK)->text(), QString("Black 0.0"));
        // The move count below means something only when the worker has gone. Until then a late
        // reply could still arrive, and the check would pass too early.
        QTRY_VERIFY_WITH_TIMEOUT(!w.game().findChild<EngineMoveWorker*>(), ENGINE_WAIT_MS);
        QCOMPARE(w.board().moves().size(), size_t(1));
        QVERIFY(w.page->new_game_button()->isVisible());
        QVERIFY(!w.board().can_pick(square("d2")));
    }

    // The game can end between the drop of the pawn and the choice of a piece, so the choice must
    // be checked against the session again before it is played.
    void promotion_popup_rechecks_the_game() {
        // The player's pawn promotes at once; the flag falls while the pop-up waits.
        PlayCatalogue catalogue = PlayCatalogue::shipped();
        // A single position replaces the list, so choosing the endgame mode lands on it: a white
        // pawn on e7 with e8 empty, and White to move.
        catalogue.endgames = {{"pawn_promotion", "7k/4P3/8/8/8/8/8/K7 w - - 0 1"}};
        Window w(catalogue);
        choose_time(w, "bullet_1_0");
        click(w.setup().modes()->button(2));
        click(w.setup().start_button());
        click(w.page->pause_button()); // start the clock before the first move
        QVERIFY(w.game().clock_running());
        w.game().session_for_tests().set_clock_remaining(chess::WHITE, 0.3);
        bool flag_fell_while_open = false;
        when_popup_opens(w.board(), [&](PromotionPopup* popup) {
            // Waits inside the pop-up's loop until White's 0.3 s are used up, and then picks a
            // piece in a game that is already lost.
            flag_fell_while_open = QTest::qWaitFor([&] { return w.game().session().game_over(); });
            QTest::mouseClick(popup->cell(0), Qt::LeftButton); // the queen
        });
        // The drag returns once the pop-up has closed, so the flag can be checked straight after
        // it. Both the session and the board must still be without a move.
        drag(w.board(), "e7", "e8");
        QVERIFY(flag_fell_while_open);
        QCOMPARE(w.page->status_label()->text(), QString("Time out - you lose"));
        QVERIFY(w.game().session().moves().empty());
        QVERIFY(w.board().moves().empty());
        QTRY_VERIFY_WITH_TIMEOUT(!w.game().findChild<EngineMoveWorker*>(), ENGINE_WAIT_MS);
    }

    // Counterpart of the test above with time to spare: the choice reaches the session as part of
    // the move.
    void promotion_plays_the_chosen_piece() {
        PlayCatalogue catalogue = PlayCatalogue::shipped();
        catalogue.endgames = {{"pawn_promotion", "7k/4P3/8/8/8/8/8/K7 w - - 0 1"}};
        Window w(catalogue);
        click(w.setup().modes()->button(2));
        click(w.setup().start_button());
        when_popup_opens(w.board(), [](PromotionPopup* popup) {
            QTest::mouseClick(popup->cell(3), Qt::LeftButton); // the knight
        });
        drag(w.board(), "e7", "e8");
        QCOMPARE(w.game().session().moves().size(), size_t(1));
        QCOMPARE(w.game().session().moves()[0], chess::Move(chess::E7, chess::E8, chess::KNIGHT));
        // A king and knight cannot mate a lone king, so the game may end here as a draw instead of
        // going on. wait_for_player accepts both outcomes.
        QVERIFY(wait_for_player(w));
    }

    // Resigning needs a move on the board: the button is disabled after the start and enabled once
    // the first exchange is over.
    void resign_ends_the_game() {
        Window w;
        click(w.setup().start_button());
        QVERIFY(!w.page->resign_button()->isEnabled());
        drag(w.board(), "d2", "d4");
        QVERIFY(wait_for_player(w));
        QVERIFY(!w.page->new_game_button()->isVisible());
        click(w.page->resign_button());
        QCOMPARE(w.page->status_label()->text(), QString("You resigned"));
        QVERIFY(w.page->new_game_button()->isVisible());
        QVERIFY(!w.page->resign_button()->isEnabled() && !w.page->undo_button()->isEnabled());
        QVERIFY(!w.board().can_pick(square("e2")));
        // New game starts the next game directly, without a return to the setup card: the session
        // is started, the board is empty and White's pieces can be picked up.
        click(w.page->new_game_button());
        QVERIFY(w.game().started());
        QVERIFY(w.board().moves().empty());
        QVERIFY(w.board().can_pick(square("e2")));
    }

    void pause_refuses_drags_until_resume() {
        Window w;
        click(w.setup().start_button());
        drag(w.board(), "e2", "e4");
        QVERIFY(wait_for_player(w));
        click(w.page->pause_button());
        QCOMPARE(w.page->status_label()->text(), QString("Paused"));
        QCOMPARE(w.page->pause_button()->text(), QString("Resume"));
        QVERIFY(!w.page->undo_button()->isEnabled());
        // The same drag is tried twice. While paused it must leave the two moves as they are, and
        // after Resume it must be played. No single black reply to 1. e4 can prevent d2-d4, so a
        // refusal can come only from the pause.
        drag(w.board(), "d2", "d4");
        QCOMPARE(w.board().moves().size(), size_t(2));
        click(w.page->pause_button());
        QCOMPARE(w.page->pause_button()->text(), QString("Pause"));
        drag(w.board(), "d2", "d4");
        QCOMPARE(w.game().session().moves().size(), size_t(3));
    }

    // Leaving without a move loses nothing, so the page returns to setup at once. With moves on
    // the board the player is asked, and the answer decides.
    void leaving_asks_only_with_moves() {
        Window w;
        click(w.setup().start_button());
        click(w.page->leave_button()); // no move yet: no question
        QVERIFY(w.setup().isVisible());
        QVERIFY(!w.game().started());

        click(w.setup().start_button());
        drag(w.board(), "e2", "e4");
        QVERIFY(wait_for_player(w));
        QString question;
        // Queued before the click, because the click does not return until the box is closed. By
        // the next line the question has therefore been stored.
        answer_next_box("No", &question);
        click(w.page->leave_button());
        QCOMPARE(question, QString("Leave this game? The current game will be discarded."));
        QVERIFY(w.game().started());
        // "No" must leave the game as it was, with the move and its reply still on the board.
        QCOMPARE(w.board().moves().size(), size_t(2));
        answer_next_box("Yes");
        click(w.page->leave_button());
        QVERIFY(!w.game().started());
        QVERIFY(w.setup().isVisible());
        QVERIFY(w.board().moves().empty());
        QCOMPARE(w.page->move_list()->plies(), 0);
    }

    // Hiding the page pauses the game's time and showing it again resumes it, with nothing lost on
    // either side.
    void switching_modules_stops_both_clocks() {
        Window w;
        choose_time(w, "bullet_1_0");
        click(w.setup().start_button());
        drag(w.board(), "e2", "e4");
        QVERIFY(wait_for_player(w));
        w.stack->setCurrentWidget(w.other);
        // Read as numbers of seconds, since the label may round away a small loss. The value is
        // optional and dereferenced unchecked, so this needs a game with a time control.
        const double white = (*w.game().session().clock_remaining())[chess::WHITE];
        const double black = (*w.game().session().clock_remaining())[chess::BLACK];
        const QString white_text = w.page->clock_label(chess::WHITE)->text();
        // Longer than a second, so a clock that went on running would also change the text in
        // whole seconds.
        QTest::qWait(1200);
        QCOMPARE((*w.game().session().clock_remaining())[chess::WHITE], white);
        QCOMPARE((*w.game().session().clock_remaining())[chess::BLACK], black);
        w.stack->setCurrentWidget(w.page);
        QVERIFY(w.game().clock_running());
        QCOMPARE(w.page->clock_label(chess::WHITE)->text(), white_text);
    }

    void send_to_analysis_emits_the_pgn() {
        Window w;
        QSignalSpy sent(w.page, &PlayPage::analysis_requested);
        click(w.setup().start_button());
        QVERIFY(!w.page->send_button()->isEnabled());
        drag(w.board(), "g1", "f3");
        QVERIFY(wait_for_player(w));
        click(w.page->send_button());
        QCOMPARE(sent.count(), 1);
        const QString pgn = sent.at(0).at(0).toString();
        QVERIFY(pgn.startsWith("[Event \"?\"]"));
        // The trailing space shows that something follows White's move in the text. Sending leaves
        // the game in progress, which the last check confirms.
        QVERIFY(pgn.contains("1. Nf3 "));
        QVERIFY(w.game().started());
    }

    void level_slider_snaps_data() {
        QTest::addColumn<int>("dragged");
        QTest::addColumn<int>("shown");
        // 1525 and 1575 lie halfway between multiples of 50. The first is expected to go down to
        // 1500 (30 x 50), the second up to 1600 (32 x 50). The third row holds a value that must
        // not move.
        QTest::newRow("1525") << 1525 << 1500;
        QTest::newRow("1575") << 1575 << 1600;
        QTest::newRow("3000") << 3000 << 3000;
    }

    void level_slider_snaps() {
        QFETCH(int, dragged);
        QFETCH(int, shown);
        Window w;
        QSlider* slider = w.setup().level_slider();
        // Pressing, moving and releasing the slider in code sends the signals of a mouse drag. A
        // plain setValue would skip the press and release.
        slider->setSliderDown(true);
        slider->setSliderPosition(dragged);
        slider->setSliderDown(false);
        QCOMPARE(slider->value(), shown);
        QCOMPARE(w.setup().rating_label()->text(), QString::number(shown));
        QCOMPARE(w.game().level_rating(), shown);
        // The keyboard moves in steps of 50.
        slider->setFocus();
        // The key starts from the snapped value: after 1525 was dragged and became 1500, one step
        // left must show 1450.
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(w.setup().rating_label()->text(), QString::number(shown - 50));
    }

    void picking_najdorf_starts_from_its_last_position() {
        Window w;
        // The picker is modal and opens within the click below, so its input is queued first. The
        // filter text is typed and Return accepts the match.
        QTimer::singleShot(0, [] {
            auto* picker = qobject_cast<OpeningPicker*>(QApplication::activeModalWidget());
            QVERIFY(picker);
            QTest::keyClicks(picker->search_field(), "najdorf");
            QTest::keyClick(picker->search_field(), Qt::Key_Return);
        });
        click(w.setup().modes()->button(1));
        QCOMPARE(w.setup().modes()->checked(), 1);
        QVERIFY(w.setup().opening_card()->isVisible());
        QCOMPARE(w.setup().opening_name()->text(), QString("Sicilian Defense: Najdorf"));
        QVERIFY(w.setup().opening_meta()->text().startsWith("1. e4 c5 2. Nf3"));
        const play::Opening najdorf =
            w.game().openings()[w.game().opening_index_by_name("Sicilian Defense: Najdorf")];
        // The opening is already on the board and in the move list while the setup card is
        // showing, before any game has started.
        QCOMPARE(w.board().moves(), najdorf.moves);
        QCOMPARE(w.page->move_list()->plies(), int(najdorf.moves.size()));
        click(w.setup().start_button());
        // The session remembers how many plies belong to the opening. Undo stays disabled at that
        // point, so the player cannot take back moves of the chosen line.
        QCOMPARE(w.game().session().opening_ply(), int(najdorf.moves.size()));
        QCOMPARE(w.board().moves(), najdorf.moves);
        QVERIFY(w.page->summary_label()->text().endsWith("Sicilian Defense: Najdorf"));
        QVERIFY(!w.page->undo_button()->isEnabled());
    }

    void cancelling_the_picker_keeps_the_standard_start() {
        Window w;
        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
        click(w.setup().modes()->button(1));
        // The click on the opening mode has to be reversed when nothing is picked, or the selector
        // would disagree with the controller's start mode.
        QCOMPARE(w.setup().modes()->checked(), 0);
        QCOMPARE(w.game().start_mode(), QString("standard"));
        QVERIFY(!w.setup().opening_card()->isVisible());
        QCOMPARE(w.setup().opening_name()->text(), QString("No opening selected"));
    }

    void endgame_mode_shows_its_list() {
        Window w;
        click(w.setup().modes()->button(2));
        QVERIFY(w.setup().endgame_combo()->isVisible());
        QCOMPARE(w.setup().endgame_combo()->count(), 8);
        QCOMPARE(w.setup().endgame_combo()->currentText(), QString("Queen vs king"));
        QCOMPARE(w.board().current_fen(), w.game().endgames()[0].fen);
        // Index 7 is the last of the eight entries. Selecting it must replace the position shown
        // on the board.
        w.setup().endgame_combo()->setCurrentIndex(7);
        QCOMPARE(w.board().current_fen(), w.game().endgames()[7].fen);
        // Translating refills the texts of the list. The selected entry must keep its index, or a
        // change of language would silently change the position.
        w.page->retranslate("zh-CN");
        QCOMPARE(w.setup().endgame_combo()->currentText(), QString("后对兵升变"));
        QCOMPARE(w.game().endgame_index(), 7);
    }

    // The script lets the first reply through and makes the second one fail, so the game is well
    // under way when the engine dies.
    void engine_failure_warns_and_undo_recovers() {
        // Chosen before the start: the reply's engine starts while the player thinks.
        EnginePath path(once_engine(dir_));
        Window w;
        choose_time(w, "bullet_1_0");
        click(w.setup().start_button());
        drag(w.board(), "e2", "e4");
        QVERIFY(wait_for_player(w));
        drag(w.board(), "d2", "d4");
        // The box must not block: this wait has to return while the box is still open, so that the
        // test can read it and press its button.
        QTRY_VERIFY_WITH_TIMEOUT(w.page->engine_error_box(), ENGINE_WAIT_MS);
        QVERIFY(w.page->engine_error_box()->text().startsWith("Engine error: "));
        QCOMPARE(w.page->engine_error_box()->windowTitle(), QString("Tarnwick"));
        QVERIFY(w.page->status_label()->text().startsWith("Engine error: "));
        w.page->engine_error_box()->buttons().first()->click();
        // The failed worker must be gone before the undo, so that its leftovers cannot interfere
        // with the position that is restored.
        QTRY_VERIFY(!w.game().findChild<EngineMoveWorker*>());
        QVERIFY(!w.game().clock_running());
        // After the failure the clock stands and d2-d4 has no answer. Undo takes the game back to
        // the player's turn and sets the clock going again.
        click(w.page->undo_button());
        QCOMPARE(w.page->status_label()->text(), QString("Your turn"));
        QVERIFY(w.game().clock_running());
    }

    void closing_the_window_during_an_engine_move() {
        EnginePath path(slow_engine(dir_));
        // Becomes null when the worker is deleted, so it can be tested safely after the window and
        // its controller no longer exist.
        QPointer<EngineMoveWorker> worker;
        {
            Window w;
            // Playing Black makes the engine think right after the start, which gives a running
            // worker without a move by the player.
            click(w.setup().side()->button(1));
            click(w.setup().start_button());
            worker = w.game().findChild<EngineMoveWorker*>();
            QVERIFY(worker && worker->isRunning());
            // Comes before the window is destroyed, in the order of a real close: the running
            // search is ended first, then its owner goes.
            w.page->shutdown();
        }
        // The search ended within the wait and went with its owner.
        QVERIFY(worker.isNull());
    }

    void chinese_texts_and_accessible_names() {
        Window w(PlayCatalogue::shipped(), "zh-CN");
        // Every control the player can reach, before and during a game, has a name.
        const auto check_names = [&w] {
            for (QWidget* control : w.window.findChildren<QWidget*>()) {
                const bool is_control =
                    qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                    qobject_cast<QSlider*>(control) || qobject_cast<QLineEdit*>(control);
                // Visibility is judged relative to the window, so controls on hidden cards or the
                // other page of the stack are left out. They are covered when the check runs again
                // in another state.
                if (is_control && control->isVisibleTo(&w.window)) {
                    QVERIFY2(!control->accessibleName().isEmpty(),
                             qPrintable(control->metaObject()->className() + QString(" ") +
                                        control->objectName()));
                }
            }
        };
        QCOMPARE(w.setup().start_button()->text(), QString("开始对局"));
        QCOMPARE(w.setup().time_combo()->itemText(0), QString("不限时"));
        QCOMPARE(w.setup().opening_name()->text(), QString("未选择开局"));
        // Chosen before the first check so that the endgame list is visible and has its name
        // checked too.
        click(w.setup().modes()->button(2));
        check_names();
        click(w.setup().start_button());
        QCOMPARE(w.page->summary_label()->text(), QString("白方 · 不限时 · 中等 · 单后杀王"));
        QCOMPARE(w.page->status_label()->text(), QString("轮到你走棋"));
        check_names();
        // A change of language in the middle of a game must rewrite the status, the buttons and
        // every part of the summary, including the endgame's name.
        w.page->retranslate("en-US");
        QCOMPARE(w.page->status_label()->text(), QString("Your turn"));
        QCOMPARE(w.page->undo_button()->text(), QString("Undo"));
        QCOMPARE(w.page->summary_label()->text(),
                 QString("White · Unlimited · Medium · Queen vs king"));
    }

    // A finished game shows New game beside Send to analysis and Leave game: at the
    // window's default width none of them is cut short, in either language.
    void the_finished_game_buttons_fit() {
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                Window w(PlayCatalogue::shipped(), language);
                w.page->set_theme(theme);
                click(w.setup().start_button());
                // Played through the controller instead of by dragging: this test is about the
                // layout, and the board's input has no part in it.
                QVERIFY(w.game().play_player_move(
                    *chess::parse_uci(w.game().session().board(), "e2e4")));
                QVERIFY(wait_for_player(w));
                w.game().resign();
                QTest::qWait(50);
                QWidget* panel = w.page->panel();
                for (QPushButton* button :
                     {w.page->new_game_button(), w.page->send_button(), w.page->leave_button()}) {
                    QVERIFY(button->isVisible());
                    // A button narrower than its size hint has to cut its text. The rectangle
                    // below is mapped into the panel's coordinates to catch a button that is wide
                    // enough but sticks out of the panel.
                    QVERIFY2(button->width() >= button->sizeHint().width(),
                             qPrintable(button->text()));
                    const QRect inside(button->mapTo(panel, QPoint(0, 0)), button->size());
                    QVERIFY2(panel->rect().contains(inside), qPrintable(button->text()));
                }
                save_screenshot(&w.window, "play_over_" + theme + "_" + language);
            }
        }
        // The theme belongs to the application and outlives this window, so later tests would
        // otherwise run in the dark one.
        apply_theme(*qApp, "light");
    }

    // A game long enough to scroll the move list: when it ends, its last move is in sight.
    void the_last_move_of_a_finished_game_stays_in_sight() {
        Window w(PlayCatalogue::shipped(), "en-US");
        w.game().set_level_rating(100);
        click(w.setup().start_button());
        // Each round adds the player's move after the engine's reply. Round 20 leaves 39 plies, so
        // one more round runs and leaves 41, and the wait after the loop brings the reply as ply
        // 42, which makes 21 rows.
        while (w.game().session().moves().size() < 40 && !w.game().session().game_over()) {
            QVERIFY(wait_for_player(w));
            // The wait also succeeds when the engine has just ended the game. There may then be no
            // legal move, and moves[0] must not be read from an empty list.
            if (w.game().session().game_over()) {
                break;
            }
            const chess::MoveList moves = w.game().session().board().legal_moves();
            QVERIFY(w.game().play_player_move(moves[0]));
        }
        QVERIFY(wait_for_player(w) || w.game().session().game_over());
        if (!w.game().session().game_over()) {
            w.game().resign();
        }
        QTest::qWait(100);
        MoveListWidget* list = w.page->move_list();
        const int last = int(w.game().session().moves().size());
        // Plies count from 1 here, so the number of moves is also the number of the last ply. The
        // result holds its row and column in the table.
        const auto cell = list->cell_of_ply(last);
        QVERIFY(cell.has_value());
        QTableWidget* table = list->table();
        QVERIFY(table->verticalScrollBar()->maximum() > 0); // the list did have to scroll
        const QRect shown = table->visualRect(table->model()->index(cell->first, cell->second));
        QVERIFY2(table->viewport()->rect().contains(shown), qPrintable(QString::number(last)));
    }

    // Saves the page and the picker in each theme and language. The checks along the way make sure
    // that the pictures show the intended state.
    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                const QString suffix = "_" + theme + "_" + language;
                {
                    Window w(PlayCatalogue::shipped(), language);
                    w.page->set_theme(theme);
                    choose_time(w, "blitz_5_3");
                    w.game().choose_opening(
                        w.game().opening_index_by_name("Sicilian Defense: Najdorf"));
                    save_screenshot(&w.window, "play_setup" + suffix);

                    click(w.setup().start_button());
                    // White's bishop goes to e2 and then White castles, written in UCI as the
                    // king's own move from e1 to g1.
                    for (const char* move : {"f1e2", "e1g1"}) {
                        QVERIFY(wait_for_player(w));
                        const auto parsed = chess::parse_uci(w.game().session().board(), move);
                        // The engine's reply is not fixed, so a planned move may turn out to be
                        // illegal. The loop then stops and the picture shows the game as it
                        // stands.
                        if (!parsed || !w.game().play_player_move(*parsed)) {
                            break;
                        }
                    }
                    QVERIFY(wait_for_player(w));
                    QTest::qWait(300);
                    save_screenshot(&w.window, "play_game" + suffix);
                }
                {
                    OpeningPicker picker(PlayCatalogue::shipped().openings, language, "cburnett",
                                         "blue", std::nullopt);
                    picker.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&picker));
                    // Opening names are translated, so the search text has to be in the picker's
                    // language to find anything.
                    picker.search_field()->setText(language == "en-US" ? "sicilian" : "西西里");
                    save_screenshot(&picker, "opening_picker" + suffix);
                }
                {
                    // Reopened on a line far down the list: it and its headings are in view,
                    // and every row has its full height from the first open on.
                    const QList<play::Opening> lines = PlayCatalogue::shipped().openings;
                    OpeningPicker picker(lines, language, "cburnett", "blue", lines.back().name);
                    picker.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&picker));
                    QTest::qWait(50);
                    QTreeWidget* tree = picker.tree();
                    QTreeWidgetItem* leaf = tree->currentItem();
                    QVERIFY(leaf && leaf->parent());
                    const QRect viewport = tree->viewport()->rect();
                    // Climbs from the selected line through its headings up to the top level. Each
                    // of them must lie wholly inside the viewport.
                    for (QTreeWidgetItem* item = leaf; item; item = item->parent()) {
                        QVERIFY2(viewport.contains(tree->visualItemRect(item)),
                                 qPrintable(item->text(0)));
                    }
                    const int row = tree->visualItemRect(leaf).height();
                    // The row must leave at least 12 pixels beyond the height of the text.
                    QVERIFY2(row >= tree->fontMetrics().height() + 12,
                             qPrintable(QString::number(row)));
                    save_screenshot(&picker, "opening_picker_selected" + suffix);
                }
            }
        }
        apply_theme(*qApp, "light");
    }
};

// Creates a QApplication, which widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestPlayPage)
#include "test_play_page.moc"
