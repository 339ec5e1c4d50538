/*
 * Checks the strip of buttons that stand for a game's key moments. A fixed list goes in through
 * set_moments, which makes one button per moment in the same order; pressing one by mouse or
 * keyboard emits ply_selected with that moment's ply. Texts and accessible names are compared in
 * English exactly, and in both languages for being complete.
 */
#include "app/i18n.h"
#include "gui/analysis/key_moments.h"
#include "gui/look/theme.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::review::KeyMoment;
using tarnwick::review::MoveLabel;

namespace {

// The ply and the move text must agree: ply 23 is odd, so White's, and (23 + 1) / 2 = 12 gives
// "12. Qxd4"; ply 14 is Black's move 7. The second number is the loss in win points that the
// accessible name reads out.
const QList<KeyMoment> MOMENTS{
    {14, 12.4, MoveLabel::mistake, chess::BLACK, "7... Nxe4"},
    {23, 31.0, MoveLabel::blunder, chess::WHITE, "12. Qxd4"},
    {38, 16.0, MoveLabel::miss, chess::BLACK, "19... Kh8"},
    {51, 7.5, MoveLabel::inaccuracy, chess::WHITE, "26. Rd1"},
};

} // namespace

class TestKeyMoments : public QObject {
    Q_OBJECT
private slots:
    void buttons_jump_to_their_plies() {
        KeyMoments moments;
        moments.retranslate("en-US");
        QVERIFY(moments.isHidden() || !moments.isVisible());
        moments.set_moments(MOMENTS);
        moments.show();
        QVERIFY(QTest::qWaitForWindowExposed(&moments));
        QCOMPARE(moments.buttons().size(), size_t(4));
        QSignalSpy spy(&moments, &KeyMoments::ply_selected);
        QTest::mouseClick(moments.buttons()[1], Qt::LeftButton);
        QTest::mouseClick(moments.buttons()[3], Qt::LeftButton);
        QCOMPARE(spy.size(), 2);
        // Buttons 1 and 3 carry plies 23 and 51 from MOMENTS, which shows that the ply is sent and
        // not the button's index.
        QCOMPARE(spy[0].at(0).toInt(), 23);
        QCOMPARE(spy[1].at(0).toInt(), 51);
        QCOMPARE(moments.buttons()[1]->text(), QString("12. Qxd4"));
        QCOMPARE(moments.buttons()[1]->accessibleName(),
                 QString("12. Qxd4, Blunder, lost 31.0 win points"));
        // Keyboard: a focused button is pressed with the space bar.
        moments.buttons()[0]->setFocus();
        QTest::keyClick(moments.buttons()[0], Qt::Key_Space);
        QCOMPARE(spy.last().at(0).toInt(), 14);
        // An empty list removes the buttons and hides the widget, even though show() was called on
        // it before.
        moments.set_moments({});
        QVERIFY(moments.buttons().empty());
        QVERIFY(!moments.isVisible());
    }

    void named_in_both_languages() {
        for (const QString language : {"en-US", "zh-CN"}) {
            KeyMoments moments;
            moments.retranslate(language);
            moments.set_moments(MOMENTS);
            QCOMPARE(moments.accessibleName(), t("moments_heading", language));
            for (const QPushButton* button : moments.buttons()) {
                // The name must exist and hold no unfilled placeholder, whatever the language's
                // wording.
                QVERIFY(!button->accessibleName().isEmpty() &&
                        !button->accessibleName().contains('{'));
            }
        }
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                auto* moments = new KeyMoments;
                // The widget gets its theme separately from the application-wide one, so both are
                // set before the picture is taken.
                moments->set_theme(theme);
                moments->retranslate(language);
                moments->set_moments(MOMENTS);
                test::SidePanelHost host(moments, t("tab_analysis", language), {380, 140});
                test::save_screenshot(&host, "key_moments_" + theme + "_" + language);
            }
        }
        apply_theme(*qApp, "light");
    }
};

QTEST_MAIN(TestKeyMoments)
#include "test_key_moments.moc"
