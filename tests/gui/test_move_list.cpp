/*
 * Drives MoveListWidget with PGN text and checks the table it builds (number, White, Black), the
 * mapping between plies and cells, and the washes it paints. Plies count from 1 at the first move
 * of the text, and ply 0 stands for no current move. A function ending in _data fills a table of
 * cases, and the test of the same name without that ending runs once per row and fetches the
 * columns by name. Tests that click, hover or compare painted cells go through Shown, which puts
 * the list on screen first; the others use a bare widget. Every test builds its own list, so no
 * state carries over.
 */
#include "gui/analysis/move_list.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::review::MoveLabel;

namespace {

const QString FIVE_PLIES = "1. e4 e5 2. Nf3 Nc6 3. Bb5 *";
// Black moves first here, so the offset is 1 and the first White cell stays blank. A move lies in
// half-move slot ply - 1 + offset: ply 1 is in slot 1 (row 0, Black) and ply 2 in slot 2 (row 1,
// White).
const QString BLACK_FROM_24 =
    "[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 24\"]\n\n24... Kd7 25. e4 Ke6 *";
// The Game of the Century: 82 plies.
const QString LONG_GAME =
    "[White \"Donald Byrne\"]\n[Black \"Robert James Fischer\"]\n[Result \"0-1\"]\n\n"
    "1. Nf3 Nf6 2. c4 g6 3. Nc3 Bg7 4. d4 O-O 5. Bf4 d5 6. Qb3 dxc4 7. Qxc4 c6 8. e4 "
    "Nbd7 9. Rd1 Nb6 10. Qc5 Bg4 11. Bg5 Na4 12. Qa3 Nxc3 13. bxc3 Nxe4 14. Bxe7 Qb6 "
    "15. Bc4 Nxc3 16. Bc5 Rfe8+ 17. Kf1 Be6 18. Bxb6 Bxc4+ 19. Kg1 Ne2+ 20. Kf1 "
    "Nxd4+ 21. Kg1 Ne2+ 22. Kf1 Nc3+ 23. Kg1 axb6 24. Qb4 Ra4 25. Qxb6 Nxd1 26. h3 "
    "Rxa2 27. Kh2 Nxf2 28. Re1 Rxe1 29. Qd8+ Bf8 30. Nxe1 Bd5 31. Nf3 Ne4 32. Qb8 b5 "
    "33. h4 h5 34. Ne5 Kg7 35. Kg1 Bc5+ 36. Kf1 Ng3+ 37. Ke1 Bb4+ 38. Kd1 Bb3+ 39. "
    "Kc1 Ne2+ 40. Kb1 Nc3+ 41. Kc1 Rc2# 0-1";

// A cell with no item reads the same as one with blank text, so callers need not know which of the
// two the widget uses.
QString cell_text(const MoveListWidget& list, int row, int column) {
    const QTableWidgetItem* item = list.table()->item(row, column);
    return item ? item->text() : QString();
}

// The rectangle is in viewport coordinates and moves with the scroll position, so fetch it again
// after anything that may scroll.
QRect cell_rect(const MoveListWidget& list, int row, int column) {
    return list.table()->visualRect(list.table()->model()->index(row, column));
}

// Item views take mouse input on their viewport, and cell_rect gives viewport coordinates, so the
// click goes there and not to the table itself.
void click_cell(MoveListWidget& list, int row, int column) {
    QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, {},
                      cell_rect(list, row, column).center());
}

// How far the wash reaches to the right on the cell's middle pixel row: the last column whose
// colour differs from the cell's far right end.
int wash_right_edge(const QImage& image, const QRect& cell) {
    const int y = cell.center().y();
    // The ground colour is sampled near the right end, so the result holds only while the wash
    // stops short of that pixel. Text counts as a difference too, which does no harm as long as
    // the wash ends to the right of it.
    const QColor ground = image.pixelColor(cell.right() - 1, y);
    // Stays -1 when the whole row has one colour, which no real wash edge can match.
    int edge = -1;
    for (int x = cell.left(); x < cell.right(); ++x) {
        if (image.pixelColor(x, y) != ground) {
            edge = x;
        }
    }
    return edge;
}

// The size is set before the moves are loaded, and the constructor waits for exposure, so cell
// rectangles and grabbed images come from a window that is laid out at the wanted size.
struct Shown {
    MoveListWidget list;
    explicit Shown(const QString& pgn, QSize size = {300, 400}) {
        list.resize(size);
        list.show();
        list.set_moves(pgn);
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }
};

} // namespace

