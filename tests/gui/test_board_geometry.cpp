/*
 * Checks the board's layout and motion arithmetic through plain function calls, with no widget
 * created. Canvas sizes go into BoardGeometry::compute, and the resulting geometry is then asked
 * for squares, rectangles and arrow outlines. Positions are built from FEN and SAN text by the
 * helpers below and handed to the move animation and en passant code. A slot with a `_data` twin
 * runs once for each row that twin adds, and its QFETCH names and types must match the twin's
 * columns.
 */
#include "chess/position.h"
#include "chess/san.h"
#include "gui/board/board_edit_bar.h"
#include "gui/board/board_geometry.h"
#include "gui/board/board_motion.h"
#include "gui/board/board_painting.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::gui;
using chess::Square;

namespace {

// Dereferences the parse result unchecked, so the FEN must be one that from_fen accepts.
chess::Position position(const char* fen) {
    return *chess::Position::from_fen(fen);
}

// The shown position after playing `sans` from `fen`, with its move stack.
chess::Position after(const char* fen, const QStringList& sans) {
    chess::Position board = position(fen);
    for (const QString& san : sans) {
        // SAN only has meaning in the position it is played from, so each text is parsed against
        // the board as the earlier moves left it. The list must hold legal moves in playing order.
        board.push(*chess::parse_san(board, san.toStdString()));
    }
    return board;
}

// Keeps the order it is given, so an expected text such as "b6,d6" also pins the order of the
// result. No squares give an empty string.
QString names(const std::vector<Square>& squares) {
    QStringList out;
    for (const Square sq : squares) {
        out << QString::fromStdString(chess::square_name(sq));
    }
    return out.join(',');
}

} // namespace

class TestBoardGeometry : public QObject {
    Q_OBJECT
private slots:
    void sizes_data() {
        QTest::addColumn<QSizeF>("canvas");
        QTest::addColumn<int>("controls"); // -1: no evaluation row
        QTest::addColumn<double>("board");
        QTest::addColumn<double>("square");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        // 5% of 300 is 15, below the minimum, so the margin stays 16: the board is 300 - 2 x 16 =
        // 268, a square 268 / 8 = 33.5, and the left edge (400 - 268) / 2 = 66.
        QTest::newRow("400x300 plain") << QSizeF(400, 300) << -1 << 268.0 << 33.5 << 66.0 << 16.0;
        // Margin is 5% of the short side once that exceeds 16: 800 -> 40, board 720.
        QTest::newRow("800x800 plain") << QSizeF(800, 800) << -1 << 720.0 << 90.0 << 40.0 << 40.0;
        // For a 90-pixel square the row is bar 16 + gap 4.05 + controls 30, so the board may
        // take 800 - 2 x (50.05 + 12).
        QTest::newRow("800x800 with row")
            << QSizeF(800, 800) << 30 << 675.9 << 84.4875 << 62.05 << 62.05;
        // A bar alone (8.1 for a 45-pixel square) reserves only its own height.
        QTest::newRow("400x400 bar only")
            << QSizeF(400, 400) << 0 << 359.8 << 44.975 << 20.1 << 20.1;
        // The board does not shrink below 80 pixels, even with a row asked for. Centred on a
        // 60-pixel canvas it overhangs both sides: (60 - 80) / 2 = -10.
        QTest::newRow("tiny keeps 80") << QSizeF(60, 60) << 30 << 80.0 << 10.0 << -10.0 << -10.0;
    }

    void sizes() {
        QFETCH(QSizeF, canvas);
        QFETCH(int, controls);
        QFETCH(double, board);
        QFETCH(double, square);
        QFETCH(double, left);
        QFETCH(double, top);
        // Only a negative value means no row. Zero is passed on as a real height and gives a row
        // that holds the bar alone, which is why has_eval_row is expected for `controls >= 0`.
        const auto g = BoardGeometry::compute(
            canvas, false, controls < 0 ? std::nullopt : std::optional<int>(controls));
        QVERIFY(qAbs(g.size - board) < 0.01);
        QVERIFY(qAbs(g.square - square) < 0.01);
        QVERIFY(qAbs(g.left - left) < 0.01);
        QVERIFY(qAbs(g.top - top) < 0.01);
        QCOMPARE(g.has_eval_row, controls >= 0);
    }

