/*
 * Checks the move list when a game has side lines: how they are laid out as rows of tokens under
 * their move, which signals clicks and the context menu send, and how the result looks in
 * screenshots. Main-line moves are addressed by ply and cell, side-line moves by node id and token
 * rectangle. The helpers find a token by its text, and the tests then send mouse or menu events to
 * its centre. Node ids reported by the list are compared with those of the game it was given, and
 * the list has to be sized and filled before token positions are read.
 */
#include "chess/pgn_reader.h"
#include "gui/analysis/move_list.h"
#include "gui/look/theme.h"
#include "support/screenshot.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::review::MoveLabel;

namespace {

// Two side lines: one at White's first move (with a side line of its own inside), one at
// Black's second.
const char* TWO_SIDE_LINES =
    "[White \"Anna\"]\n[Black \"Ben\"]\n\n1. e4 (1. d4 d5 2. c4 (2. Nf3 Nf6) 2... e6) 1... e5 "
    "2. Nf3 Nc6 (2... d6 3. d4 exd4 4. Nxd4 Nf6 5. Nc3 Be7 6. Be2 O-O 7. O-O Re8) 3. Bb5 a6 "
    "4. Ba4 Nf6 *";

// The result is dereferenced at once, so this is meant for fixture text that is known to parse.
chess::Game game_of(const char* pgn) {
    return *chess::read_game(pgn);
}

QString cell_text(const MoveListWidget& list, int row, int column) {
    const QTableWidgetItem* item = list.table()->item(row, column);
    return item ? item->text() : QString();
}

QStringList token_texts(const MoveListWidget& list, int row) {
    QStringList out;
    for (const SideLineToken& token : list.side_tokens(row)) {
        out << token.text;
    }
    return out;
}

// The centre of the token for `san` in side row `row`, and its node.
std::pair<QPoint, chess::NodeId> token_point(const MoveListWidget& list, int row,
                                             const QString& san) {
    // Tokens and rectangles run in parallel, so one index serves both. The first token with the
    // wanted text wins; pick a text that is unique in its row.
    const auto& tokens = list.side_tokens(row);
    const auto rects = list.side_token_rects(row);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].text == san) {
            return {rects[i].center(), tokens[i].node};
        }
    }
    // qFatal ends the program, so a mistyped move stops the run here and no value has to be
    // returned.
    qFatal("no token %s", qPrintable(san));
}

// The event is delivered directly and the call returns with the menu still open, so the caller
// must close it. The result is null when no popup came up.
QMenu* open_menu_at(MoveListWidget& list, const QPoint& point) {
    QWidget* viewport = list.table()->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
    QApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

} // namespace