class TestMoveList : public QObject {
    Q_OBJECT
private slots:
    void rows_and_numbers_data() {
        QTest::addColumn<QString>("pgn");
        QTest::addColumn<int>("plies");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("cells"); // row by row: number | White | Black
        QTest::newRow("standard start, five plies")
            << FIVE_PLIES << 5 << 0
            << QStringList{"1.", "e4", "e5", "2.", "Nf3", "Nc6", "3.", "Bb5", ""};
        // Three plies with offset 1 fill slots 1 to 3, which gives two rows: the first holds a
        // lone Black move and the second a full pair.
        QTest::newRow("Black to move at move 24")
            << BLACK_FROM_24 << 3 << 1 << QStringList{"24.", "", "Kd7", "25.", "e4", "Ke6"};
        QTest::newRow("castling, capture, promotion and mate in SAN")
            << "[FEN \"r3k3/1P6/8/8/8/8/8/R3K2R w KQq - 0 1\"]\n\n1. O-O Kd7 2. bxa8=Q *" << 3 << 0
            << QStringList{"1.", "O-O", "Kd7", "2.", "bxa8=Q", ""};
    }
    void rows_and_numbers() {
        QFETCH(QString, pgn);
        QFETCH(int, plies);
        QFETCH(int, offset);
        QFETCH(QStringList, cells);
        MoveListWidget list;
        QVERIFY(list.set_moves(pgn));
        QCOMPARE(list.plies(), plies);
        QCOMPARE(list.offset(), offset);
        // The loop below reads just the cells in the expected list, so this check has to come
        // first to catch surplus rows. Index 5, for example, maps to row 1, column 2.
        QCOMPARE(list.table()->rowCount() * 3, cells.size());
        for (int i = 0; i < cells.size(); ++i) {
            QCOMPARE(cell_text(list, i / 3, i % 3), cells[i]);
        }
        QCOMPARE(list.current_ply(), 0);
    }