    void eval_row_sits_above_the_board() {
        // Reserving the row shrinks the square from 90 to 84.4875 pixels, and the gap between bar
        // and controls is then 4, not the 4.05 of the 90-pixel estimate.
        const auto g = BoardGeometry::compute(QSizeF(800, 800), false, 30);
        // The row is centred in the space above the board.
        const double row = g.eval_bar.height() + 4 + 30;
        QVERIFY(qAbs(g.eval_bar.top() - (g.top - row) / 2) < 0.01);
        QCOMPARE(g.eval_bar.left(), g.left);
        QCOMPARE(g.eval_bar.width(), g.size);
        QVERIFY(g.controls.top() >= g.eval_bar.bottom());
        // The controls are a whole-pixel QRect, whose bottom() is its last row of pixels (top +
        // height - 1), while the board's top is fractional.
        QVERIFY(g.controls.bottom() < g.top);
        QCOMPARE(g.controls.height(), 30);
        QCOMPARE(g.controls.width(), int(g.size));

        // Controls wider than a small board keep their width, centred on it, within the canvas.
        const auto small = BoardGeometry::compute(QSizeF(500, 300), false, 30, 320);
        QCOMPARE(small.controls.width(), 320);
        // QRect::center() is rounded to whole pixels, so one pixel of difference is allowed.
        QVERIFY(qAbs(small.controls.center().x() - (small.left + small.size / 2)) <= 1);
        // The wanted 400 is more than the canvas has, so the width is cut to 300 and the controls
        // start at 0 instead of at a negative x.
        const auto narrow = BoardGeometry::compute(QSizeF(300, 300), false, 30, 400);
        QCOMPARE(narrow.controls.left(), 0);
        QCOMPARE(narrow.controls.width(), 300);
    }

    void squares_and_points_agree_data() {
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<QString>("top_left");
        QTest::addColumn<QString>("bottom_right");
        // Turning the board reverses files and ranks together, so opposite corners change places.
        QTest::newRow("white below") << false << "a8"
                                     << "h1";
        QTest::newRow("flipped") << true << "h1"
                                 << "a8";
    }

    void squares_and_points_agree() {
        QFETCH(bool, flipped);
        QFETCH(QString, top_left);
        QFETCH(QString, bottom_right);
        const auto g = BoardGeometry::compute(QSizeF(400, 300), flipped);
        QCOMPARE(chess::square_name(g.square_at_cell(0, 0)), top_left.toStdString());
        QCOMPARE(chess::square_name(g.square_at_cell(7, 7)), bottom_right.toStdString());
        // Square to rectangle and point to square must undo each other for all 64 squares,
        // whichever side is below. A square owns its top-left corner, so a point on a shared edge
        // belongs to the square to the right or below.
        for (Square sq = 0; sq < 64; ++sq) {
            const QRectF rect = g.square_rect(sq);
            QCOMPARE(g.square_at(rect.topLeft()), std::optional<Square>(sq));
            QCOMPARE(g.square_at(rect.center()), std::optional<Square>(sq));
            QCOMPARE(g.square_at_cell(g.row_of(sq), g.column_of(sq)), sq);
        }
        // The board's far edges belong to no square.
        QCOMPARE(g.square_at({g.left + g.size, g.top + 1}), std::nullopt);
        QCOMPARE(g.square_at({g.left + 1, g.top + g.size}), std::nullopt);
        // Just left of the board, -0.01 / 33.5 cut towards zero would be column 0 and hit a real
        // square, so this catches a range check made after such rounding.
        QCOMPARE(g.square_at({g.left - 0.01, g.top + 1}), std::nullopt);
    }

