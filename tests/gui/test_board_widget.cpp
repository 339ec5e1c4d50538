/*
 * Drives a BoardWidget as a player or a caller would and checks what it then shows, plays, sounds
 * and announces. Tests build their own board, put a line on it with load_pgn, set_moves or
 * set_start_fen, move the index through that line, and read the state back. Signals are checked
 * for kind and order through SignalLog, or counted with QSignalSpy where only one matters. Arrows
 * and the evaluation bar are checked by colour, on pixels grabbed from the canvas. Tests that use
 * the mouse or grabbed pixels first show the board through make_analysis_board, which also
 * connects the handler that plays requested moves.
 */
#include "board_helpers.h"
#include "chess/san.h"
#include "gui/board/board_canvas.h"
#include "gui/board/board_palette.h"
#include "gui/board/board_widget.h"
#include "gui/board/eval_controls.h"
#include "gui/look/sound_recorder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::gui;
using namespace tarnwick::test;

namespace {

// Every signal of the board, in the order it fired.
struct SignalLog {
    // One line of text per signal, so a whole sequence compares with a single QCOMPARE.
    QStringList entries;
    // Leaves the log unattached, so that make_analysis_board can connect it before its own
    // handler.
    SignalLog() = default;
    explicit SignalLog(BoardWidget& board) { listen(board); }
    // The connected lambdas hold this, so a copy would stay empty while the signals went on
    // filling the first object.
    SignalLog(const SignalLog&) = delete;
    SignalLog& operator=(const SignalLog&) = delete;

    // The connections have no receiver object, so they last until the board is destroyed; the
    // board must not emit once the log is gone. Squares are written by name, so a request from g1
    // to f3 becomes "move_requested g1f3".
    void listen(BoardWidget& board) {
        QObject::connect(&board, &BoardWidget::move_requested, [this](int from, int to) {
            entries << QString("move_requested %1%2")
                           .arg(QString::fromStdString(chess::square_name(from)),
                                QString::fromStdString(chess::square_name(to)));
        });
        QObject::connect(&board, &BoardWidget::index_changed,
                         [this](int index) { entries << QString("index_changed %1").arg(index); });
        // The flag tells a replaced or shortened line (true) from one that only grew at its end
        // (false).
        QObject::connect(&board, &BoardWidget::line_changed, [this](bool replaced) {
            entries << QString("line_changed %1").arg(replaced ? "true" : "false");
        });
        // The position text is left out, as the log is about order;
        // position_changes_are_announced_once checks the argument itself.
        QObject::connect(&board, &BoardWidget::position_changed,
                         [this](const QString&) { entries << "position_changed"; });
    }
};

// Looks a button up by its accessible name, which depends on the language, so the board must have
// been given "en-US" before the English names used here can match. Callers use the result without
// a null check.
QPushButton* button_named(BoardWidget& board, const QString& name) {
    for (QPushButton* button : board.findChildren<QPushButton*>()) {
        if (button->accessibleName() == name) {
            return button;
        }
    }
    return nullptr;
}

// The analysis board: free, interactive, and it plays what the player asks for (after
// `log`, if given, has heard the request).
void make_analysis_board(BoardWidget& board, SignalLog* log = nullptr) {
    board.retranslate("en-US");
    board.resize(520, 620);
    board.set_interactive(true);
    // Must come before the connection below. Qt calls slots in the order they were connected, and
    // play_move emits its own signals while move_requested is still being delivered; connected
    // later, the log would hear the request after its consequences.
    if (log) {
        log->listen(board);
    }
    QObject::connect(&board, &BoardWidget::move_requested, &board,
                     [&board](int from, int to) { board.play_move(from, to); });
    board.show();
    // QVERIFY returns only from the function it stands in, so on failure the calling test is
    // marked failed but still runs on.
    QVERIFY(QTest::qWaitForWindowExposed(&board));
}

// Renders the canvas afresh on each call, so a change shows without waiting for a repaint. The
// point is in canvas coordinates, the same as those of board_geometry().
QColor pixel(BoardWidget& board, QPointF point) {
    return board.canvas()->grab().toImage().pixelColor(point.toPoint());
}

} // namespace

// Qt Test runs each private slot as a test. Where a slot has a partner ending in _data, it runs
// once per row of that table and reads the row with QFETCH, so each row starts with a new board.
class TestBoardWidget : public QObject {
    Q_OBJECT
private slots:
    void loading_a_game_shows_its_start() {
        BoardWidget board;
        board.retranslate("en-US");
        QSignalSpy positions(&board, &BoardWidget::position_changed);
        const auto loaded = board.load_pgn(IMMORTAL_GAME);
        QVERIFY(loaded.ok);
        // 45 counts half-moves: 22 full moves make 44, and White's mating 23rd is the last.
        QCOMPARE(int(board.moves().size()), 45);
        // Loading leaves the index before the first move, not at the end of the game.
        QCOMPARE(board.index(), 0);
        QCOMPARE(board.current_fen(), QString::fromLatin1(chess::STARTING_FEN.data()));
        // The load announces its position once, although the game opens from the ordinary starting
        // position.
        QCOMPARE(positions.count(), 1);
        QVERIFY(!button_named(board, "First move")->isEnabled());
        QVERIFY(!button_named(board, "Previous move")->isEnabled());
        QVERIFY(button_named(board, "Next move")->isEnabled());
        QVERIFY(button_named(board, "Last move")->isEnabled());
        // Before the first move there is no step to count, so the text is empty rather than "Step
        // 0 / 45".
        QCOMPARE(board.step_text(), QString());
        board.next();
        QCOMPARE(board.step_text(), QString("Step 1 / 45"));
        // Index 45 is the mate, where there is nothing further to go to.
        board.last();
        QVERIFY(board.board().is_checkmate());
        QVERIFY(!button_named(board, "Last move")->isEnabled());
    }

