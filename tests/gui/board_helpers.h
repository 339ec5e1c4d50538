/*
 * Helpers that let board tests speak in square names and UCI moves instead of pixels and objects.
 * A name is parsed to a square, the canvas geometry turns it into a point, and the mouse helpers
 * send their events to the canvas at that point. Points are therefore in canvas coordinates and do
 * not fit the BoardWidget around it.
 */
#pragma once

#include "chess/position.h"
#include "gui/board/board_canvas.h"
#include "gui/board/board_widget.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QStringList>
#include <QTest>

namespace tarnwick::test {

inline chess::Square square(const char* name) {
    // The parse result is dereferenced unchecked, so the name must be a valid square such as "e4".
    return *chess::parse_square(name);
}

inline QPoint square_point(const gui::BoardWidget& board, chess::Square sq) {
    return board.canvas()->board_geometry().square_center(sq).toPoint();
}

inline QPoint square_point(const gui::BoardWidget& board, const char* name) {
    return square_point(board, square(name));
}

inline std::vector<chess::Move> uci_moves(const QStringList& moves) {
    std::vector<chess::Move> out;
    for (const QString& text : moves) {
        // Each text must be valid UCI, such as "e2e4"; legality on a board is not looked at here.
        out.push_back(*chess::Move::parse_uci(text.toStdString()));
    }
    return out;
}

inline QStringList uci_texts(const std::vector<chess::Move>& moves) {
    QStringList out;
    for (const chess::Move move : moves) {
        out << QString::fromStdString(move.to_uci());
    }
    return out;
}

// A pointer move without a pressed button, as the window system would deliver it.
inline void hover(QWidget* widget, QPoint point) {
    QMouseEvent move(QEvent::MouseMove, QPointF(point), QPointF(widget->mapToGlobal(point)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers at once, so the widget has handled the move when this returns.
    QApplication::sendEvent(widget, &move);
}

// Press on `from`, travel in small steps to `to` and let go there.
inline void drag(QWidget* canvas, QPoint from, QPoint to) {
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    const int steps = 6;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on `to`: over 100 pixels
        // the steps are 17, 33, 50, 67, 83 and 100, while a rounded sixth taken six times would
        // end at 102.
        QTest::mouseMove(canvas, from + (to - from) * i / steps);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
}

inline void drag(const gui::BoardWidget& board, const char* from, const char* to) {
    drag(board.canvas(), square_point(board, from), square_point(board, to));
}

inline void click(const gui::BoardWidget& board, const char* name,
                  Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(board.canvas(), button, {}, square_point(board, name));
}

// Anderssen - Kieseritzky, London 1851: 45 plies with captures, checks and a mate.
inline const char* IMMORTAL_GAME =
    "[Event \"London\"]\n[White \"Anderssen\"]\n[Black \"Kieseritzky\"]\n[Result \"1-0\"]\n\n"
    "1. e4 e5 2. f4 exf4 3. Bc4 Qh4+ 4. Kf1 b5 5. Bxb5 Nf6 6. Nf3 Qh6 7. d3 Nh5 8. Nh4 Qg5 "
    "9. Nf5 c6 10. g4 Nf6 11. Rg1 cxb5 12. h4 Qg6 13. h5 Qg5 14. Qf3 Ng8 15. Bxf4 Qf6 "
    "16. Nc3 Bc5 17. Nd5 Qxb2 18. Bd6 Bxg1 19. e5 Qxa1+ 20. Ke2 Na6 21. Nxg7+ Kd8 "
    "22. Qf6+ Nxf6 23. Be7# 1-0\n";

} // namespace tarnwick::test
