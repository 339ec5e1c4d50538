/*
 * Checks the graph of White's winning chances over a game, from its coordinate mapping to its
 * mouse signals, hover text, painted pixels and accessible summary. Most tests feed it one
 * invented 40-ply curve and turn plies into pixels with the graph's own GraphGeometry, so they
 * follow its layout rather than fixed positions. The graph only reports a chosen ply through
 * ply_selected; its marker moves when set_current_ply is called. The numbers in sample_curve are
 * tied to the expected strings and probe points, so changing one means changing the other.
 */
#include "app/i18n.h"
#include "gui/analysis/eval_graph.h"
#include "gui/board/board_palette.h"
#include "gui/look/theme.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::review::CurvePoint;
using tarnwick::review::MoveLabel;

namespace {

// The moves of a closed Spanish, 20 moves each.
const QStringList SAMPLE_MOVES{"e4",   "e5",  "Nf3", "Nc6",  "Bb5", "a6",   "Ba4",  "Nf6",
                               "O-O",  "Be7", "Re1", "b5",   "Bb3", "d6",   "c3",   "O-O",
                               "h3",   "Na5", "Bc2", "c5",   "d4",  "Qc7",  "Nbd2", "cxd4",
                               "cxd4", "Nc6", "Nb3", "a5",   "Be3", "a4",   "Nbd2", "Bd7",
                               "Rc1",  "Qb7", "Qe2", "Rfe8", "Bd3", "Rab8", "dxe5", "dxe5"};

// Made-up values over those moves: even, an Inaccuracy at ply 12, a Blunder at ply 21 by
// White after which White's chances still climb (the values are invented), a mate at the end.
QList<CurvePoint> sample_curve() {
    QList<CurvePoint> points;
    // A default point stands for the start position, so that a point's index equals its ply and
    // the list holds 41 points for 40 moves.
    points.append(CurvePoint{});
    for (int ply = 1; ply <= 40; ++ply) {
        CurvePoint p;
        p.ply = ply;
        // The first six plies are book and carry no known evaluation, though cp is filled in. The
        // hover text for ply 3 relies on this by showing no value.
        p.known = ply > 6;
        p.book = ply <= 6;
        // At ply 21 this gives 150 + 21 * 20 = 570 centipawns, which the hover test expects as
        // "+5.70".
        p.cp = ply < 21 ? (ply % 2 ? 30 : -20) : 150 + ply * 20;
        // The chances are 70.0 at ply 21 and grow by 1.2 a ply, so ply 38 stands at 70 + 17 * 1.2
        // = 90.4, still clearly below the top edge.
        p.white_win = ply <= 6 ? 50.0 : (ply < 21 ? 52.0 : 70.0 + (ply - 21) * 1.2);
        // Two plies share a move number: ply 21 gives (21 + 1) / 2 = 11 and "11. d4", ply 40 gives
        // 41 / 2 = 20 and "20... dxe5". The move list starts at 0, hence ply - 1.
        p.move = QString("%1%2 %3")
                     .arg((ply + 1) / 2)
                     .arg(ply % 2 ? "." : "...")
                     .arg(SAMPLE_MOVES[ply - 1]);
        p.label =
            ply == 21 ? MoveLabel::blunder : (ply == 12 ? MoveLabel::inaccuracy : MoveLabel::best);
        if (ply == 39) {
            p.mate = 3;
            // A mate replaces the centipawn value, so cp is emptied rather than left at a number.
            p.cp.reset();
            p.white_win = 100.0;
        }
        if (ply == 40) {
            // Mate in 0 means the game is over on the board; the hover then shows the result "1-0"
            // in place of a distance.
            p.mate = 0;
            p.cp.reset();
            p.white_win = 100.0;
        }
        points.append(p);
    }
    return points;
}

struct Shown {
    EvalGraph graph;
    Shown() {
        graph.resize(400, 84);
        graph.set_points(sample_curve());
        graph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&graph));
    }
};

// Halfway up the plot, as only the horizontal position chooses a ply. The geometry is read at the
// time of the call, so the graph must already have its final size.
QPoint at_ply(const EvalGraph& graph, int ply) {
    const GraphGeometry g = graph.geometry_now();
    return QPointF(g.x_of(ply), g.plot.center().y()).toPoint();
}

} // namespace

class TestEvalGraph : public QObject {
    Q_OBJECT
private slots:
    void geometry_round_trips_every_ply() {
        const GraphGeometry g(QSizeF(400, 84), 40);
        for (int ply = 0; ply <= 40; ++ply) {
            // Converting a ply to x and back must give the same ply, or a click on a mark would
            // select its neighbour.
            QCOMPARE(g.ply_at(g.x_of(ply)), ply);
        }
        // Positions outside the plot clamp to the first and last ply, so a drag past the edge
        // stays in range.
        QCOMPARE(g.ply_at(-50), 0);
        QCOMPARE(g.ply_at(900), 40);
        QCOMPARE(g.y_of(100), g.plot.top());
        QCOMPARE(g.y_of(0), g.plot.bottom());
        // With no moves there is no width to divide among plies; any x must still give ply 0.
        QCOMPARE(GraphGeometry(QSizeF(400, 84), 0).ply_at(200), 0);
    }

    void click_and_drag_report_plies() {
        Shown shown;
        EvalGraph& graph = shown.graph;
        QSignalSpy spy(&graph, &EvalGraph::ply_selected);
        QTest::mouseClick(&graph, Qt::LeftButton, {}, at_ply(graph, 21));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.takeFirst().at(0).toInt(), 21);

