/*
 * Drives a WhyPanel the way its owner would: set a language, hand it a move, a label and a list of
 * reasons, then read back the title, the sentences and the accessible texts. The panel keeps the
 * reason across a language change, so retranslate() may come before or after set_reason(). Two
 * tests look at how the text wraps, one through the real widget and one through a text layout of
 * their own, and the last saves pictures in both themes and both languages.
 */
#include "app/i18n.h"
#include "gui/analysis/why_panel.h"
#include "gui/look/theme.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextLayout>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::review::MoveLabel;

class TestWhyPanel : public QObject {
    Q_OBJECT
private slots:
    void shows_the_move_its_label_and_the_reasons() {
        WhyPanel panel;
        panel.retranslate("en-US");
        QCOMPARE(panel.title(), QString("Why this label"));
        const QStringList reasons{"Lost 38.0 of 100 win points; more than 20 is a Blunder.",
                                  "Win chance: 40.0% before, 2.0% after."};
        // The title is built from the move and the label, so the heading checked above gives way
        // to "23... Qxd4: Blunder".
        panel.set_reason("23... Qxd4", MoveLabel::blunder, reasons);
        QCOMPARE(panel.title(), QString("23... Qxd4: Blunder"));
        QCOMPARE(panel.sentences(), reasons);
        QVERIFY(panel.accessibleDescription().contains("more than 20 is a Blunder"));
        bool body_found = false;
        // The reasons share one label, joined by newlines, so the search compares whole texts and
        // stops mattering which child widget holds them.
        for (const QLabel* label : panel.findChildren<QLabel*>()) {
            body_found = body_found || label->text() == reasons.join('\n');
        }
        QVERIFY(body_found);
        // No new set_reason() follows, so the panel has to rebuild its title from what it kept.
        // The colon becomes the full-width one, while the label word stays "Blunder".
        panel.retranslate("zh-CN");
        QCOMPARE(panel.title(), QString::fromUtf8("23... Qxd4：Blunder"));
        QCOMPARE(panel.accessibleName(), t("why_heading", "zh-CN"));
        // Clearing drops the reason but keeps the language: the heading comes back in Chinese.
        panel.clear();
        QCOMPARE(panel.title(), t("why_heading", "zh-CN"));
        QVERIFY(panel.sentences().isEmpty());
    }

    // A long reason wraps within the panel's width in both languages.
    void wraps_long_reasons() {
        for (const QString language : {"en-US", "zh-CN"}) {
            WhyPanel panel;
            panel.retranslate(language);
            panel.set_reason(
                "15. Bxh7+", MoveLabel::great,
                {t("why_rule_great", language, {{"gap", "31.2"}}),
                 t("why_line_played", language,
                   {{"line", "15. Bxh7+ Kxh7 16. Ng5+ Kg8 17. Qh5 Re8 18. Qxf7+ Kh8"}})});
            // The height comes from the panel's own answer for 300 pixels, so wrapped lines have
            // room below instead of pushing sideways.
            panel.resize(300, panel.heightForWidth(300));
            panel.show();
            QVERIFY(QTest::qWaitForWindowExposed(&panel));
            for (const QLabel* label : panel.findChildren<QLabel*>()) {
                QVERIFY2(label->geometry().right() <= panel.width(), qPrintable(label->text()));
            }
        }
    }

    // "O-O-O" never breaks at a hyphen, at any width: a wrapped "O-O-" reads as two moves.
    void castling_stays_on_one_line() {
        WhyPanel panel;
        panel.retranslate("en-US");
        panel.set_reason("14. O-O-O", MoveLabel::mistake,
                         {"Best was O-O: O-O Kb8 O-O-O Rd8 Qe2 O-O-O Ka8 O-O b6 O-O-O"});
        const QLabel* body = nullptr;
        for (const QLabel* label : panel.findChildren<QLabel*>()) {
            // Found by a fragment without hyphens, so the search works whether the panel shows
            // plain or non-breaking ones.
            if (label->text().contains("Best was")) {
                body = label;
            }
        }
        QVERIFY(body);
        // Steps of 3 give 87 widths, 60 to 318, which moves the line ends across many places in
        // the text.
        for (int width = 60; width <= 320; width += 3) {
            QTextLayout layout(body->text(), body->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width decides how many characters the line takes, so it must be set before
                // textStart() and textLength() are read.
                line.setLineWidth(width);
                const QString piece = body->text().mid(line.textStart(), line.textLength());
                // A line's text includes the space it broke at; without trimming, a hyphen before
                // that space would be missed.
                QVERIFY2(!piece.trimmed().endsWith(QChar(0x2011)) &&
                             !piece.trimmed().endsWith(u'-'),
                         qPrintable(QString("%1 px: %2").arg(width).arg(piece)));
            }
            layout.endLayout();
        }
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                auto* panel = new WhyPanel;
                panel->set_theme(theme);
                panel->retranslate(language);
                panel->set_reason(
                    "23... Qxd4", MoveLabel::blunder,
                    {t("why_rule_blunder", language, {{"loss", "38.0"}}),
                     t("why_win", language, {{"before", "40.0"}, {"after", "2.0"}}),
                     t("why_line_best", language, {{"move", "Ke7"}, {"line", "Ke7 Qe2 Kf8 Qe4"}}),
                     t("why_reply", language, {{"line", "Rxd4 Kf8 Rd8+ Ke7"}}),
                     t("why_loses_piece", language, {{"piece", t("why_piece_queen", language)}})});
                test::SidePanelHost host(panel, t("tab_analysis", language), {380, 260});
                test::save_screenshot(&host, "why_panel_" + theme + "_" + language);
            }
        }
        // The theme belongs to the whole application, so it is put back for whatever runs next.
        apply_theme(*qApp, "light");
    }
};

QTEST_MAIN(TestWhyPanel)
#include "test_why_panel.moc"
