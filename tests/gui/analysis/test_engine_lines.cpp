/*
 * Checks the panel that lists an engine's candidate lines, driving it with synthetic mouse and key
 * events and watching its signals through QSignalSpy. Three fixed lines go in through set_lines
 * with a search depth, and the tests read back the heading, the row texts and the move lists the
 * signals carry. Shown gives the interaction tests a sized, English, exposed panel, because row
 * positions mean something only once the list is laid out.
 */
#include "app/i18n.h"
#include "gui/analysis/engine_lines.h"
#include "gui/look/theme.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

// The tests index this list by row, so a click on row 1 must deliver LINES[1].uci and the order
// matters. Row 0 has twelve moves and the others three and four, which the height comparison below
// relies on.
const QList<ShownLine> LINES{
    {"+0.35",
     "12. Nf3 Nc6 13. d4 exd4 14. Nxd4 Nf6 15. Nc3 Be7 16. Be2 O-O 17. O-O d5",
     {"g1f3", "b8c6", "d2d4", "e5d4", "f3d4", "g8f6", "b1c3", "f8e7", "f1e2", "e8g8", "e1g1",
      "d7d5"}},
    {"+0.20", "12. d4 exd4 13. Qxd4", {"d2d4", "e5d4", "d1d4"}},
    {"#-3", "12. Kh1 Qh4 13. g3 Qxg3", {"g1h1", "d8h4", "g2g3", "h4g3"}},
};

// The rectangle is in viewport coordinates, so the point has to be sent to list()->viewport(), not
// to the list or the panel. The row must exist, since item() gives null outside the range.
QPoint row_center(EngineLines& panel, int row) {
    return panel.list()->visualItemRect(panel.list()->item(row)).center();
}

struct Shown {
    EngineLines panel;
    Shown() {
        panel.resize(340, 260);
        panel.retranslate("en-US");
        panel.set_lines(LINES, 18);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
    }
};

} // namespace

class TestEngineLines : public QObject {
    Q_OBJECT
private slots:
    void shows_value_depth_and_wrapped_moves() {
        Shown shown;
        QCOMPARE(shown.panel.heading(), QString::fromUtf8("Engine lines \u00B7 depth 18"));
        QCOMPARE(shown.panel.list()->count(), 3);
        QVERIFY(shown.panel.list()->item(0)->text().startsWith("+0.35   12. Nf3"));
        // The long line wraps instead of running out of the panel.
        const QRect first = shown.panel.list()->visualItemRect(shown.panel.list()->item(0));
        const QRect second = shown.panel.list()->visualItemRect(shown.panel.list()->item(1));
        // Integer arithmetic: if the short row is 20 px high, the long one must be over 30 px,
        // which takes more than one line of text.
        QVERIFY2(first.height() > second.height() * 3 / 2,
                 qPrintable(QString("%1 vs %2").arg(first.height()).arg(second.height())));
        QVERIFY(first.width() <= shown.panel.list()->viewport()->width());
        shown.panel.clear();
        QCOMPARE(shown.panel.list()->count(), 0);
        QCOMPARE(shown.panel.heading(), QString("Engine lines"));
    }

    void click_previews_enter_and_double_click_play() {
        Shown shown;
        EngineLines& panel = shown.panel;
        QSignalSpy previewed(&panel, &EngineLines::line_previewed);
        QSignalSpy played(&panel, &EngineLines::line_played);
        QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, row_center(panel, 1));
        QCOMPARE(previewed.size(), 1);
        // takeFirst also empties the spy, so the next size check counts from zero again.
        QCOMPARE(previewed.takeFirst().at(0).toStringList(), LINES[1].uci);
        QCOMPARE(played.size(), 0);

        panel.list()->setFocus();
        // Moving the current row by keyboard previews too, from row 1 to row 2, without a click.
        QTest::keyClick(panel.list(), Qt::Key_Down);
        QCOMPARE(previewed.size(), 1);
        QCOMPARE(previewed.takeFirst().at(0).toStringList(), LINES[2].uci);
        QTest::keyClick(panel.list(), Qt::Key_Return);
        QCOMPARE(played.size(), 1);
        QCOMPARE(played.takeFirst().at(0).toStringList(), LINES[2].uci);

        // A widget's double click arrives as press, release, double-click, release.
        const QPoint at = row_center(panel, 0);
        QTest::mousePress(panel.list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(panel.list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(panel.list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(panel.list()->viewport(), Qt::LeftButton, {}, at);
        // Exactly one play for the whole sequence: the leading press and release must not add a
        // second. The earlier play was already taken out of the spy.
        QCOMPARE(played.size(), 1);
        QCOMPARE(played.last().at(0).toStringList(), LINES[0].uci);
    }

    // A search's updates keep the chosen row and do not preview it again; a line whose
    // moves changed can be previewed anew.
    void updates_keep_the_chosen_row() {
        Shown shown;
        EngineLines& panel = shown.panel;
        QSignalSpy previewed(&panel, &EngineLines::line_previewed);
        QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, row_center(panel, 1));
        QCOMPARE(previewed.size(), 1);
        QList<ShownLine> deeper = LINES;
        // Only the value changes here and the moves stay equal, so neither the update nor the
        // click after it may emit a preview.
        deeper[1].value = "+0.28";
        panel.set_lines(deeper, 19);
        QCOMPARE(panel.list()->currentRow(), 1);
        QCOMPARE(previewed.size(), 1);
        QVERIFY(panel.list()->item(1)->text().startsWith("+0.28"));
        QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, row_center(panel, 1));
        QCOMPARE(previewed.size(), 1);
        // Now the moves of the chosen row differ, so the same click counts as new and brings the
        // total to 2.
        deeper[1].uci = {"d2d4", "e5d4", "c2c3"};
        panel.set_lines(deeper, 20);
        QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, row_center(panel, 1));
        QCOMPARE(previewed.size(), 2);
        // Fewer lines: a chosen row beyond them goes.
        panel.set_lines(deeper.mid(0, 1), 21);
        QCOMPARE(panel.list()->count(), 1);
    }

    void named_in_both_languages() {
        for (const QString language : {"en-US", "zh-CN"}) {
            EngineLines panel;
            panel.retranslate(language);
            QCOMPARE(panel.list()->accessibleName(), t("lines_name", language));
            panel.set_lines(LINES, 7);
            // Looking only for the depth's digit keeps the check independent of how a language
            // words the heading.
            QVERIFY(panel.heading().contains("7"));
        }
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                auto* panel = new EngineLines;
                panel->retranslate(language);
                panel->set_lines(LINES, 18);
                test::SidePanelHost host(panel, t("tab_analysis", language), {380, 300});
                panel->list()->setCurrentRow(1);
                test::save_screenshot(&host, "engine_lines_" + theme + "_" + language);
            }
        }
        // The theme belongs to the application, so it is put back for whatever runs afterwards in
        // this process.
        apply_theme(*qApp, "light");
    }
};

// QTEST_MAIN creates the QApplication that widgets need and runs the private slots in order of
// declaration. The class with Q_OBJECT is declared in a .cpp, so moc's output has to be included
// after it.
QTEST_MAIN(TestEngineLines)
#include "test_engine_lines.moc"
