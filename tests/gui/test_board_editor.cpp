/*
 * Drives the board's position editor as a player would and checks what comes out of it. A test
 * shows a BoardWidget, opens the editor with start_edit, changes the position with the mouse, the
 * edit bar or the edit_ calls, and leaves through apply_edit, cancel_edit or a replaced line.
 * Results are read back from the FEN, the bar's widgets and the board's signals. Boards are not
 * shared between tests; the application's theme and the clipboard are, and the test that changes
 * the theme sets it to light at its end.
 */
#include "board_helpers.h"
#include "gui/board/board_edit_bar.h"
#include "gui/board/eval_controls.h"
#include "gui/look/theme.h"
#include "support/screenshot.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::test;

namespace {

// English is set because tests compare English texts and find a button by its English name. The
// board has to be really on screen, as later checks ask isVisible and send mouse events. The
// function returns void because QVERIFY leaves it with a plain return.
void open_editor_board(BoardWidget& board) {
    board.retranslate("en-US");
    board.set_eval_available(true);
    board.set_edit_available(true);
    board.set_interactive(true);
    board.resize(640, 760);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
}

QString placement(const BoardWidget& board) {
    return QString::fromStdString(board.board().board_fen());
}

// Whether the box's field holds its whole current text.
bool text_fits(const QComboBox* box) {
    // Asks the style for the part of the box left to the text once frame and arrow are taken off,
    // since the width of the whole box would promise too much room. A text exactly as wide as the
    // field still fits.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.currentText = box->currentText();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    return box->fontMetrics().horizontalAdvance(box->currentText()) <= field.width();
}

// Fields count from 0: placement, side to move, castling, en passant, halfmove clock, move number.
// value() gives an empty string for a missing field, so a short FEN fails the comparison and does
// not stop the program.
QString fen_field(const QString& fen, int field) {
    return fen.split(' ').value(field);
}

} // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name without it,
// which Qt Test then runs once for each row.
class TestBoardEditor : public QObject {
    Q_OBJECT
private slots:
    void opening_cancelling_and_applying() {
        BoardWidget board;
        open_editor_board(board);
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        // Stops in the middle of the game, so that a cancel which jumped to the start or the end
        // of the line would be noticed.
        board.go_to(12);
        const QString at_twelve = board.current_fen();
        // The spies are made after loading and stepping, so they count only what editing itself
        // emits.
        QSignalSpy positions(&board, &BoardWidget::position_changed);
        QSignalSpy indices(&board, &BoardWidget::index_changed);
        QSignalSpy applied(&board, &BoardWidget::position_applied);

        board.start_edit();
        QVERIFY(board.is_editing());
        QVERIFY(board.edit_bar()->isVisible());
        QVERIFY(!board.eval_controls()->isVisible());
        // The editor starts the clocks afresh at 0 and 1 but keeps the placement of the position
        // it was opened on.
        QCOMPARE(fen_field(board.current_fen(), 4), QString("0"));
        QCOMPARE(fen_field(board.current_fen(), 5), QString("1"));
        QCOMPARE(fen_field(board.current_fen(), 0), fen_field(at_twelve, 0));
        // Navigation is inert while editing; flipping still works.
        board.go_to(3);
        board.undo();
        // The whole game is still there: undo took no move off while the editor was open.
        QCOMPARE(int(board.moves().size()), 45);
        board.flip();
        QVERIFY(board.is_flipped());
        board.flip();

        board.cancel_edit();
        QVERIFY(!board.is_editing());
        QVERIFY(!board.edit_bar()->isVisible());
        QVERIFY(board.eval_controls()->isVisible());
        QCOMPARE(board.index(), 12);
        QCOMPARE(board.current_fen(), at_twelve);
        // Opening and cancelling together emit index_changed once, with the index returned to.
        // position_changed stays silent, as the game's position is the same as before.
        QCOMPARE(indices.count(), 1);
        QCOMPARE(indices.last().at(0).toInt(), 12);
        QCOMPARE(positions.count(), 0);

        board.start_edit();
        // Taking a piece off makes the applied position differ from the one the editor was opened
        // on.
        board.edit_remove(square("a1"));
        const auto fen = board.apply_edit();
        QVERIFY(fen);
        QCOMPARE(fen_field(*fen, 4) + ' ' + fen_field(*fen, 5), QString("0 1"));
        // An applied position starts a new line: it becomes the start FEN, the old moves are
        // dropped and the index is 0.
        QCOMPARE(board.start_fen(), fen);
        QVERIFY(board.moves().empty());
        QCOMPARE(board.index(), 0);
        QCOMPARE(board.current_fen(), *fen);
        QCOMPARE(applied.count(), 1);
        QCOMPARE(applied.last().at(0).toString(), *fen);
        // This spy has counted since before the cancelled edit, so the single signal belongs to
        // the apply.
        QCOMPARE(positions.count(), 1);
        // The editor is closed by now, and applying without an open edit returns nothing.
        QVERIFY(!board.apply_edit());
    }