    void arrow_outline_follows_the_move() {
        const auto g = BoardGeometry::compute(QSizeF(400, 400), false);
        // The points run round the arrow: 0 is a tail corner, 1 the point where the shaft meets
        // the head, 2 a head corner and 3 the tip, with 4 to 6 mirroring them on the other side.
        // On this canvas a square is 45 pixels, so the shaft's half-width is 6.075, the head's
        // 13.5 and its length 15.3.
        const QPolygonF outline = arrow_outline(g, "e2e4", 1.0);
        QCOMPARE(outline.size(), 7);
        QCOMPARE(outline[3], g.square_center(chess::E4));
        // Shaft half-width 0.135 and head half-width 0.3 of a square, the head 0.34 long.
        const double sq = g.square;
        // Up the board, the perpendicular points right.
        QVERIFY(qAbs(outline[0].x() - (g.square_center(chess::E2).x() + sq * 0.135)) < 1e-9);
        QVERIFY(qAbs(outline[2].x() - (g.square_center(chess::E4).x() + sq * 0.3)) < 1e-9);
        // Screen y grows downwards, so the base of an upward arrow's head has the larger y.
        QVERIFY(qAbs(outline[2].y() - (g.square_center(chess::E4).y() + sq * 0.34)) < 1e-9);
        // A narrower line draws a narrower arrow.
        const QPolygonF narrow = arrow_outline(g, "e2e4", 0.6);
        QVERIFY(qAbs(narrow[1].x() - narrow[5].x()) < qAbs(outline[1].x() - outline[5].x()));
        // Empty, too short, off the board, no distance to take a direction from, and the UCI null
        // move: each gives an empty polygon. The text doubles as the failure message.
        for (const char* nothing : {"", "e2", "zz99", "e2e2", "0000"}) {
            QVERIFY2(arrow_outline(g, nothing, 1.0).isEmpty(), nothing);
        }
    }

