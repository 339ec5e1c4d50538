/*
 * Drives the promotion pop-up through a real, visible BoardWidget using mouse, keyboard and direct
 * calls. The move that opens the pop-up does not return until the pop-up closes, so a test first
 * arms when_popup_opens and then makes the move; the armed action runs inside that wait and either
 * chooses, dismisses or changes the board. What can be seen only while the pop-up is open is
 * stored in locals there and checked after the move returns.
 */
#include "board_helpers.h"
#include "chess/san.h"
#include "gui/board/board_palette.h"
#include "gui/board/promotion_popup.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::test;

namespace {

// The black king on a3 is attacked by none of the four pieces from e8, so these SAN texts carry no
// check sign.
const QString WHITE_PROMOTES = "8/4P3/8/8/8/k7/8/4K3 w - - 0 1";
// The pawn on f2 promotes by taking the knight on g1. A rook there attacks the king on a1 along
// the empty first rank, hence "fxg1=R+", while a bishop gives no check.
const QString BLACK_PROMOTES = "7k/8/8/8/8/8/5p2/K5N1 b - - 0 1";

// Runs `act` on the pop-up as soon as the board shows it, from inside its event loop.
void when_popup_opens(BoardWidget& board, std::function<void(PromotionPopup*)> act) {
    // The board owns the timer, so it goes away with the board even if no pop-up ever opens.
    auto* timer = new QTimer(&board);
    timer->setInterval(5);
    // `act` is captured by copy because this function returns before the timer fires. What `act`
    // itself captures by reference stays alive, as the test is still inside the call that opened
    // the pop-up.
    QObject::connect(timer, &QTimer::timeout, &board, [timer, &board, act] {
        PromotionPopup* popup = board.promotion_popup();
        if (popup && popup->isVisible()) {
            // Stopped before `act` runs, since simulated input can process events and a second
            // tick would run the action again. deleteLater is needed because this is the timer's
            // own signal.
            timer->stop();
            timer->deleteLater();
            act(popup);
        }
    });
    timer->start();
}

// With `analysis` the board plays the moves the user requests; without it the test must handle
// move_requested itself, as a page with its own rules would.
void open_board(BoardWidget& board, const QString& fen, bool analysis = true) {
    board.retranslate("en-US");
    board.resize(480, 560);
    board.set_start_fen(fen);
    board.set_interactive(true);
    if (analysis) {
        QObject::connect(&board, &BoardWidget::move_requested, &board,
                         [&board](int from, int to) { board.play_move(from, to); });
    }
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
}

QString last_san(const BoardWidget& board) {
    // Works on a copy, because SAN has to be written from the position before the move and pop()
    // steps back to it. With no move played the result is empty.
    chess::Position before = board.board();
    const auto move = before.pop();
    return move ? QString::fromStdString(chess::to_san(before, *move)) : QString();
}

} // namespace