    // Applying the ordinary starting position leaves no start FEN behind, so the PGN needs neither
    // of the two tags that announce a custom start. The move played first makes sure that the
    // Start button has something to change.
    void the_standard_start_needs_no_fen() {
        BoardWidget board;
        open_editor_board(board);
        board.set_moves(uci_moves({"e2e4"}));
        board.start_edit();
        board.edit_bar()->start_button()->click();
        board.edit_bar()->apply_button()->click();
        QVERIFY(!board.is_editing());
        QCOMPARE(board.start_fen(), std::nullopt);
        QVERIFY(!board.line_pgn().contains("FEN"));
        QVERIFY(!board.line_pgn().contains("SetUp"));
    }

    void the_edit_button_opens_and_cancels() {
        BoardWidget board;
        open_editor_board(board);
        board.set_moves(uci_moves({"e2e4", "e7e5"}));
        QPushButton* edit = nullptr;
        // The button is found by its accessible name, which works because open_editor_board chose
        // English. If no name matches, the pointer stays null and the check below stops the test
        // before it is used.
        for (QPushButton* button : board.findChildren<QPushButton*>()) {
            if (button->accessibleName() == "Edit board") {
                edit = button;
            }
        }
        QVERIFY(edit && edit->isVisible() && edit->isCheckable());
        edit->click();
        QVERIFY(board.is_editing());
        board.edit_remove(square("e4"));
        // The same button closes the editor, and does so as a cancel: the pawn that e2e4 brought
        // to e4 and the edit removed is back.
        edit->click();
        QVERIFY(!board.is_editing());
        QVERIFY(board.piece_at(square("e4")));
        // Two different switches: set_edit_enabled only greys the button out, while
        // set_edit_available(false), used at the end of this test, hides it and cancels an open
        // edit.
        board.set_edit_enabled(false);
        QVERIFY(!edit->isEnabled());
        board.set_edit_enabled(true);

        // Taking the editor away, or hiding the navigation, cancels an edit.
        board.start_edit();
        board.edit_remove(square("e4"));
        board.set_navigation_visible(false);
        QVERIFY(!board.is_editing());
        QVERIFY(board.piece_at(square("e4")));
        board.set_navigation_visible(true);
        board.start_edit();
        board.set_edit_available(false);
        QVERIFY(!board.is_editing());
        QVERIFY(!edit->isVisible());
    }

    // Loading a game or setting moves during an edit closes the editor in favour of the new line.
    // Restoring the old line afterwards, as a cancel does, would overwrite what was just loaded.
    void replacing_the_line_closes_without_restoring() {
        BoardWidget board;
        open_editor_board(board);
        board.set_moves(uci_moves({"e2e4"}));
        board.start_edit();
        board.edit_remove(square("d1"));
        QVERIFY(board.load_pgn("1. d4 d5 *").ok);
        QVERIFY(!board.is_editing());
        QCOMPARE(uci_texts(board.moves()), (QStringList{"d2d4", "d7d5"}));
        // The queen was removed only in the abandoned edit; the new line begins from its own
        // position and has her.
        QVERIFY(board.piece_at(square("d1")));
        board.start_edit();
        board.set_moves(uci_moves({"c2c4"}));
        QVERIFY(!board.is_editing());
        // The board stands after the one new move and not at an index left over from the earlier
        // line.
        QCOMPARE(board.index(), 1);
    }