    void move_animation_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QStringList>("played"); // SAN moves leading to the shown position
        QTest::addColumn<QString>("uci");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QString>("path");     // from-to of the travelling piece
        QTest::addColumn<QString>("piece");    // its FEN letter
        QTest::addColumn<QString>("captured"); // square=letter, or empty
        QTest::addColumn<QString>("rook");     // from-to of the castling rook, or empty
        const char* start = chess::STARTING_FEN.data();
        const char* ep = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1";
        const char* castle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
        const char* promo = "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1";
        // For a forward row the shown position already contains the move; for a backward row it is
        // the position before it, so `played` stops one move short and the path runs from the
        // move's target to its origin.
        QTest::newRow("quiet forward") << start << QStringList{"e4"} << "e2e4" << true << "e2e4"
                                       << "P"
                                       << ""
                                       << "";
        QTest::newRow("quiet back") << start << QStringList{} << "e2e4" << false << "e4e2"
                                    << "P"
                                    << ""
                                    << "";
        QTest::newRow("capture forward")
            << start << QStringList{"e4", "d5", "exd5"} << "e4d5" << true << "e4d5"
            << "P"
            << "d5=p"
            << "";
        // The shown board has the black pawn back on d5 while White's pawn is still travelling
        // from d5 to e4, so the animation has to name the taken piece as well.
        QTest::newRow("capture back reappears")
            << start << QStringList{"e4", "d5"} << "e4d5" << false << "d5e4"
            << "P"
            << "d5=p"
            << "";
        // The captured pawn stands on d5, not on the target square d6, so its square has to be
        // reported separately from the end of the path.
        QTest::newRow("en passant forward") << ep << QStringList{"exd6"} << "e5d6" << true << "e5d6"
                                            << "P"
                                            << "d5=p"
                                            << "";
        QTest::newRow("en passant back") << ep << QStringList{} << "e5d6" << false << "d6e5"
                                         << "P"
                                         << "d5=p"
                                         << "";
        QTest::newRow("short castle forward")
            << castle << QStringList{"O-O"} << "e1g1" << true << "e1g1"
            << "K"
            << ""
            << "h1f1";
        // Taking castling back reverses the rook's path too: d1 to a1.
        QTest::newRow("long castle back") << castle << QStringList{} << "e1c1" << false << "c1e1"
                                          << "K"
                                          << ""
                                          << "d1a1";
        QTest::newRow("promotion slides the new piece")
            << promo << QStringList{"exd8=N"} << "e7d8n" << true << "e7d8"
            << "N"
            << "d8=r"
            << "";
    }

    void move_animation() {
        QFETCH(QString, fen);
        QFETCH(QStringList, played);
        QFETCH(QString, uci);
        QFETCH(bool, forward);
        QFETCH(QString, path);
        QFETCH(QString, piece);
        QFETCH(QString, captured);
        QFETCH(QString, rook);
        const chess::Position shown = after(fen.toLatin1().constData(), played);
        const auto move = *chess::Move::parse_uci(uci.toStdString());
        const auto animation = make_move_animation(shown, move, forward, 5.0);
        // Must come before the uses of `animation` below: a failed QVERIFY leaves the test, so an
        // empty optional is not dereferenced.
        QVERIFY(animation);
        QCOMPARE(QString::fromStdString(chess::square_name(animation->from) +
                                        chess::square_name(animation->to)),
                 path);
        QCOMPARE(QString(animation->piece.symbol()), piece);
        QString got_captured;
        if (animation->captured_piece) {
            got_captured = QString::fromStdString(chess::square_name(animation->captured_square)) +
                           '=' + animation->captured_piece->symbol();
        }
        QCOMPARE(got_captured, captured);
        QString got_rook;
        if (animation->rook) {
            got_rook = QString::fromStdString(chess::square_name(animation->rook->first) +
                                              chess::square_name(animation->rook->second));
        }
        QCOMPARE(got_rook, rook);
        // Only a move taken back fades the captured piece in, since there it returns to the board.
        QCOMPARE(animation->fade_in, !forward);
        QCOMPARE(animation->start, 5.0);
        QCOMPARE(animation->duration, 0.13);
    }

    void nothing_to_animate() {
        // Forward needs a move to take back; backward needs a legal move.
        QVERIFY(
            !make_move_animation(chess::Position(), chess::Move(chess::E2, chess::E4), true, 0));
        QVERIFY(
            !make_move_animation(chess::Position(), chess::Move(chess::E2, chess::E5), false, 0));
    }

    void easing() {
        // The arguments are start, duration and current time. At the start the progress is 0; at
        // 2.0 the end, 1.13, has long passed and the progress is held at 1.
        QCOMPARE(eased_progress(1.0, 0.13, 1.0), 0.0);
        QCOMPARE(eased_progress(1.0, 0.13, 2.0), 1.0);
        // Half the time covers seven eighths of the way.
        QVERIFY(qAbs(eased_progress(0.0, 1.0, 0.5) - 0.875) < 1e-12);
    }

    // The en passant field of these FENs is "-", so the offers have to be worked out from where
    // the pawns stand and who is to move.
    void en_passant_offers_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("offered");
        QTest::newRow("pawn beside") << "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"
                                     << "d6";
        QTest::newRow("no pawn beside") << "4k3/8/8/3p4/8/8/4P3/4K3 w - - 0 1"
                                        << "";
        // Both c5 and e5 could take, yet the target d6 is listed once.
        QTest::newRow("pawns on both sides") << "4k3/8/8/2PpP3/8/8/8/4K3 w - - 0 1"
                                             << "d6";
        QTest::newRow("two targets") << "4k3/8/8/1pPp4/8/8/8/4K3 w - - 0 1"
                                     << "b6,d6";
        QTest::newRow("black to move") << "4k3/8/8/8/4pP2/8/8/4K3 b - - 0 1"
                                       << "f3";
        // Only one neighbouring file exists here, so the search for a capturing pawn must not run
        // off the board or wrap to the h-file.
        QTest::newRow("edge file") << "4k3/8/8/pP6/8/8/8/4K3 w - - 0 1"
                                   << "a6";
        // Taking would expose the king along the rank.
        QTest::newRow("pinned along the rank") << "8/8/8/KPp4r/8/8/8/4k3 w - - 0 1"
                                               << "";
        // A double step from d7 to d5 passes over d6, so a knight there rules it out as the last
        // move.
        QTest::newRow("target square occupied") << "4k3/8/3n4/3pP3/8/8/8/4K3 w - - 0 1"
                                                << "";
    }

    void en_passant_offers() {
        QFETCH(QString, fen);
        QFETCH(QString, offered);
        QCOMPARE(names(en_passant_choices(position(fen.toLatin1().constData()))), offered);
    }
};

// The class is declared in a .cpp file, so the code moc generates for Q_OBJECT has to be included
// after it.
QTEST_MAIN(TestBoardGeometry)
#include "test_board_geometry.moc"