class TestBoardPromotion : public QObject {
    Q_OBJECT
private slots:
    // `cell` counts queen 0, rook 1, bishop 2, knight 3. `downwards` is true when the promotion
    // square is on the top edge of the screen: e8 normally, g1 on a turned board.
    void the_popup_stands_over_the_square_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("san");
        QTest::addColumn<bool>("downwards");
        QTest::newRow("white, knight") << WHITE_PROMOTES << false << "e7"
                                       << "e8" << 3 << "e8=N" << true;
        QTest::newRow("white on a turned board, queen") << WHITE_PROMOTES << true << "e7"
                                                        << "e8" << 0 << "e8=Q" << false;
        QTest::newRow("black takes, bishop") << BLACK_PROMOTES << false << "f2"
                                             << "g1" << 2 << "fxg1=B" << false;
        QTest::newRow("black on a turned board, rook") << BLACK_PROMOTES << true << "f2"
                                                       << "g1" << 1 << "fxg1=R+" << true;
    }

    void the_popup_stands_over_the_square() {
        QFETCH(QString, fen);
        QFETCH(bool, flipped);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, cell);
        QFETCH(QString, san);
        QFETCH(bool, downwards);
        BoardWidget board;
        open_board(board, fen);
        if (flipped) {
            board.flip();
        }
        // Created after the setup, so that it counts only what the promotion emits.
        QSignalSpy lines(&board, &BoardWidget::line_changed);
        const chess::Square target = square(to.toLatin1().constData());
        const chess::Square origin = square(from.toLatin1().constData());
        QRect placed;
        QStringList names;
        QColor first_cell;
        when_popup_opens(board, [&](PromotionPopup* popup) {
            placed = popup->geometry();
            for (int k = 0; k < 4; ++k) {
                names << popup->cell(k)->accessibleName();
            }
            // A pixel in the corner, where the cell's background shows and not the piece.
            first_cell = popup->grab().toImage().pixelColor(1, 1);
            QTest::mouseClick(popup->cell(cell), Qt::LeftButton);
        });
        drag(board.canvas(), square_point(board, origin), square_point(board, target));

        const auto g = board.canvas()->board_geometry();
        const QRectF rect = g.square_rect(target);
        const int size = std::max(32, int(g.square));
        // Opening upwards, the pop-up's bottom edge meets the square's bottom edge, so its top
        // lies four cells above that.
        const double top = downwards ? rect.top() : rect.bottom() - 4 * size;
        QCOMPARE(placed.topLeft(), board.canvas()->mapToGlobal(QPoint(int(std::lround(rect.left())),
                                                                      int(std::lround(top)))));
        QCOMPARE(placed.size(), QSize(size, 4 * size));
        // The first cell continues the board's pattern from the promotion square.
        const SquareColors colors = square_colors(board.board_theme());
        // Counting files and ranks from 0, e8 gives 4 + 7 = 11, odd and so light; g1 gives 6 + 0 =
        // 6, dark.
        const bool light = (chess::square_file(target) + chess::square_rank(target)) % 2 == 1;
        QCOMPARE(first_cell, light ? colors.light : colors.dark);
        const QString side = fen == WHITE_PROMOTES ? "White" : "Black";
        QCOMPARE(names, (QStringList{side + " Queen", side + " Rook", side + " Bishop",
                                     side + " Knight"}));

        QCOMPARE(last_san(board), san);
        QCOMPARE(lines.count(), 1);
        QVERIFY(!board.promotion_popup());
    }

    void dismissing_changes_nothing_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Escape") << 0;
        QTest::newRow("click outside") << 1;
    }

    void dismissing_changes_nothing() {
        QFETCH(int, how);
        BoardWidget board;
        open_board(board, WHITE_PROMOTES);
        QSignalSpy lines(&board, &BoardWidget::line_changed);
        QSignalSpy positions(&board, &BoardWidget::position_changed);
        const QString fen = board.current_fen();
        bool survived_right_click = false;
        when_popup_opens(board, [&](PromotionPopup* popup) {
            // Only the left button chooses.
            QTest::mouseClick(popup->cell(0), Qt::RightButton);
            // Only recorded here: a QVERIFY in the lambda would leave the lambda, not the test.
            survived_right_click = popup->isVisible();
            if (how == 0) {
                QTest::keyClick(popup, Qt::Key_Escape);
            } else {
                // An x of -40 lies left of the pop-up. The click goes to the pop-up's own window
                // because an open pop-up also receives clicks made outside it.
                QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {},
                                  QPoint(-40, popup->height() / 2));
            }
        });
        click(board, "e7");
        click(board, "e8");
        QVERIFY(survived_right_click);
        QVERIFY(board.moves().empty());
        QCOMPARE(board.current_fen(), fen);
        // Dismissing also drops the selection made by the click on e7, so the next click starts
        // afresh.
        QCOMPARE(board.selected_square(), std::nullopt);
        QCOMPARE(lines.count(), 0);
        QCOMPARE(positions.count(), 0);
    }

    void keys_choose_too_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("san");
        QTest::newRow("letter") << QList<int>{Qt::Key_R} << "e8=R";
        // No cell is highlighted at first: the first Down reaches the queen, the second the rook
        // and the third the bishop. For the same reason Up goes straight to the last cell, the
        // knight.
        QTest::newRow("arrows and Enter")
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << "e8=B";
        QTest::newRow("Up wraps to the knight") << QList<int>{Qt::Key_Up, Qt::Key_Space} << "e8=N";
    }

    void keys_choose_too() {
        QFETCH(QList<int>, keys);
        QFETCH(QString, san);
        BoardWidget board;
        open_board(board, WHITE_PROMOTES);
        when_popup_opens(board, [&](PromotionPopup* popup) {
            for (const int key : keys) {
                QTest::keyClick(popup, Qt::Key(key));
            }
        });
        QVERIFY(board.play_move(square("e7"), square("e8")));
        QCOMPARE(last_san(board), san);
    }

    // While the pop-up waits, clocks, workers and imports keep running; whatever they do to
    // the board, a choice made for the old position must not be played.
    void a_board_that_moved_on_drops_the_choice_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("a reply replaces the line") << 0;
        QTest::newRow("paused") << 1;
        QTest::newRow("no longer taking moves") << 2;
        QTest::newRow("another game loaded") << 3;
        QTest::newRow("stepped back") << 4;
        QTest::newRow("editor opened") << 5;
    }

    void a_board_that_moved_on_drops_the_choice() {
        QFETCH(int, change);
        BoardWidget board;
        // Black moves first here, so the line already holds a move that a change can replace or
        // step back over.
        open_board(board, "8/4P3/8/8/8/k7/8/4K3 b - - 0 1");
        board.set_edit_available(true);
        board.set_moves(uci_moves({"a3b3"}));
        // None of the six changes is expected to emit line_changed, so a count above zero would
        // point to the promotion being played.
        QSignalSpy lines(&board, &BoardWidget::line_changed);
        bool closed_by_board = false;
        when_popup_opens(board, [&](PromotionPopup* popup) {
            switch (change) {
            case 0:
                // After a3a2 it is still White's turn and e7e8 is still legal, so a legality check
                // alone would let the old choice through.
                board.set_moves(uci_moves({"a3a2"}));
                break;
            case 1:
                board.set_paused(true);
                break;
            case 2:
                board.set_interactive(false);
                break;
            case 3:
                board.load_pgn("1. d4 d5 *");
                break;
            case 4:
                board.go_to(0);
                break;
            case 5:
                board.start_edit();
                break;
            }
            // Nothing in this action dismisses the pop-up, so if it is hidden now, the change to
            // the board closed it.
            closed_by_board = !popup->isVisible();
        });
        QVERIFY(!board.play_move(square("e7"), square("e8")));
        QVERIFY(closed_by_board);
        QCOMPARE(lines.count(), 0);
        // Looks for the squares without a promotion letter, so any of the four pieces would be
        // found.
        QVERIFY(!uci_texts(board.moves()).join(' ').contains("e7e8"));
    }

    void a_page_that_asks_itself_is_told_what_changed() {
        BoardWidget board;
        open_board(board, WHITE_PROMOTES, false);
        // Starts as a king, which the pop-up does not offer, so a handler that never ran cannot
        // pass for a choice.
        std::optional<chess::PieceType> choice = chess::KING;
        quint64 stamp_before = 0;
        QObject::connect(&board, &BoardWidget::move_requested, &board, [&](int, int to) {
            // Taken before promotion_choice, which waits for the player. Comparing it afterwards
            // tells the page whether the position it asked about is still on the board.
            stamp_before = board.position_stamp();
            choice = board.promotion_choice(to, chess::WHITE);
        });

        when_popup_opens(board, [&](PromotionPopup* popup) { popup->choose(3); });
        drag(board, "e7", "e8");
        QCOMPARE(choice, std::optional(chess::KNIGHT));
        // Asking plays nothing: the pawn is still on e7, which is what lets the second drag below
        // start from the same square.
        QCOMPARE(board.position_stamp(), stamp_before);

        // The page's own move (a reply, a new game) lands while the player chooses.
        when_popup_opens(board, [&](PromotionPopup*) {
            board.set_start_fen("4k3/4P3/8/8/8/8/8/4K3 w - - 0 1");
        });
        drag(board, "e7", "e8");
        QCOMPARE(choice, std::nullopt);
        QVERIFY(board.position_stamp() != stamp_before);
    }
};

QTEST_MAIN(TestBoardPromotion)
#include "test_board_promotion.moc"