    void text_without_moves_changes_nothing_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("prose") << "just some words";
        QTest::newRow("tags only") << "[Event \"x\"]\n[Result \"*\"]\n\n*";
    }
    void text_without_moves_changes_nothing() {
        QFETCH(QString, text);
        MoveListWidget list;
        QVERIFY(list.set_moves(FIVE_PLIES));
        // Only two labels for five plies: a shorter list is allowed and covers the first moves.
        list.set_labels({MoveLabel::book, MoveLabel::book});
        list.set_current_ply(2);
        // A rejected text must leave the moves, the current ply and the labels as they were, so
        // all three are set beforehand and checked afterwards.
        QVERIFY(!list.set_moves(text));
        QCOMPARE(list.plies(), 5);
        QCOMPARE(list.current_ply(), 2);
        QCOMPARE(cell_text(list, 2, 1), QString("Bb5"));
        QCOMPARE(list.table()->item(0, 1)->toolTip(), QString("Book"));
    }

    void new_moves_drop_labels_and_current_move() {
        MoveListWidget list;
        list.set_moves(FIVE_PLIES);
        list.set_labels({MoveLabel::best, MoveLabel::blunder});
        list.set_current_ply(3);
        QVERIFY(list.set_moves(BLACK_FROM_24));
        QCOMPARE(list.current_ply(), 0);
        // In the old game this cell held ply 2 with the blunder label; in the new one it holds ply
        // 1. A label left behind by position would show up here.
        QCOMPARE(list.table()->item(0, 2)->toolTip(), QString());
        QVERIFY(!list.table()->item(0, 2)->data(Qt::UserRole).isValid());
        // Clearing also resets the numbering, so a list that started at move 24 with offset 1 goes
        // back to move 1 with offset 0.
        list.clear();
        QCOMPARE(list.table()->rowCount(), 0);
        QCOMPARE(list.plies(), 0);
        QCOMPARE(list.offset(), 0);
        QCOMPARE(list.first_number(), 1);
    }

    void clicks_report_plies_data() {
        QTest::addColumn<QString>("pgn");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("ply"); // 0: nothing is emitted
        QTest::newRow("Black move of the second row") << FIVE_PLIES << 1 << 2 << 4;
        QTest::newRow("White move of the first row") << FIVE_PLIES << 0 << 1 << 1;
        // A number cell acts for White's move in its row: row 2 gives ply 2 * 2 + 1 = 5. When
        // White has no move in the row, as in the game that starts with Black, the click reports
        // nothing.
        QTest::newRow("number cell selects White's move") << FIVE_PLIES << 2 << 0 << 5;
        QTest::newRow("empty Black cell of the last row") << FIVE_PLIES << 2 << 2 << 0;
        QTest::newRow("number of a row that starts with Black") << BLACK_FROM_24 << 0 << 0 << 0;
        QTest::newRow("empty White cell before Black's first move") << BLACK_FROM_24 << 0 << 1 << 0;
        QTest::newRow("Black's first move") << BLACK_FROM_24 << 0 << 2 << 1;
        QTest::newRow("White's reply") << BLACK_FROM_24 << 1 << 1 << 2;
    }
    void clicks_report_plies() {
        QFETCH(QString, pgn);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, ply);
        Shown shown(pgn);
        // The spy is attached after the moves are loaded, so the counts below cover the click
        // alone.
        QSignalSpy spy(&shown.list, &MoveListWidget::ply_selected);
        click_cell(shown.list, row, column);
        if (ply == 0) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toInt(), ply);
        }
    }

    void highlight_follows_the_current_ply() {
        Shown shown(FIVE_PLIES);
        MoveListWidget& list = shown.list;
        // The picture without a current move is the baseline: first to show that the wash changes
        // a pixel, and at the end to show that ply 0 removes it completely.
        const QImage before = list.table()->viewport()->grab().toImage();
        for (const int ply : {1, 4, 5}) {
            list.set_current_ply(ply);
            // The mapping returns an optional (row, column) pair, and taking its value is valid
            // because the plies used here all lie in 1 to 5. Ply 4, for example, is at row 1,
            // column 2.
            const auto cell = *list.cell_of_ply(ply);
            for (int row = 0; row < 3; ++row) {
                for (int column = 0; column < 3; ++column) {
                    QCOMPARE(list.is_current_cell(row, column),
                             row == cell.first && column == cell.second);
                }
            }
            const QImage image = list.table()->viewport()->grab().toImage();
            const QRect rect = cell_rect(list, cell.first, cell.second);
            // Just inside the wash's left end, clear of the text.
            const QPoint probe(rect.left() + MoveListWidget::MOVE_MARGIN - 5, rect.center().y());
            QVERIFY(image.pixelColor(probe) != before.pixelColor(probe));
        }
        list.set_current_ply(0);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                QVERIFY(!list.is_current_cell(row, column));
            }
        }
        QCOMPARE(list.table()->viewport()->grab().toImage(), before);
    }

    void current_move_scrolls_into_view() {
        Shown shown(LONG_GAME, {300, 240});
        MoveListWidget& list = shown.list;
        QCOMPARE(list.plies(), 82);
        QScrollBar* bar = list.table()->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        // The order matters: far down, to the very end, then back up, so scrolling is tried in
        // both directions. The plies lie in rows 29, 40 and 14.
        for (const int ply : {60, 82, 30}) {
            list.set_current_ply(ply);
            const auto cell = *list.cell_of_ply(ply);
            const QRect rect = cell_rect(list, cell.first, cell.second);
            const QRect view = list.table()->viewport()->rect();
            QVERIFY2(view.contains(rect), qPrintable(QString::number(ply)));
            if (ply != 82) { // the last rows cannot be centred
                QVERIFY(qAbs(rect.center().y() - view.center().y()) <= MoveListWidget::ROW_HEIGHT);
            }
        }
        const int value = bar->value();
        QVERIFY(value > 0);
        // Neither ply 0 nor a ply past the end of the game has a cell to show, so the view must
        // stay where the reader left it.
        list.set_current_ply(0);
        QCOMPARE(bar->value(), value);
        list.set_current_ply(200);
        QCOMPARE(bar->value(), value);
    }

    void labels_attach_to_moves() {
        MoveListWidget list;
        list.set_moves(FIVE_PLIES);
        // Ply 2 has an explicit gap and plies 4 and 5 lie past the end of the list; both ways of
        // having no label must look the same.
        list.set_labels({MoveLabel::book, std::nullopt, MoveLabel::blunder});
        const QStringList tips{"Book", "", "Blunder", "", ""};
        for (int ply = 1; ply <= 5; ++ply) {
            const auto [row, column] = *list.cell_of_ply(ply);
            const QTableWidgetItem* item = list.table()->item(row, column);
            QCOMPARE(item->toolTip(), tips[ply - 1]);
            // The user role holds the label as an integer, and an invalid value means no mark.
            // Turning it back into text proves that mark and tooltip agree.
            const QVariant mark = item->data(Qt::UserRole);
            QCOMPARE(mark.isValid() ? to_text(MoveLabel(mark.toInt())) : QString(), tips[ply - 1]);
        }
        // The current move survives new labels and a new theme.
        list.set_current_ply(3);
        list.set_labels({});
        list.set_theme("dark");
        QCOMPARE(list.current_ply(), 3);
        QCOMPARE(list.table()->item(1, 1)->toolTip(), QString());
    }

    void wash_hugs_text_and_mark() {
        const QRect cell(40, 68, 120, MoveListWidget::ROW_HEIGHT);
        const MoveCellGeometry plain = move_cell_geometry(cell, 30, false);
        // The wash starts 2 pixels in from the cell's left and top and is 20 wider than the text:
        // 30 + 20 = 50. A mark adds 30 more, which makes 80, and the 16-pixel mark at x 96 ends at
        // 111, inside the wash that ends at 121.
        QCOMPARE(plain.wash, QRect(42, 70, 50, 30));
        QVERIFY(!plain.mark);
        const MoveCellGeometry marked = move_cell_geometry(cell, 30, true);
        QCOMPARE(marked.wash, QRect(42, 70, 80, 30));
        QCOMPARE(*marked.mark, QRect(96, 77, 16, 16));
        QVERIFY(marked.wash.contains(*marked.mark));
        QCOMPARE(number_cell_wash(cell), QRect(43, 70, 114, 30));

        // On screen the current move's wash ends where the geometry says, with and without a
        // mark.
        Shown shown(FIVE_PLIES, {420, 300});
        MoveListWidget& list = shown.list;
        list.set_labels({MoveLabel::blunder});
        for (const int ply : {1, 2}) {
            list.set_current_ply(ply);
            const auto [row, column] = *list.cell_of_ply(ply);
            const QRect rect = cell_rect(list, row, column);
            // The expected width is measured in bold because the current move is the one being
            // drawn; a regular font would give a narrower wash than the one on screen.
            QFont bold = list.table()->font();
            bold.setBold(true);
            const int advance = QFontMetrics(bold).horizontalAdvance(list.texts()[ply - 1]);
            // Only the first ply was given a label, so only its geometry includes room for a mark.
            const QRect wash = move_cell_geometry(rect, advance, ply == 1).wash;
            const QImage image = list.table()->viewport()->grab().toImage();
            QVERIFY2(qAbs(wash_right_edge(image, rect) - wash.right()) <= 1,
                     qPrintable(QString("ply %1: %2 against %3")
                                    .arg(ply)
                                    .arg(wash_right_edge(image, rect))
                                    .arg(wash.right())));
        }
    }

    void hover_washes_only_moves() {
        Shown shown(BLACK_FROM_24);
        MoveListWidget& list = shown.list;
        QWidget* viewport = list.table()->viewport();
        QTest::mouseMove(viewport, cell_rect(list, 0, 2).center());
        QTRY_VERIFY(list.is_hover_cell(0, 2));
        QTest::mouseMove(viewport, cell_rect(list, 0, 1).center());
        // Mouse moves are handled through the event loop, hence the retry. Waiting for the old
        // cell to lose its hover proves that the second move has arrived, so the next check on the
        // blank cell means something.
        QTRY_VERIFY(!list.is_hover_cell(0, 2));
        QVERIFY(!list.is_hover_cell(0, 1));
        QTest::mouseMove(viewport, cell_rect(list, 1, 0).center());
        QTRY_VERIFY(list.is_hover_cell(1, 0));
    }

    void colours_follow_the_theme() {
        MoveListWidget list;
        const QColor light_current = list.row_color("current");
        QCOMPARE(light_current, QColor(16, 20, 26, 30));
        QCOMPARE(list.row_color("hover"), QColor(16, 20, 26, 14));
        QCOMPARE(list.number_color(), QColor("#5c636c"));
        list.set_theme("dark");
        QCOMPARE(list.row_color("current"), QColor(255, 255, 255, 38));
        QCOMPARE(list.number_color(), QColor("#9aa1aa"));
        // An unknown theme name gives the light colours. Coming from dark shows that this is a
        // real fallback and not just the previous theme being kept.
        list.set_theme("sepia");
        QCOMPARE(list.row_color("current"), light_current);
        QVERIFY(!list.label_icon(MoveLabel::blunder).isNull());
        // A mark is the label's icon in the label's colour.
        const QImage mark = list.label_icon(MoveLabel::blunder).pixmap(16, 16).toImage();
        bool tinted = false;
        for (int y = 0; y < mark.height(); ++y) {
            for (int x = 0; x < mark.width(); ++x) {
                const QColor pixel = mark.pixelColor(x, y);
                // Pixels on the icon's soft edges are partly transparent and may not hold the
                // exact colour, so only fully opaque ones are compared. The flag makes sure that
                // at least one was found; otherwise the loop would pass without comparing
                // anything.
                if (pixel.alpha() == 255) {
                    QCOMPARE(pixel.rgb(), QColor("#ca3431").rgb());
                    tinted = true;
                }
            }
        }
        QVERIFY(tinted);
    }
};

QTEST_MAIN(TestMoveList)
#include "test_move_list.moc"