class TestMoveListSideLines : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and data row. The screenshots change the theme of the whole
    // application, and without this reset the change would leak into later tests.
    void cleanup() { apply_theme(*qApp, QStringLiteral("light")); }

    void side_lines_are_rows_under_their_move() {
        MoveListWidget list;
        list.resize(360, 600);
        list.show();
        QVERIFY(list.set_game(game_of(TWO_SIDE_LINES)));
        // Plies count the main line alone, so four full moves give 8. The rows come to 7: four for
        // the moves, two for the side lines, and one more because the first side line splits move
        // 1 in two.
        QCOMPARE(list.plies(), 8);
        // 1. e4 | (1. d4 ...) | 1. ... e5 | 2. Nf3 Nc6 | (2... d6 ...) | 3. Bb5 a6 | 4. Ba4 Nf6
        QCOMPARE(list.table()->rowCount(), 7);
        QCOMPARE(cell_text(list, 0, 0), QString("1."));
        QCOMPARE(cell_text(list, 0, 1), QString("e4"));
        QCOMPARE(cell_text(list, 0, 2), QString());
        QVERIFY(list.is_side_row(1));
        // The nested side line stays in the same row as its parent, set off by brackets that are
        // tokens of their own.
        QCOMPARE(token_texts(list, 1).join(' '), QString("1. d4 d5 2. c4 ( 2. Nf3 Nf6 ) 2... e6"));
        QCOMPARE(cell_text(list, 2, 0), QString("1."));
        QCOMPARE(cell_text(list, 2, 1), QString::fromUtf8("…"));
        QCOMPARE(cell_text(list, 2, 2), QString("e5"));
        // The split and the side rows shift the cells, so simple arithmetic on the ply no longer
        // works: ply 2 would be in row 0 without side lines but is in row 2 here.
        QCOMPARE(list.cell_of_ply(2), std::optional(std::pair{2, 2}));
        QCOMPARE(list.cell_of_ply(4), std::optional(std::pair{3, 2}));
        QVERIFY(list.is_side_row(4));
        QCOMPARE(token_texts(list, 4).first(), QString("2..."));
        QCOMPARE(list.cell_of_ply(8), std::optional(std::pair{6, 2}));
        QVERIFY(!list.ply_of_cell(1, 1));
        QVERIFY(!list.ply_of_cell(2, 1)); // the ellipsis is no move

        // A long side line wraps: its row grows, and no token leaves the row.
        const int tall = list.table()->rowHeight(4);
        QVERIFY2(tall > MoveListWidget::ROW_HEIGHT, qPrintable(QString::number(tall)));
        // Column 0 stands for the whole row here, which requires the side row to span all the
        // columns.
        const QRect row_rect = list.table()->visualRect(list.table()->model()->index(4, 0));
        for (const QRect& rect : list.side_token_rects(4)) {
            QVERIFY(row_rect.contains(rect));
        }
    }

    void clicks_report_plies_and_nodes() {
        MoveListWidget list;
        list.resize(360, 600);
        list.show();
        const chess::Game game = game_of(TWO_SIDE_LINES);
        QVERIFY(list.set_game(game));
        QSignalSpy plies(&list, &MoveListWidget::ply_selected);
        QSignalSpy nodes(&list, &MoveListWidget::node_selected);

        const auto [point, node] = token_point(list, 1, "c4");
        QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(nodes.size(), 1);
        QCOMPARE(nodes.at(0).at(0).toInt(), node);
        // A side-line move has no ply, so a click on it reports a node and nothing else.
        QVERIFY(plies.isEmpty());
        QCOMPARE(game.line(node).size(), std::size_t(3)); // 1. d4 d5 2. c4

        const QRect e5 = list.table()->visualRect(list.table()->model()->index(2, 2));
        QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, {}, e5.center());
        QCOMPARE(plies.size(), 1);
        QCOMPARE(plies.at(0).at(0).toInt(), 2);
        // A main-line click sends both signals. Index 1 is the second node report, after the
        // side-line click, and main-line nodes are stored from 0, so ply 2 is entry 1.
        QCOMPARE(nodes.at(1).at(0).toInt(), game.main_line_nodes()[1]);

        list.set_current_node(node);
        QCOMPARE(list.current_node(), node);
        // With a side-line move current there is no current ply, which reads as 0; going back to
        // main-line entry 3 gives ply 4.
        QCOMPARE(list.current_ply(), 0);
        list.set_current_node(game.main_line_nodes()[3]);
        QCOMPARE(list.current_ply(), 4);
    }

    // The menu reports the choice; the list itself changes nothing.
    void the_menu_reports_promote_and_delete() {
        MoveListWidget list;
        list.retranslate("en-US");
        list.resize(360, 600);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(list.set_game(game_of(TWO_SIDE_LINES)));
        QSignalSpy promote(&list, &MoveListWidget::promote_requested);
        QSignalSpy remove(&list, &MoveListWidget::delete_side_line_requested);

        const auto [nf6_point, nf6] = token_point(list, 1, "Nf6");
        QMenu* menu = open_menu_at(list, nf6_point);
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QString("Promote to main line"));
        QCOMPARE(menu->actions()[1]->text(), QString("Delete side line"));
        menu->actions()[0]->trigger();
        // Close the menu before the next one is opened, because open_menu_at returns whichever
        // popup is active.
        menu->close();
        QCOMPARE(promote.size(), 1);
        // The node is the clicked move itself, here inside the nested line, and not the first move
        // of its side line.
        QCOMPARE(promote.at(0).at(0).toInt(), nf6);

        const auto [d6_point, d6] = token_point(list, 4, "d6");
        menu = open_menu_at(list, d6_point);
        QVERIFY(menu);
        menu->actions()[1]->trigger();
        menu->close();
        QCOMPARE(remove.size(), 1);
        QCOMPARE(remove.at(0).at(0).toInt(), d6);
        QCOMPARE(list.table()->rowCount(), 7); // nothing changed by itself

        // A main-line move has no such menu.
        const QRect e4 = list.table()->visualRect(list.table()->model()->index(0, 1));
        QVERIFY(!open_menu_at(list, e4.center()));

        list.retranslate("zh-CN");
        // The earlier point is used again, which works because the game and the list's width are
        // unchanged.
        menu = open_menu_at(list, d6_point);
        QVERIFY(menu);
        QCOMPARE(menu->actions()[0]->text(), QString::fromUtf8("升为主线"));
        menu->close();
    }

    void screenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        for (const char* theme : {"light", "dark"}) {
            for (const char* language : {"en-US", "zh-CN"}) {
                QTest::newRow(qPrintable(QString("%1 %2").arg(theme, language)))
                    << theme << language;
            }
        }
    }
    void screenshots() {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        apply_theme(*qApp, theme);
        auto* list = new MoveListWidget();
        list->set_theme(theme);
        list->retranslate(language);
        const chess::Game game = game_of(TWO_SIDE_LINES);
        QVERIFY(list->set_game(game));
        // Eight labels for the eight main-line plies; side-line moves take none.
        list->set_labels({MoveLabel::book, MoveLabel::book, MoveLabel::best, MoveLabel::good,
                          MoveLabel::excellent, MoveLabel::inaccuracy, MoveLabel::best,
                          MoveLabel::mistake});
        test::SidePanelHost host(list, language == "zh-CN" ? QString::fromUtf8("局面") : "Position",
                                 QSize(380, 460));
        list->set_current_node(token_point(*list, 4, "Nxd4").second);
        QTest::qWait(30);
        test::save_screenshot(&host, QString("move_list_side_lines_%1_%2").arg(theme, language));

        const auto [point, node] = token_point(*list, 1, "c4");
        Q_UNUSED(node);
        QMenu* menu = open_menu_at(*list, point);
        QVERIFY(menu);
        QTest::qWait(30);
        // The menu is a window of its own and is missing from the host's picture, so it is grabbed
        // separately and painted on top. This has to happen before it is closed.
        QPixmap shot = host.grab();
        {
            // The braces end the painter before the picture is used any further; a pixmap should
            // not be copied or shown while it is still being painted on.
            QPainter painter(&shot);
            // A popup's position is in screen coordinates, so it is converted to the host's own.
            painter.drawPixmap(host.mapFromGlobal(menu->pos()), menu->grab());
        }
        menu->close();
        QLabel picture;
        picture.setPixmap(shot);
        picture.resize(shot.size());
        test::save_screenshot(&picture, QString("move_list_menu_%1_%2").arg(theme, language));
    }
};

QTEST_MAIN(TestMoveListSideLines)
#include "test_move_list_side_lines.moc"