        QTest::mousePress(&graph, Qt::LeftButton, {}, at_ply(graph, 10));
        QTest::mouseMove(&graph, at_ply(graph, 11));
        QTest::mouseMove(&graph, at_ply(graph, 11)); // the same ply is not reported twice
        QTest::mouseMove(&graph, at_ply(graph, 14));
        QTest::mouseRelease(&graph, Qt::LeftButton, {}, at_ply(graph, 14));
        QList<int> plies;
        for (const auto& args : spy) {
            plies.append(args.at(0).toInt());
        }
        // The press itself reports 10, and the jump from 11 to 14 reports only where the pointer
        // landed, not 12 and 13.
        QCOMPARE(plies, QList<int>({10, 11, 14}));
        // Moving without the button only hovers.
        spy.clear();
        QTest::mouseMove(&graph, at_ply(graph, 30));
        QCOMPARE(spy.size(), 0);
        // The view does not move its own marker: the owner answers with set_current_ply.
        QCOMPARE(graph.current_ply(), 0);
    }

    void hover_shows_move_value_and_label() {
        Shown shown;
        EvalGraph& graph = shown.graph;
        QTest::mouseMove(&graph, at_ply(graph, 21));
        QCOMPARE(graph.hovered_ply(), 21);
        QCOMPARE(graph.hover_text(), QString::fromUtf8("11. d4  +5.70 \u00B7 Blunder"));
        QTest::mouseMove(&graph, at_ply(graph, 40));
        QCOMPARE(graph.hover_text(), QString::fromUtf8("20... dxe5  1-0 \u00B7 Best"));
        QTest::mouseMove(&graph, at_ply(graph, 3));
        QCOMPARE(graph.hover_text(), QString::fromUtf8("2. Nf3 \u00B7 Best")); // book: no value
        QEvent leave(QEvent::Leave);
        // sendEvent delivers at once, so the hover state can be checked on the next line without
        // waiting.
        QApplication::sendEvent(&graph, &leave);
        QVERIFY(!graph.hovered_ply());
        QVERIFY(graph.hover_text().isEmpty());
    }

    // The marks are painted where the geometry puts them, in the label's colour; a mate sits
    // at the top edge.
    void paints_marks_in_label_colours() {
        Shown shown;
        EvalGraph& graph = shown.graph;
        // Ply 30 keeps the cursor away from the plies probed below.
        graph.set_current_ply(30);
        const QImage image = graph.grab().toImage();
        const GraphGeometry g = graph.geometry_now();
        // Allows a difference under 30 per colour channel, because antialiased edges blend with
        // what lies beside them.
        const auto near = [&](QPointF at, const QColor& want) {
            const QColor got = image.pixelColor(at.toPoint());
            return std::abs(got.red() - want.red()) < 30 &&
                   std::abs(got.green() - want.green()) < 30 &&
                   std::abs(got.blue() - want.blue()) < 30;
        };
        // The heights 70 and 52 are the white_win values sample_curve gives plies 21 and 12.
        QVERIFY(near({g.x_of(21), g.y_of(70)}, move_label_color(MoveLabel::blunder)));
        QVERIFY(near({g.x_of(12), g.y_of(52)}, move_label_color(MoveLabel::inaccuracy)));
        // Under the curve White's colour, above it the track's.
        QVERIFY(near({g.x_of(35), g.plot.bottom() - 3}, canvas_palette("light").eval_light));
        QVERIFY(near({g.x_of(9), g.plot.top() + 3}, canvas_palette("light").eval_dark));
        // The end is a mate: the area reaches the top edge there.
        QVERIFY(near({g.x_of(39) + 3, g.plot.top() + 1.5}, canvas_palette("light").eval_light));
        QVERIFY(near({g.x_of(38) - 3, g.plot.top() + 1.5}, canvas_palette("light").eval_dark));

        // The shown ply on the Blunder keeps the Blunder's red under the cursor's ring.
        graph.set_current_ply(21);
        const QImage on_blunder = graph.grab().toImage();
        const QColor centre = on_blunder.pixelColor(QPointF(g.x_of(21), g.y_of(70)).toPoint());
        const QColor red = move_label_color(MoveLabel::blunder);
        QVERIFY2(std::abs(centre.red() - red.red()) < 30 &&
                     std::abs(centre.green() - red.green()) < 30 &&
                     std::abs(centre.blue() - red.blue()) < 30,
                 qPrintable(centre.name()));
    }

    void accessible_name_and_summary() {
        for (const QString language : {"en-US", "zh-CN"}) {
            EvalGraph graph;
            graph.retranslate(language);
            QCOMPARE(graph.accessibleName(), t("graph_name", language));
            QCOMPARE(graph.accessibleDescription(), t("graph_empty", language));
            graph.set_points(sample_curve());
            // A brace left in the text would be a placeholder that was not filled in.
            QVERIFY(!graph.accessibleDescription().contains('{'));
        }
        EvalGraph graph;
        graph.retranslate("en-US");
        graph.set_points(sample_curve());
        // Plies 39 and 40 both stand at 100%; the summary names the earlier, 20. dxe5. The 40
        // moves counted are plies, without the start point.
        QCOMPARE(graph.accessibleDescription(),
                 QString("40 moves; White's chances end at 100%, lowest 50% after the start, "
                         "highest 100% after 20. dxe5."));
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                auto* graph = new EvalGraph;
                graph->set_theme(theme);
                graph->retranslate(language);
                graph->set_points(sample_curve());
                graph->set_current_ply(21);
                test::SidePanelHost host(graph, t("tab_analysis", language), {420, 140});
                // Comes after the graph is placed in its host, because at_ply uses the size the
                // graph has at that moment.
                QTest::mouseMove(graph, at_ply(*graph, 21));
                test::save_screenshot(&host, "eval_graph_" + theme + "_" + language);
            }
        }
        apply_theme(*qApp, "light");
    }
};

QTEST_MAIN(TestEvalGraph)
#include "test_eval_graph.moc"