    void bad_text_keeps_the_line_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << ""
                                 << "Invalid PGN format";
        // Tags and a result parse, but a game without moves has its own message.
        QTest::newRow("tags without moves") << "[Event \"x\"]\n\n*\n"
                                            << "No moves in PGN";
        // The king on e1 cannot reach e3, two ranks away, in one move. The legal first move does
        // not save the load: the text is refused as a whole, and the message gives the full-move
        // number and the move as written.
        QTest::newRow("illegal move") << "1. e4 e5 2. Ke3 *\n"
                                      << "Invalid PGN format (move 2: Ke3 is not legal)";
        QTest::newRow("plain text") << "hello world"
                                    << "Invalid PGN format (move 1: hello is not a move)";
    }

    void bad_text_keeps_the_line() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        BoardWidget board;
        board.retranslate("en-US");
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        // An index other than 0 or 45 shows that a failed load leaves the place in the line alone
        // too; a reset to either end would be noticed.
        board.go_to(7);
        QSignalSpy positions(&board, &BoardWidget::position_changed);
        const auto loaded = board.load_pgn(text);
        QVERIFY(!loaded.ok);
        // Only the beginning is compared, so the message may go on after the text in the row.
        QVERIFY2(loaded.error.startsWith(error), qPrintable(loaded.error));
        QCOMPARE(int(board.moves().size()), 45);
        QCOMPARE(board.index(), 7);
        // Nothing changed on the board, so nothing may be announced to listeners.
        QCOMPARE(positions.count(), 0);
    }

    void a_set_up_game_starts_from_its_fen() {
        BoardWidget board;
        const QString fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
        QVERIFY(board.load_pgn("[SetUp \"1\"]\n[FEN \"" + fen + "\"]\n\n1. e4 Kd7 *\n").ok);
        QCOMPARE(board.start_fen(), std::optional<QString>(fen));
        QCOMPARE(board.current_fen(), fen);
        // The written game must carry its start position, or the moves could not be replayed from
        // the ordinary one.
        QVERIFY(board.line_pgn().contains("[FEN \"" + fen + "\"]"));
        QVERIFY(board.line_pgn().contains("1. e4 Kd7 *"));
        // Clearing forgets the custom start as well as the moves, so the next line is written
        // without a FEN tag.
        board.clear();
        QVERIFY(!board.line_pgn().contains("FEN"));
    }

    void a_gesture_plays_a_legal_move_data() {
        QTest::addColumn<bool>("by_drag");
        QTest::newRow("drag") << true;
        QTest::newRow("click, click") << false;
    }

    void a_gesture_plays_a_legal_move() {
        QFETCH(bool, by_drag);
        BoardWidget board;
        SignalLog log;
        make_analysis_board(board, &log);
        if (by_drag) {
            drag(board, "g1", "f3");
        } else {
            // The first click only selects; the request goes out with the second click, on a
            // target.
            click(board, "g1");
            QCOMPARE(board.selected_square(), std::optional(square("g1")));
            QVERIFY(board.targets().contains(square("f3")));
            QVERIFY(board.targets().contains(square("h3")));
            click(board, "f3");
        }
        // Both gestures must end in the same line and the same signals.
        QCOMPARE(uci_texts(board.moves()), QStringList{"g1f3"});
        // The request comes first and the rest follows from the play_move it triggers. The flag is
        // false because the move was added at the end of an empty line.
        QCOMPARE(log.entries, (QStringList{"move_requested g1f3", "position_changed",
                                           "line_changed false", "index_changed 1"}));
        QCOMPARE(board.selected_square(), std::nullopt);
        QVERIFY(!board.canvas()->is_dragging());
    }

    void a_failed_drop_changes_nothing_data() {
        QTest::addColumn<QString>("drop");     // square name, or "off" the board
        QTest::addColumn<QString>("selected"); // what is selected afterwards
        QTest::addColumn<bool>("flies_back");
        // The last two columns say what stays selected and whether the piece is animated back to
        // e2. A drop that does nothing keeps the dragged pawn selected.
        QTest::newRow("empty square it cannot reach") << "e5"
                                                      << "e2" << true;
        QTest::newRow("its own square") << "e2"
                                        << "e2" << true;
        QTest::newRow("off the board") << "off"
                                       << "e2" << true;
        QTest::newRow("a black piece it cannot take") << "e7"
                                                      << "e2" << true;
        // Dropping on another piece of the side to move is taken as picking that piece: the
        // selection goes to d2 and no return animation runs.
        QTest::newRow("another white piece selects it") << "d2"
                                                        << "d2" << false;
    }

    void a_failed_drop_changes_nothing() {
        QFETCH(QString, drop);
        QFETCH(QString, selected);
        QFETCH(bool, flies_back);
        BoardWidget board;
        make_analysis_board(board);
        // Attached after the playing handler, which does not matter here because the list is
        // expected to stay empty.
        SignalLog log(board);
        const QString fen = board.current_fen();
        // The point (2, 2) stands for a place near the canvas corner that is outside the squares.
        const QPoint to =
            drop == "off" ? QPoint(2, 2) : square_point(board, drop.toLatin1().constData());
        // Out over e4 and on to the drop point, so that even a drop on e2 is a drag.
        QTest::mousePress(board.canvas(), Qt::LeftButton, {}, square_point(board, "e2"));
        QTest::mouseMove(board.canvas(), square_point(board, "e4"));
        QVERIFY(board.canvas()->is_dragging());
        QTest::mouseMove(board.canvas(), to);
        QTest::mouseRelease(board.canvas(), Qt::LeftButton, {}, to);
        QVERIFY(board.moves().empty());
        QCOMPARE(board.current_fen(), fen);
        // Not even move_requested fires, so the board itself sorts out impossible drops before
        // asking anyone to play them.
        QCOMPARE(log.entries, QStringList());
        QCOMPARE(board.selected_square(), std::optional(square(selected.toLatin1().constData())));
        QCOMPARE(bool(board.drag_return()), flies_back);
        if (flies_back) {
            // The return flight starts at the drop point and ends on the square the piece came
            // from.
            QCOMPARE(board.drag_return()->origin, square("e2"));
            QCOMPARE(board.drag_return()->from_pos, QPointF(to));
            QVERIFY(board.is_animating());
            // The animation must end by itself; the check is repeated for up to a second instead
            // of sleeping a fixed time.
            QTRY_VERIFY_WITH_TIMEOUT(!board.is_animating(), 1000);
        }
    }

    void a_short_wobble_is_a_click() {
        BoardWidget board;
        make_analysis_board(board);
        const QPoint e2 = square_point(board, "e2");
        // Five pixels is still a click: the piece stays selected, nothing is dragged.
        QTest::mousePress(board.canvas(), Qt::LeftButton, {}, e2);
        // The offset (3, 4) is 5 pixels long, since 9 + 16 = 25. The distance is measured in a
        // straight line: summed by axis this would be 7 and count for more than the 6 pixels that
        // start a drag below.
        QTest::mouseMove(board.canvas(), e2 + QPoint(3, 4));
        QVERIFY(!board.canvas()->is_dragging());
        QTest::mouseRelease(board.canvas(), Qt::LeftButton, {}, e2 + QPoint(3, 4));
        QCOMPARE(board.selected_square(), std::optional(square("e2")));
        // A sixth pixel starts a drag.
        QTest::mousePress(board.canvas(), Qt::LeftButton, {}, e2);
        QTest::mouseMove(board.canvas(), e2 + QPoint(6, 0));
        QVERIFY(board.canvas()->is_dragging());
        // The cursor is set on the canvas, which receives the mouse events, not on the board
        // around it.
        QCOMPARE(board.canvas()->cursor().shape(), Qt::ClosedHandCursor);
        QTest::mouseRelease(board.canvas(), Qt::LeftButton, {}, e2 + QPoint(6, 0));
        QVERIFY(!board.canvas()->is_dragging());
    }

    void clicks_deselect() {
        BoardWidget board;
        make_analysis_board(board);
        click(board, "e2");
        // A second click on the selected square takes the selection back.
        click(board, "e2");
        QCOMPARE(board.selected_square(), std::nullopt);
        click(board, "e2");
        // The right button deselects wherever it is pressed; a5 has nothing to do with the pawn on
        // e2.
        click(board, "a5", Qt::RightButton);
        QCOMPARE(board.selected_square(), std::nullopt);
        // A click on a square that offers nothing forgets the selection too.
        click(board, "e2");
        // The pawn on e2 can reach e3 and e4 but not e6, and e6 is empty, so there is neither a
        // move to ask for nor a piece to select instead.
        click(board, "e6");
        QCOMPARE(board.selected_square(), std::nullopt);
        QVERIFY(board.moves().empty());
    }

    void targets_of_a_piece() {
        BoardWidget board;
        // White may castle on both sides, and Black's pawn has just gone to d5, which makes d6 an
        // en passant square for the pawn on e5.
        board.set_start_fen("4k3/8/8/3pP3/8/8/8/R3K2R w KQ d6 0 1");
        board.set_interactive(true);
        QVERIFY(board.select_square(square("e1")));
        // Castling targets lie two files away.
        QVERIFY(board.targets().contains(square("g1")));
        QVERIFY(board.targets().contains(square("c1")));
        // Selecting another piece replaces the earlier selection and its targets.
        QVERIFY(board.select_square(square("e5")));
        // The whole set is compared: e6 is the plain push and d6 the en passant capture, although
        // d6 itself is empty.
        QCOMPARE(board.targets(), (QSet<int>{square("e6"), square("d6")}));
    }

    void playing_into_the_line_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("length");
        // The trailing underscore keeps the name clear of Qt's signals keyword, which is a macro.
        QTest::addColumn<QStringList>("signals_");
        // The line's own eleventh move only steps forward.
        QTest::newRow("the next move")
            << 10 << "g1f3" << 45 << QStringList{"position_changed", "index_changed 11"};
        // The ten moves before the index are kept, the other 35 are dropped and the new one is
        // added: 10 + 1 = 11. Losing moves makes the flag true.
        QTest::newRow("another move")
            << 10 << "b1c3" << 11
            << QStringList{"position_changed", "line_changed true", "index_changed 11"};
        // With nothing kept, the new move is the whole line.
        QTest::newRow("at the start")
            << 0 << "d2d4" << 1
            << QStringList{"position_changed", "line_changed true", "index_changed 1"};
        QTest::newRow("at the end") << 45 << "" << 45 << QStringList{};
    }

    void playing_into_the_line() {
        QFETCH(int, index);
        QFETCH(QString, move);
        QFETCH(int, length);
        QFETCH(QStringList, signals_);
        BoardWidget board;
        board.set_interactive(true);
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        board.go_to(index);
        // Attached only now, so that loading and stepping to the index do not appear in the
        // expected list.
        SignalLog log(board);
        if (move.isEmpty()) {
            // Mate: nothing can move, and the line stays.
            QVERIFY(!board.can_pick(square("d8")));
            QVERIFY(!board.play_move(square("d8"), square("e8")));
        } else {
            // The result is dereferenced unchecked, so a row that gives a move must give valid UCI
            // text.
            const auto parsed = *chess::Move::parse_uci(move.toStdString());
            QVERIFY(board.play_move(parsed.from, parsed.to));
            // Whether the move was already there or replaced the rest, the board ends one step
            // further on.
            QCOMPARE(board.index(), index + 1);
        }
        QCOMPARE(int(board.moves().size()), length);
        QCOMPARE(log.entries, signals_);
    }

    void a_new_move_at_the_end_extends_the_line() {
        BoardWidget board;
        board.set_interactive(true);
        board.set_moves(uci_moves({"e2e4", "e7e5"}));
        SignalLog log(board);
        QVERIFY(board.play_move(square("g1"), square("f3")));
        // Nothing was lost from the line, so the flag is false, unlike a move played in the
        // middle.
        QCOMPARE(log.entries,
                 (QStringList{"position_changed", "line_changed false", "index_changed 3"}));
        // Black is to move after g1f3, so White's pawn on e4 is refused; a3 in the next call is
        // empty. Neither attempt may alter the three moves.
        QVERIFY(!board.play_move(square("e4"), square("e6")));
        QVERIFY(!board.play_move(square("a3"), square("a4")));
        QCOMPARE(int(board.moves().size()), 3);
    }

    void take_back() {
        BoardWidget board;
        board.set_interactive(true);
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        board.go_to(5);
        SignalLog log(board);
        // Takes away the last move of the line, not the one shown: from index 5 the line shrinks
        // from 45 to 44 while the board stays where it is. The shown position is the same, so
        // there is no position_changed, but index_changed still fires.
        board.undo();
        QCOMPARE(int(board.moves().size()), 44);
        QCOMPARE(board.index(), 5);
        QCOMPARE(log.entries, (QStringList{"line_changed true", "index_changed 5"}));
        QVERIFY(!board.is_animating());

        // From the end the removed move slides back.
        board.last();
        log.entries.clear();
        board.undo();
        QCOMPARE(board.index(), 43);
        QCOMPARE(log.entries,
                 (QStringList{"position_changed", "line_changed true", "index_changed 43"}));
        QVERIFY(board.animation());
        QVERIFY(board.animation()->fade_in);

        // Only an interactive board takes moves back.
        board.set_interactive(false);
        board.undo();
        // Still 43: on a board that is not interactive the call does nothing.
        QCOMPARE(int(board.moves().size()), 43);
    }

    void steps_animate_and_jumps_do_not() {
        BoardWidget board;
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        // Going from 0 to 2 skips a move, so there is no single piece movement to show.
        board.go_to(2);
        QVERIFY(!board.animation());
        board.go_to(3);
        QVERIFY(board.animation());
        // The third half-move is White's second move, the pawn to f4; an animation forward ends on
        // the square moved to.
        QCOMPARE(board.animation()->to, square("f4"));
        QTRY_VERIFY_WITH_TIMEOUT(!board.is_animating(), 1000);
        board.go_to(10);
        QVERIFY(!board.animation());
        // From 10 to 9 is a single step that would animate, but the caller's option switches it
        // off.
        board.go_to(9, {.animate = false});
        QVERIFY(!board.animation());
        // Going from 9 to 8 takes back 5. Bxb5, a capture, so the captured piece has to come back
        // as well as the bishop slide away.
        board.prev();
        QVERIFY(board.animation());
        QVERIFY(board.animation()->fade_in);
        // Any refresh cuts an animation short.
        board.flip();
        QVERIFY(!board.is_animating());
        // Ignored: an empty line, or the same index.
        SignalLog log(board);
        // The board is already at 8, so the call must not emit anything, not even index_changed.
        board.go_to(8);
        QCOMPARE(log.entries, QStringList());
        board.clear();
        board.go_to(3);
        QCOMPARE(board.index(), 0);
    }

    void single_steps_sound_and_jumps_do_not() {
        // Exists before the first sound can be made, so the list below is complete.
        SoundRecorder recorder;
        BoardWidget board;
        board.set_sound_enabled(true);
        board.set_interactive(true);
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        // Loading a whole game is silent.
        QCOMPARE(recorder.kinds(), QStringList());
        board.next();                     // 1. e4
        board.go_to(4);                   // a jump
        board.next();                     // 3. Bc4
        board.next();                     // 3... Qh4+
        board.go_to(8);                   // a jump
        board.next();                     // 5. Bxb5
        board.prev();                     // back over the capture
        board.go_to(9, {.sound = false}); // the analysis follows silently
        board.go_to(44);                  // a jump
        board.next();                     // 23. Be7#
        board.undo();                     // taken back from the end
        // Four steps forward give move, move, check and capture. Stepping back over 5. Bxb5 sounds
        // as a capture again, the silent return to 9 adds nothing, 23. Be7# gives checkmate, and
        // undoing that mate sounds as a plain move. The jumps leave no entry.
        QCOMPARE(recorder.kinds(),
                 (QStringList{"move", "move", "check", "capture", "capture", "checkmate", "move"}));

        recorder.clear();
        // Putting a different line on the board is silent, and the second call is silenced by its
        // option. The third adds e4d5 as an animated last move and gives the first capture; the
        // queen taking back on d5 gives the second.
        board.set_moves(uci_moves({"e2e4"}));
        board.set_moves(uci_moves({"e2e4", "d7d5"}), {.animate = true, .sound = false});
        board.set_moves(uci_moves({"e2e4", "d7d5", "e4d5"}), {.animate = true});
        QVERIFY(board.play_move(square("d8"), square("d5")));
        board.set_sound_enabled(false);
        // With sound switched off the undo still happens, but nothing is recorded.
        board.undo();
        QCOMPARE(recorder.kinds(), (QStringList{"capture", "capture"}));
    }

    void keys_step_and_flip_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("flipped");
        // Counted from index 10, where the test starts: Left and Right go one step, Home and Up go
        // to 0, End and Down to 45. F turns the board and must leave the index alone.
        QTest::newRow("Left") << int(Qt::Key_Left) << 9 << false;
        QTest::newRow("Right") << int(Qt::Key_Right) << 11 << false;
        QTest::newRow("Home") << int(Qt::Key_Home) << 0 << false;
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << false;
        QTest::newRow("End") << int(Qt::Key_End) << 45 << false;
        QTest::newRow("Down") << int(Qt::Key_Down) << 45 << false;
        QTest::newRow("F") << int(Qt::Key_F) << 10 << true;
    }

    void keys_step_and_flip() {
        QFETCH(int, key);
        QFETCH(int, index);
        QFETCH(bool, flipped);
        BoardWidget board;
        make_analysis_board(board);
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        board.go_to(10);
        board.canvas()->setFocus();
        // The canvas handles the keys, so they are sent there and not to the board.
        QTest::keyClick(board.canvas(), Qt::Key(key));
        QCOMPARE(board.index(), index);
        QCOMPARE(board.is_flipped(), flipped);
    }

    void escape_cancels_a_selection_or_a_drag() {
        BoardWidget board;
        make_analysis_board(board);
        click(board, "e2");
        QTest::keyClick(board.canvas(), Qt::Key_Escape);
        QCOMPARE(board.selected_square(), std::nullopt);

        const QPoint e2 = square_point(board, "e2");
        const QPoint e4 = square_point(board, "e4");
        QTest::mousePress(board.canvas(), Qt::LeftButton, {}, e2);
        // Twenty pixels is well past the distance that starts a drag, so the piece is in hand
        // before it reaches e4.
        QTest::mouseMove(board.canvas(), e2 + QPoint(0, -20));
        QTest::mouseMove(board.canvas(), e4);
        QVERIFY(board.canvas()->is_dragging());
        QTest::keyClick(board.canvas(), Qt::Key_Escape);
        QVERIFY(!board.canvas()->is_dragging());
        // A cancelled drag flies back just like a failed drop.
        QVERIFY(board.drag_return());
        // The button is still down when Escape is pressed. Letting go over e4, a legal target,
        // must not play the move after all.
        QTest::mouseRelease(board.canvas(), Qt::LeftButton, {}, e4);
        QVERIFY(board.moves().empty());
    }

    void who_may_pick_up_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("fixed"); // -1 free, else the colour
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("square");
        QTest::addColumn<bool>("can");
        const QString start = QString::fromLatin1(chess::STARTING_FEN.data());
        const QStringList two{"e2e4", "e7e5"};
        // The index 2 is the end of the two-move line, where White is to move again.
        QTest::newRow("white piece, white fixed")
            << start << two << 2 << 0 << false << "g1" << true;
        QTest::newRow("black piece, white fixed")
            << start << two << 2 << 0 << false << "g8" << false;
        // Black is to move here, so the fixed White player has nothing to pick up, and a black
        // piece is not theirs.
        QTest::newRow("white fixed, black to move")
            << start << two << 1 << 0 << false << "e7" << false;
        // It is White's turn at index 0, but a player with a fixed colour may move only from the
        // end of the line. The free board in the next row may pick the same pawn, since there a
        // move can replace the rest.
        QTest::newRow("browsing back, fixed") << start << two << 0 << 0 << false << "e2" << false;
        QTest::newRow("browsing back, free") << start << two << 0 << -1 << false << "e2" << true;
        QTest::newRow("free, side to move only")
            << start << two << 1 << -1 << false << "e2" << false;
        // The colour 1 is Black, and after e2e4 the end of the line is Black's turn.
        QTest::newRow("black fixed, black to move")
            << start << QStringList{"e2e4"} << 1 << 1 << false << "e7" << true;
        QTest::newRow("paused") << start << two << 2 << 0 << true << "g1" << false;
        QTest::newRow("empty square") << start << two << 2 << -1 << false << "e3" << false;
        // The rook on a8 gives check along the back rank and Black's own pawns block f7, g7 and
        // h7, so no move exists.
        QTest::newRow("checkmate") << "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1" << QStringList{} << 0
                                   << -1 << false << "g8" << false;
        // The king is not in check, but the queen on f7 covers g8, g7 and h7. Having no legal move
        // is enough to refuse the piece.
        QTest::newRow("stalemate") << "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1" << QStringList{} << 0 << -1
                                   << false << "h8" << false;
    }

    void who_may_pick_up() {
        QFETCH(QString, fen);
        QFETCH(QStringList, line);
        QFETCH(int, index);
        QFETCH(int, fixed);
        QFETCH(bool, paused);
        QFETCH(QString, square);
        QFETCH(bool, can);
        BoardWidget board;
        // The start position goes first, because it replaces the line and the moves are played
        // from it.
        board.set_start_fen(fen);
        board.set_moves(uci_moves(line), {.index = index});
        board.set_interactive(true, fixed < 0 ? std::nullopt : std::optional(chess::Color(fixed)));
        board.set_paused(paused);
        // The local QString called square hides the helper function of that name, hence the
        // qualified call.
        const chess::Square sq = test::square(square.toLatin1().constData());
        QCOMPARE(board.can_pick(sq), can);
        // Selecting must agree with can_pick in each row, so a refused piece cannot be selected by
        // calling directly.
        QCOMPARE(board.select_square(sq), can);
        // Switching interaction off overrides whatever the row allowed.
        board.set_interactive(false);
        QVERIFY(!board.can_pick(sq));
    }

    void a_fixed_colour_turns_the_board() {
        BoardWidget board;
        board.resize(400, 400);
        board.set_interactive(true, chess::BLACK);
        QVERIFY(board.is_flipped());
        board.set_interactive(true, chess::WHITE);
        QVERIFY(!board.is_flipped());
        // Removing the fixed colour leaves the board as White's fixing had turned it.
        board.set_interactive(true);
        QVERIFY(!board.is_flipped());
    }

    void flipped_board_keeps_whites_share_on_the_left_data() {
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<int>("cp");
        QTest::addColumn<bool>("white_ahead");
        // +300 fills 85% of the bar, -300 15%.
        QTest::newRow("white ahead") << false << 300 << true;
        QTest::newRow("white ahead, flipped") << true << 300 << true;
        QTest::newRow("black ahead") << false << -300 << false;
        QTest::newRow("black ahead, flipped") << true << -300 << false;
    }

    void flipped_board_keeps_whites_share_on_the_left() {
        QFETCH(bool, flipped);
        QFETCH(int, cp);
        QFETCH(bool, white_ahead);
        BoardWidget board;
        board.set_eval_available(true);
        make_analysis_board(board);
        if (flipped) {
            board.flip();
            // The top-left square of a turned board is h1.
            QCOMPARE(board.canvas()->board_geometry().square_at_cell(0, 0), square("h1"));
        }
        // The score is accepted because the position passed is the one shown. The braces give a
        // move, centipawns and a mate distance, which is absent here.
        QVERIFY(board.apply_live_eval(board.current_fen(), {{"e2e4", cp, std::nullopt}}, 18));
        // The bar glides to its new share, so the colours can be sampled only once it has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!board.canvas()->is_animating_eval(), 1000);
        const QRectF bar = board.canvas()->board_geometry().eval_bar;
        const CanvasPalette& colors = canvas_palette("light");
        // Turns a share of the bar's width into a point halfway up it; 0 is the left end.
        const auto at = [&](double share) {
            return pixel(board, QPointF(bar.left() + bar.width() * share, bar.center().y()));
        };
        // White's share starts at the left end whichever way the board is turned.
        QCOMPARE(at(0.05), colors.eval_light);
        QCOMPARE(at(0.95), colors.eval_dark);
        // For +300 White's share is 1 / (1 + 10^(-300/400)), about 0.85, and for -300 about 0.15.
        // The point 0.7 lies between them, so its colour tells who is ahead, while 0.05 and 0.95
        // keep theirs in both cases.
        QCOMPARE(at(0.7), white_ahead ? colors.eval_light : colors.eval_dark);
    }

    // Stockfish says "mate 0" of a mated position and other engines a draw score or
    // nothing; the board shows the result whatever came, and also when no engine was asked
    // (the analysis asks none about a finished game).
    void ended_games_show_their_result_data() {
        QTest::addColumn<QString>("pgn");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QList<LiveLine>>("lines");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("ratio");
        const QString scholar = "1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# 1-0";
        const QString fools = "1. f3 e5 2. g4 Qh4# 0-1";
        // After Qc7 the king on a8 is not in check, but a7, b7 and b8 are all covered, so the game
        // is drawn.
        const QString stalemate = "[SetUp \"1\"]\n[FEN \"k7/8/1K6/8/8/8/8/2Q5 w - - 0 1\"]\n\n"
                                  "1. Qc7 *";
        using Lines = QList<LiveLine>;
        // A mate distance of 0 does not say which side was mated; the text and the full bar must
        // come from the position.
        QTest::newRow("white mates, mate 0")
            << scholar << true << Lines{{"", std::nullopt, 0}} << "# 1-0" << 1.0;
        QTest::newRow("white mates, nothing") << scholar << true << Lines{} << "# 1-0" << 1.0;
        QTest::newRow("white mates, no engine asked")
            << scholar << false << Lines{} << "# 1-0" << 1.0;
        // The engine's even score would centre the bar at 0.5, but the mate on the board wins and
        // empties it.
        QTest::newRow("black mates, a draw score")
            << fools << true << Lines{{"", 0, std::nullopt}} << "# 0-1" << 0.0;
        QTest::newRow("black mates, no engine asked")
            << fools << false << Lines{} << "# 0-1" << 0.0;
        QTest::newRow("stalemate")
            << stalemate << true << Lines{{"", std::nullopt, 0}} << QString::fromUtf8("½") << 0.5;
        QTest::newRow("stalemate, no engine asked")
            << stalemate << false << Lines{} << QString::fromUtf8("½") << 0.5;
    }
    void ended_games_show_their_result() {
        QFETCH(QString, pgn);
        QFETCH(bool, asked);
        QFETCH(QList<LiveLine>, lines);
        BoardWidget board;
        board.set_eval_available(true);
        QVERIFY(board.load_pgn(pgn).ok);
        // Loading leaves the index at 0, and only the last position is a finished one.
        board.go_to(int(board.moves().size()));
        if (asked) {
            QVERIFY(board.apply_live_eval(board.current_fen(), lines, 20));
        } else {
            // Stands for an analysis that had nothing to say, so the result has to be shown
            // without any call to apply_live_eval.
            board.clear_live_eval();
        }
        QTEST(board.eval_text(), "text");
        QTEST(board.canvas()->target_ratio(), "ratio");
        // One move back the game goes on again, and the result is no longer shown.
        board.prev();
        QCOMPARE(board.eval_text(), QString());
        // The position before the end has no evaluation of its own, so the bar returns to the
        // middle instead of staying at the result.
        QCOMPARE(board.canvas()->target_ratio(), 0.5);
    }

    void live_evaluation_belongs_to_its_position() {
        BoardWidget board;
        board.set_eval_available(true);
        board.set_hint_enabled(true);
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        const QString start = board.current_fen();
        board.go_to(1);
        const QString after_e4 = board.current_fen();

        // A result for the position before is dropped.
        QVERIFY(!board.apply_live_eval(start, {{"e2e4", 30, std::nullopt}}));
        QCOMPARE(board.eval_text(), QString());
        QVERIFY(!board.live_eval());

        // The middle line names no move and is left out, so three lines become two. The first
        // gives the value: -25 centipawns reads -0.25 even with Black to move, so scores are taken
        // from White's side and not turned round.
        QVERIFY(board.apply_live_eval(
            after_e4,
            {{"e7e5", -25, std::nullopt}, {"", 10, std::nullopt}, {"c7c5", -40, std::nullopt}},
            20));
        QCOMPARE(board.eval_text(), QString("-0.25"));
        QCOMPARE(board.live_eval()->lines.size(), 2);
        QCOMPARE(board.live_eval()->fen, after_e4);
        QCOMPARE(board.live_eval()->index, 1);
        // For -25 the share is 1 / (1 + 10^(25/400)), about 0.464, slightly less than half for
        // White.
        QVERIFY(qAbs(board.canvas()->target_ratio() - 1 / (1 + std::pow(10, 25 / 400.0))) < 1e-9);

        // Mate for Black empties the bar; no lines centre it and read 0.00.
        QVERIFY(board.apply_live_eval(after_e4, {{"d8h4", std::nullopt, -3}}));
        QCOMPARE(board.eval_text(), QString("-M3"));
        QCOMPARE(board.canvas()->target_ratio(), 0.0);
        QVERIFY(board.apply_live_eval(after_e4, {}));
        QCOMPARE(board.eval_text(), QString("0.00"));
        QCOMPARE(board.canvas()->target_ratio(), 0.5);

        // A new line brings the bar back to even and empties the value.
        QVERIFY(board.apply_live_eval(after_e4, {{"e7e5", 250, std::nullopt}}));
        QVERIFY(board.load_pgn("1. d4 d5 *").ok);
        QVERIFY(!board.live_eval());
        QCOMPARE(board.eval_text(), QString());
        // The board is never shown in this test, so isVisible would be false in any case;
        // isVisibleTo asks whether the label itself was hidden.
        QVERIFY(!board.eval_controls()->value_label()->isVisibleTo(board.eval_controls()));
        QCOMPARE(board.canvas()->target_ratio(), 0.5);
        // The plus turns each lambda into a plain function pointer, giving the list one element
        // type to loop over. Each way of replacing the line must drop the evaluation just as
        // load_pgn did.
        for (const auto replace :
             {+[](BoardWidget& b) { b.set_start_fen("8/8/8/8/8/8/8/K1k5 w - - 0 1"); },
              +[](BoardWidget& b) { b.set_moves(uci_moves({"e2e4"})); },
              +[](BoardWidget& b) { b.clear(); }}) {
            // Applied again in each round, because the round before cleared it. The move e7e5 is
            // not legal in the first positions, which shows that a result is matched by its FEN
            // alone.
            QVERIFY(board.apply_live_eval(board.current_fen(), {{"e7e5", 250, std::nullopt}}));
            replace(board);
            QVERIFY(!board.live_eval());
            QCOMPARE(board.eval_text(), QString());
            QCOMPARE(board.canvas()->target_ratio(), 0.5);
        }
    }

    void arrows_show_the_evaluation_of_the_shown_position() {
        BoardWidget board;
        board.set_eval_available(true);
        make_analysis_board(board);
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        // One result for each of the 45 moves. Entry 6 belongs to the seventh move, so its best
        // move is stored under index 7; the empty entries store none.
        QList<AnalysisResult> results(45);
        results[6].best_move = "d2d4"; // shown after move 7
        board.set_results(results);
        QCOMPARE(board.best_moves().keys(), QList<int>{7});
        board.go_to(7);
        const auto g = board.canvas()->board_geometry();
        // A point on the shaft of d2-d4 but off its squares' pieces: d3's centre.
        const QPointF shaft = g.square_center(square("d3"));
        // Despite its name, the colour with the stored arrow drawn; the one below is the same
        // point without it.
        const QColor plain = pixel(board, shaft);
        board.set_results(QList<AnalysisResult>{});
        const QColor bare = pixel(board, shaft);
        // Guards the checks that follow: if the two colours were equal, the later comparisons
        // would prove nothing.
        QVERIFY(plain != bare);
        board.set_results(results);
        board.go_to(7);

        // Live arrows replace the stored one only with the hint box ticked.
        QVERIFY(board.apply_live_eval(board.current_fen(), {{"h2h4", 0, std::nullopt}}));
        QCOMPARE(pixel(board, shaft), plain);
        board.set_hint_enabled(true);
        QCOMPARE(pixel(board, shaft), bare);
        // A step away hides the live arrows; coming back shows them again.
        board.go_to(8, {.animate = false});
        board.go_to(7, {.animate = false});
        QCOMPARE(pixel(board, shaft), bare);

        // The puzzle hint is a stored move of the current index.
        board.set_hint("d2d4");
        board.set_hint_enabled(false);
        QCOMPARE(pixel(board, shaft), plain);
        // Removes the stored move of index 7 altogether; the best move that the results had put
        // there does not come back.
        board.clear_hint();
        QCOMPARE(pixel(board, shaft), bare);

        // A previewed line's first moves take the arrows' place for its own position only.
        QVERIFY(!board.set_line_preview("8/8/8/8/8/8/8/K6k w - - 0 1", {"d2d4"}));
        QVERIFY(board.set_line_preview(board.current_fen(), {"d2d4", "d7d5", "c2c4", "e7e6"}));
        QCOMPARE(board.line_preview().size(), 4);
        QCOMPARE(pixel(board, shaft), plain);
        board.go_to(8, {.animate = false});
        // The preview is hidden at index 8 but not forgotten, since its arrow is back at 7.
        QVERIFY(board.line_preview().isEmpty());
        board.go_to(7, {.animate = false});
        QCOMPARE(pixel(board, shaft), plain);
        board.clear_line_preview();
        QCOMPARE(pixel(board, shaft), bare);
    }

    void position_changes_are_announced_once() {
        BoardWidget board;
        QSignalSpy positions(&board, &BoardWidget::position_changed);
        // Drawing, turning and switching interaction leave the position alone, so none of them may
        // announce it.
        board.render();
        board.render();
        board.flip();
        board.set_interactive(true);
        QCOMPARE(positions.count(), 0);
        // Setting a line announces the position even when it stays the starting one, as it does
        // here and again below with index 0.
        board.set_moves({});
        QCOMPARE(positions.count(), 1);
        board.set_moves(uci_moves({"e2e4"}), {.index = 0});
        QCOMPARE(positions.count(), 2);
        board.go_to(1);
        // Already at 1, so this repeat adds nothing and the count goes from 2 to 3 only once.
        board.go_to(1);
        QCOMPARE(positions.count(), 3);
        QCOMPARE(positions.last().at(0).toString(), board.current_fen());
    }

    void set_moves_places_the_index() {
        BoardWidget board;
        const auto line = uci_moves({"e2e4", "e7e5", "g1f3"});
        board.set_moves(line, {.index = 1});
        QCOMPARE(board.index(), 1);
        QVERIFY(!board.animation());
        // An index past the end is cut to the length of the line, here 3.
        board.set_moves(line, {.index = 99});
        QCOMPARE(board.index(), 3);
        // The line grew and its end is shown: the new move slides in.
        board.set_moves(uci_moves({"e2e4", "e7e5", "g1f3", "b8c6"}), {.animate = true});
        QCOMPARE(board.index(), 4);
        QVERIFY(board.animation());
        QCOMPARE(board.animation()->to, square("c6"));
        // Moves past an illegal one are dropped rather than shown on a broken board.
        board.set_moves(uci_moves({"e2e4", "e2e4", "g1f3"}));
        QCOMPARE(uci_texts(board.moves()), QStringList{"e2e4"});
    }

    void evaluation_depth() {
        BoardWidget board;
        QSignalSpy depths(&board, &BoardWidget::eval_depth_changed);
        QSignalSpy hints(&board, &BoardWidget::hint_toggled);
        board.set_eval_depth(18);
        QCOMPARE(board.eval_controls()->selected_depth(), 18);
        // The board keeps 15 as its depth while the control stays at 18, so the two can differ
        // when code sets the depth.
        board.set_eval_depth(15);
        QCOMPARE(board.eval_depth(), 15);
        QCOMPARE(board.eval_controls()->selected_depth(), 18);
        board.set_hint_enabled(true);
        // Values set by code are not reported, or a listener that stores the choice would be
        // answered with its own setting.
        QCOMPARE(depths.count(), 0);
        QCOMPARE(hints.count(), 0);
        // The player's own choices are reported.
        board.eval_controls()->hint_box()->click();
        QCOMPARE(hints.count(), 1);
        QCOMPARE(board.hint_enabled(), false);
        QComboBox* box = board.eval_controls()->depth_box();
        // QComboBox emits activated only when the user picks an entry, not when code changes the
        // index, so the test emits it by hand with the entry whose data is 22.
        emit box->activated(box->findData(22));
        QCOMPARE(depths.count(), 1);
        QCOMPARE(board.eval_depth(), 22);
    }

    void navigation_can_leave_flip_alone() {
        BoardWidget board;
        board.retranslate("en-US");
        board.set_edit_available(true);
        board.resize(500, 600);
        board.show();
        // Visibility and geometry below mean something only once the window is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        QPushButton* flip = button_named(board, "Flip board");
        QVERIFY(button_named(board, "Edit board")->isVisible());
        board.set_navigation_visible(false);
        QVERIFY(!button_named(board, "Next move")->isVisible());
        QVERIFY(!button_named(board, "Edit board")->isVisible());
        QVERIFY(flip->isVisible());
        QCOMPARE(flip->minimumWidth(), 180);
        // The layout may settle a little later, so the check is repeated; the button has to end
        // within 4 pixels of the board's middle.
        QTRY_VERIFY(qAbs(flip->geometry().center().x() - board.width() / 2) < 4);
        board.set_navigation_visible(true);
        QVERIFY(button_named(board, "Next move")->isVisible());
        // Showing the navigation again also brings back the edit button, which had been made
        // available before it was hidden.
        QVERIFY(button_named(board, "Edit board")->isVisible());
    }

    void every_control_has_a_name_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh-CN") << "zh-CN";
        QTest::newRow("en-US") << "en-US";
    }

    void every_control_has_a_name() {
        QFETCH(QString, language);
        BoardWidget board;
        // Switches the optional controls on first, so that they are checked along with the rest.
        board.set_eval_available(true);
        board.set_edit_available(true);
        board.set_undo_visible(true);
        board.retranslate(language);
        QStringList unnamed;
        for (QWidget* widget : board.findChildren<QWidget*>()) {
            // Push buttons and check boxes are both QAbstractButton. The canvas is added by
            // identity, as it is neither a button nor a combo box but still takes the keyboard and
            // mouse.
            const bool control = qobject_cast<QAbstractButton*>(widget) ||
                                 qobject_cast<QComboBox*>(widget) || widget == board.canvas();
            // A name made only of spaces counts as missing.
            if (control && widget->accessibleName().trimmed().isEmpty()) {
                unnamed << widget->metaObject()->className();
            }
        }
        // Comparing lists instead of a flag makes a failure print the class of a nameless control.
        QCOMPARE(unnamed, QStringList());
    }
};

// Supplies main with a QApplication, which widgets need. The class is declared in a source file,
// so the moc output is included after it for Q_OBJECT to link.
QTEST_MAIN(TestBoardWidget)
#include "test_board_widget.moc"