    // A gesture is a small script: steps are separated by a comma and a space, words by a space.
    // "tool bN, click e4" presses a palette button and then clicks a square. The second column is
    // the placement expected afterwards.
    void the_mouse_edits_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("placement");
        const QString start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
        QTest::newRow("right-click removes") << "right e2"
                                             << "rnbqkbnr/pppppppp/8/8/8/8/PPPP1PPP/RNBQKBNR";
        QTest::newRow("right-click removes with a piece chosen")
            << "tool bN, right e2"
            << "rnbqkbnr/pppppppp/8/8/8/8/PPPP1PPP/RNBQKBNR";
        QTest::newRow("drag moves") << "drag e2 e5"
                                    << "rnbqkbnr/pppppppp/8/4P3/8/8/PPPP1PPP/RNBQKBNR";
        QTest::newRow("drag onto a piece replaces it")
            << "drag d1 d7"
            << "rnbqkbnr/pppQpppp/8/8/8/8/PPPPPPPP/RNB1KBNR";
        QTest::newRow("drag off the board removes")
            << "drag g1 off"
            << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKB1R";
        // The x after the target moves the drop point 9 pixels sideways, so the mouse really
        // travels but comes down on the square it started from.
        QTest::newRow("drag back to its square") << "drag g1 g1x" << start;
        QTest::newRow("click places the tool") << "tool bN, click e4"
                                               << "rnbqkbnr/pppppppp/8/8/4n3/8/PPPPPPPP/RNBQKBNR";
        QTest::newRow("click replaces a piece") << "tool bN, click e2"
                                                << "rnbqkbnr/pppppppp/8/8/8/8/PPPPnPPP/RNBQKBNR";
        QTest::newRow("eraser") << "tool erase, click a8"
                                << "1nbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
        QTest::newRow("click without a tool") << "click e2" << start;
    }

    void the_mouse_edits() {
        QFETCH(QString, gesture);
        QFETCH(QString, placement);
        BoardWidget board;
        open_editor_board(board);
        board.start_edit();
        QSignalSpy positions(&board, &BoardWidget::position_changed);
        for (const QString& step : gesture.split(", ")) {
            const QStringList words = step.split(' ');
            // Only the first two characters name the square, which lets "g1x" carry its extra mark
            // and still mean g1.
            const auto at = [&](int i) {
                return square_point(board, words[i].left(2).toLatin1().constData());
            };
            if (words[0] == "tool") {
                // Any tool word other than "erase" picks the black knight; the word itself is not
                // parsed. A row that needs another piece needs a new case here.
                QToolButton* button =
                    words[1] == "erase"
                        ? board.edit_bar()->erase_button()
                        : board.edit_bar()->piece_button(*chess::Piece::from_symbol('n'));
                button->click();
            } else if (words[0] == "right") {
                QTest::mouseClick(board.canvas(), Qt::RightButton, {}, at(1));
            } else if (words[0] == "click") {
                QTest::mouseClick(board.canvas(), Qt::LeftButton, {}, at(1));
            } else if (words[0] == "drag") {
                // "off" is a point 3 pixels from the canvas's left edge at half its height, which
                // lies beside the squares.
                const QPoint to = words[2] == "off"
                                      ? QPoint(3, board.canvas()->height() / 2)
                                      : at(2) + (words[2].size() > 2 ? QPoint(9, 0) : QPoint());
                drag(board.canvas(), at(1), to);
                QVERIFY(!board.canvas()->is_dragging());
            }
        }
        // The fetched variable `placement` hides the helper of the same name, so the function is
        // called through the global scope.
        QCOMPARE(::placement(board), placement);
        // Changes inside the editor are not announced as changes of the game's position.
        QCOMPARE(positions.count(), 0);
    }

    void every_square_takes_a_click() {
        BoardWidget board;
        open_editor_board(board);
        board.start_edit();
        // Empty squares too: a chosen piece can go anywhere.
        hover(board.canvas(), square_point(board, "e4"));
        QCOMPARE(board.canvas()->cursor().shape(), Qt::PointingHandCursor);
        // A point in the canvas's corner, outside the squares, where even the editor has nothing
        // to click.
        hover(board.canvas(), QPoint(2, 2));
        QCOMPARE(board.canvas()->cursor().shape(), Qt::ArrowCursor);
        // Outside the editor an empty square offers nothing.
        board.cancel_edit();
        hover(board.canvas(), square_point(board, "e4"));
        QCOMPARE(board.canvas()->cursor().shape(), Qt::ArrowCursor);
        hover(board.canvas(), square_point(board, "e2"));
        QCOMPARE(board.canvas()->cursor().shape(), Qt::PointingHandCursor);
    }

    void palette_tools() {
        BoardWidget board;
        open_editor_board(board);
        board.start_edit();
        board.edit_bar()->piece_button({chess::QUEEN, chess::WHITE})->click();
        // The tool is either the eraser or a piece. The first value tells which, and the piece of
        // an eraser is just the default.
        QCOMPARE(board.edit_tool(), std::optional(EditTool{false, {chess::QUEEN, chess::WHITE}}));
        board.edit_bar()->erase_button()->click();
        QCOMPARE(board.edit_tool(), std::optional(EditTool{true, {}}));
        // Only one palette button is down at a time, so choosing the eraser has to release the
        // queen.
        QVERIFY(!board.edit_bar()->piece_button({chess::QUEEN, chess::WHITE})->isChecked());
        // Reopening starts with no tool and every button up.
        board.cancel_edit();
        board.start_edit();
        QCOMPARE(board.edit_tool(), std::nullopt);
        QVERIFY(!board.edit_bar()->erase_button()->isChecked());
        // The palette shows the board's own piece set.
        const QIcon before = board.edit_bar()->piece_button({chess::KING, chess::WHITE})->icon();
        QVERIFY(!before.isNull());
        board.set_piece_set("merida");
        const QIcon after = board.edit_bar()->piece_button({chess::KING, chess::WHITE})->icon();
        // QIcon has no equality operator, so both icons are drawn at 22 pixels and their images
        // compared.
        QVERIFY(before.pixmap(22).toImage() != after.pixmap(22).toImage());
    }

    void side_castling_and_en_passant() {
        BoardWidget board;
        open_editor_board(board);
        board.set_start_fen("4k3/8/8/3pP3/8/8/8/R3K2R w - - 0 1");
        board.start_edit();
        BoardEditBar* bar = board.edit_bar();
        QComboBox* ep = bar->en_passant_box();
        // Entry 0 means no en-passant square. With White to move, the pawns on e5 and d5 make d6
        // the only other choice.
        QCOMPARE(ep->count(), 2);
        QCOMPARE(ep->itemText(1), QString("d6"));
        QVERIFY(ep->isEnabled());
        ep->setCurrentIndex(1);
        QCOMPARE(fen_field(board.current_fen(), 3), QString("d6"));

        // Black to move has nothing to take.
        bar->side_box()->setCurrentIndex(1);
        QCOMPARE(board.board().turn(), chess::BLACK);
        // The d6 choice goes with the change of side, which leaves just entry 0 and a disabled
        // box.
        QCOMPARE(ep->count(), 1);
        QVERIFY(!ep->isEnabled());
        bar->side_box()->setCurrentIndex(0);

        // K and Q stand for h1 and a1; the FEN lists only what the placement allows.
        bar->castling_box(0)->setChecked(true);
        bar->castling_box(1)->setChecked(true);
        // The third right is Black's. The black king is on e8 but has no rook, so the ticked box
        // adds nothing and the FEN still reads KQ.
        bar->castling_box(2)->setChecked(true);
        QCOMPARE(fen_field(board.current_fen(), 2), QString("KQ"));
        // With the king off e1 neither white right can hold, and the field falls back to a dash.
        board.edit_move_piece(square("e1"), square("f1"));
        QCOMPARE(fen_field(board.current_fen(), 2), QString("-"));

        // Clear board and Start position bring the row into line.
        bar->clear_button()->click();
        QCOMPARE(placement(board), QString("8/8/8/8/8/8/8/8"));
        QVERIFY(!bar->castling_box(0)->isChecked());
        QCOMPARE(bar->side_box()->currentIndex(), 0);
        bar->start_button()->click();
        for (int i = 0; i < 4; ++i) {
            QVERIFY(bar->castling_box(i)->isChecked());
        }
        // The whole FEN is compared, so side to move, castling rights and clocks have to be reset
        // along with the pieces.
        QCOMPARE(board.current_fen(), QString::fromLatin1(chess::STARTING_FEN.data()));
    }

    void positions_no_game_reaches_are_refused_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("message");
        // A board without pieces lacks both kings too, so this row also fixes the order: emptiness
        // is reported before a missing king.
        QTest::newRow("empty board") << "8/8/8/8/8/8/8/8 w - - 0 1"
                                     << "The board is empty. Place both kings and the other "
                                        "pieces first.";
        QTest::newRow("no black king") << "8/8/8/8/8/2P5/8/4K3 w - - 0 1"
                                       << "Black must have exactly one king.";
        QTest::newRow("two white kings") << "4k3/8/8/8/8/8/8/3KK3 w - - 0 1"
                                         << "White must have exactly one king.";
        QTest::newRow("pawn on the last rank") << "P3k3/8/8/8/8/8/8/4K3 w - - 0 1"
                                               << "Pawns cannot stand on the first or last rank.";
        // The rook on h1 attacks the king on e1 along the open rank while Black is to move, which
        // would let Black take the king.
        QTest::newRow("side not to move in check") << "4k3/8/8/8/8/8/8/4K2r b - - 0 1"
                                                   << "White is in check but it is not their move.";
        // Eight pawns on the seventh rank and one more on a6 make nine.
        QTest::newRow("nine black pawns")
            << "4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1"
            << "Black has more pawns and extra pieces than eight pawns could give.";
        // Sixteen knights and the king make 17. So many knights are also more than promotion could
        // explain, so the row shows that the plain count is reported first.
        QTest::newRow("seventeen white pieces") << "4k3/8/8/8/NNNNNNNN/NNNNNNNN/8/4K3 w - - 0 1"
                                                << "White has more than 16 pieces.";
        QTest::newRow("castling without the rook")
            << "4k3/8/8/8/8/8/8/4K3 w K - 0 1"
            << "A ticked castling right needs its king and rook on their home squares.";
    }

    void positions_no_game_reaches_are_refused() {
        QFETCH(QString, fen);
        QFETCH(QString, message);
        BoardWidget board;
        open_editor_board(board);
        QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
        board.start_edit();
        // Puts the row's FEN into the open editor as it is, including positions that break the
        // rules, which is what lets the refusal in apply_edit be tested.
        board.review_reading(fen, false, {});
        QSignalSpy applied(&board, &BoardWidget::position_applied);
        QVERIFY(!board.apply_edit());
        QVERIFY(board.is_editing()); // nothing the player set up is lost
        QCOMPARE(applied.count(), 0);
        QLabel* problem = board.edit_bar()->problem_label();
        QCOMPARE(problem->text(), message);
        QVERIFY(problem->isVisible());
        // Mending the position clears the message and lets Apply through.
        board.edit_bar()->start_button()->click();
        QVERIFY(!problem->isVisible());
        QVERIFY(board.apply_edit());
        QCOMPARE(applied.count(), 1);
    }

    void an_impossible_en_passant_square_is_refused() {
        BoardWidget board;
        open_editor_board(board);
        board.set_start_fen("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
        board.start_edit();
        board.edit_bar()->en_passant_box()->setCurrentIndex(1); // d6
        // The choice of d6 was valid when made. Removing the pawn afterwards leaves it standing on
        // its own, so the check has to happen again on apply.
        board.edit_remove(square("d5")); // the pawn that made the double step is gone
        QVERIFY(!board.apply_edit());
        QCOMPARE(board.edit_bar()->problem_label()->text(),
                 QString("The en-passant square does not fit a pawn that just moved two "
                         "squares."));
        board.retranslate("zh-CN");
        // Applied a second time so that the message is written after the switch and has to come
        // out in the new language.
        QVERIFY(!board.apply_edit());
        QCOMPARE(board.edit_bar()->problem_label()->text(),
                 QString("该吃过路兵格与刚走两格的兵不符。"));
    }

    void no_king_is_ever_offered_as_a_capture() {
        // Only an editor bypassed could leave the side not to move in check; the board still
        // never lets the king be taken.
        BoardWidget board;
        open_editor_board(board);
        // Loads the position directly, past the checks that apply_edit makes, as the editor
        // refuses this very FEN.
        board.set_start_fen("4k3/8/8/8/8/8/8/4K2r b - - 0 1");
        QVERIFY(board.select_square(square("h1")));
        // Nothing stands between h1 and e1, so only the rule about the king forbids this move. The
        // move to h2 shows that the rook itself is free to go.
        QVERIFY(!board.try_move(square("h1"), square("e1")));
        QVERIFY(board.try_move(square("h1"), square("h2")));
    }

    void texts_follow_the_language() {
        BoardWidget board;
        open_editor_board(board);
        board.set_start_fen("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
        board.start_edit();
        BoardEditBar* bar = board.edit_bar();
        // Black is chosen because it is not the first entry: a box refilled on a language switch
        // without keeping its index would fall back to White.
        bar->side_box()->setCurrentIndex(1);
        board.retranslate("zh-CN");
        // The chosen side survives, and the en-passant choices are rebuilt in the new language.
        QCOMPARE(bar->side_box()->currentIndex(), 1);
        QCOMPARE(bar->side_box()->itemText(1), QString("黑方"));
        QCOMPARE(bar->en_passant_box()->itemText(0), QString("无"));
        QCOMPARE(bar->apply_button()->text(), QString("应用"));
        QCOMPARE(bar->piece_button({chess::KNIGHT, chess::BLACK})->accessibleName(),
                 QString("黑方 马"));
    }

    void the_position_boxes_fit_their_texts_after_a_language_switch_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("theme");
        // Chinese first, then English: boxes still sized for the short texts would cut off the
        // longer ones. The other row covers the opposite direction.
        QTest::newRow("zh-en") << "zh-CN" << "en-US" << "light";
        QTest::newRow("en-zh") << "en-US" << "zh-CN" << "dark";
    }

    void the_position_boxes_fit_their_texts_after_a_language_switch() {
        QFETCH(QString, first);
        QFETCH(QString, then);
        QFETCH(QString, theme);
        apply_theme(*qApp, theme);
        // In a dialog, so that the sheet paints the window's background behind the board.
        QDialog host;
        // The layout and the board are children of the dialog, which deletes them when the test
        // ends.
        auto* layout = new QVBoxLayout(&host);
        auto* board_widget = new BoardWidget(&host);
        layout->addWidget(board_widget);
        BoardWidget& board = *board_widget;
        board.set_theme(theme);
        board.set_edit_available(true);
        board.set_interactive(true);
        board.retranslate(first);
        host.resize(640, 760);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The editor is opened in the first language, so the boxes are laid out for its texts
        // before the switch. The short waits let the event loop carry out pending layout work.
        board.start_edit();
        QTest::qWait(20);
        board.retranslate(then);
        QTest::qWait(20);
        // Taken before the checks, so that a failing run leaves a picture to look at.
        save_screenshot(&host, QString("board-editor-switched-%1-%2").arg(then, theme));
        BoardEditBar* bar = board.edit_bar();
        for (QComboBox* box : {bar->side_box(), bar->en_passant_box()}) {
            QVERIFY2(text_fits(box), qPrintable(box->currentText()));
        }
        // The theme belongs to the application and not to this dialog, so it would carry over into
        // later tests.
        apply_theme(*qApp, "light");
    }

    void copy_fen_leaves_a_short_note() {
        BoardWidget board;
        open_editor_board(board);
        board.start_edit();
        // Makes the copied FEN differ from the starting position, so the clipboard has to hold the
        // edited one.
        board.edit_remove(square("h1"));
        QLabel* note = board.edit_bar()->note_label();
        board.edit_bar()->copy_button()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), board.current_fen());
        QCOMPARE(note->text(), QString("FEN copied."));
        // A second copy a second later: the note still goes two seconds after the first.
        QTest::qWait(1000);
        board.edit_bar()->copy_button()->click();
        // The first copy's two seconds end about one second from here, within the 1.6 allowed. Had
        // the second copy started the time again, the note would last two more seconds and the
        // check would fail.
        QTRY_VERIFY_WITH_TIMEOUT(note->text().isEmpty(), 1600);
    }
};

// Widgets, clipboard and themes need a full QApplication, which this macro creates and which the
// tests reach as qApp.
QTEST_MAIN(TestBoardEditor)
#include "test_board_editor.moc"
