/*
 * Checks the way from a theme name to what a widget shows: the name is normalized, its values fill
 * the placeholders of a style sheet template, and apply_theme() puts the sheet, a palette and the
 * Fusion style on the application. Some tests look only at the tables and strings; others show
 * real widgets and read back the colour the sheet left in their palette. The application object is
 * shared, so the tests that depend on an applied theme apply it themselves first.
 */
#include "gui/look/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

using namespace tarnwick::gui;
namespace review = tarnwick::review;

namespace {

// The colour a widget's text takes after the style sheet has polished it.
QColor text_colour(QWidget* widget) {
    // Buttons draw their text with a different palette role from labels, so reading WindowText
    // from a button would miss the colour its rule sets.
    const QPalette::ColorRole role =
        qobject_cast<QPushButton*>(widget) != nullptr ? QPalette::ButtonText : QPalette::WindowText;
    return widget->palette().color(role);
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void template_placeholders_all_have_values_in_both_themes() {
        static const QRegularExpression placeholder(QStringLiteral("\\$([A-Za-z0-9_]+)"));
        QStringList names;
        for (const auto& match : placeholder.globalMatch(stylesheet_template())) {
            names << match.captured(1);
        }
        names.removeDuplicates();
        // Guards the loops below: if the pattern stopped matching the template, the list would be
        // empty and they would pass without checking anything.
        QVERIFY(names.size() > 30);
        for (const char* theme : {LIGHT, DARK}) {
            const QHash<QString, QString> values = stylesheet_values(theme);
            for (const QString& name : names) {
                QVERIFY2(values.contains(name), qPrintable(name + " in " + theme));
            }
            // A `$` left in the finished sheet means a placeholder was not filled.
            QVERIFY2(!stylesheet(theme).contains(u'$'), theme);
        }
        QVERIFY(stylesheet(LIGHT) != stylesheet(DARK));
    }

    void fill_keeps_unknown_names_and_prefers_the_longest_name() {
        // One name is the start of the other. Filling `$border` first would turn `$border_strong`
        // into `A_strong`. An unknown name and a lone `$` stay as they are.
        const QHash<QString, QString> values{{"border", "A"}, {"border_strong", "B"}};
        QCOMPARE(fill_stylesheet("x: $border_strong; y: $border; z: $nope; $", values),
                 QString("x: B; y: A; z: $nope; $"));
    }

    void every_token_but_the_gradient_reads_as_a_colour() {
        for (const ThemeToken& token : THEME_TOKENS) {
            // The name is passed with its length, so the conversion does not rely on a terminating
            // zero.
            const QString name = QString::fromUtf8(token.name.data(), token.name.size());
            // This token holds a gradient, at least in the dark theme, so it is left out of the
            // colour check for both themes.
            if (name == "window_bg") {
                QVERIFY(theme_token(DARK, name).startsWith("qlineargradient("));
                continue;
            }
            for (const char* theme : {LIGHT, DARK}) {
                QVERIFY2(token_color(theme, name).isValid(), qPrintable(name + " " + theme));
            }
        }
    }

    void css_colours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("hex") << "#b04a42" << QColor(0xb0, 0x4a, 0x42);
        // Alpha is written as a fraction: 0.10 * 255 = 25.5, which becomes 26.
        QTest::newRow("rgba") << "rgba(16, 20, 26, 0.10)" << QColor(16, 20, 26, 26);
        QTest::newRow("rgba tight") << "rgba(255,255,255,1)" << QColor(255, 255, 255, 255);
        // From here on the rows expect an invalid colour, the default QColor(). Even `#fff`, which
        // QColor itself can read, is refused, as is an alpha above 1.
        QTest::newRow("channel too big") << "rgba(256, 0, 0, 0.5)" << QColor();
        QTest::newRow("alpha as 0-255") << "rgba(0, 0, 0, 128)" << QColor();
        QTest::newRow("three parts") << "rgba(0, 0, 0)" << QColor();
        QTest::newRow("short hex") << "#fff" << QColor();
        QTest::newRow("gradient") << "qlineargradient(x1:0)" << QColor();
    }
    void css_colours() {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        const QColor colour = parse_css_color(text);
        QCOMPARE(colour.isValid(), expected.isValid());
        if (expected.isValid()) {
            // rgba() compares at eight bits per channel, so a finer alpha kept inside the QColor
            // does not matter.
            QCOMPARE(colour.rgba(), expected.rgba());
        }
    }

    void unknown_themes_read_as_light() {
        // Theme names are case-sensitive: `Dark` with a capital counts as unknown, just like the
        // null string.
        for (const QString& theme : {QString("blue"), QString(), QString("Dark")}) {
            QCOMPARE(normalize_theme(theme), QString(LIGHT));
            QCOMPARE(danger_color(theme), QString("#b04a42"));
            QCOMPARE(muted_color(theme), QString("#5c636c"));
            // Compares addresses, not contents: these functions return references, and an unknown
            // theme must lead to the very object used for the light one.
            QCOMPARE(&stylesheet(theme), &stylesheet(LIGHT));
            QCOMPARE(&chat_colors(theme), &chat_colors(LIGHT));
            QCOMPARE(&move_row_colors(theme), &move_row_colors(LIGHT));
        }
        QCOMPARE(danger_color(DARK), QString("#e0776e"));
        QCOMPARE(muted_color(DARK), QString("#9aa1aa"));
    }

    void labels_have_a_colour_and_a_mark() {
        QCOMPARE(move_label_color(review::MoveLabel::only_move), QColor("#9aa7b0"));
        QCOMPARE(move_label_icon(review::MoveLabel::book), QString("book"));
        QCOMPARE(move_label_icon(review::MoveLabel::blunder), QString("review_blunder"));
        // The icon table, the colour table and MOVE_LABELS are walked with one index, so a new
        // label has to go into all three at the same position.
        for (std::size_t i = 0; i < MOVE_LABEL_ICONS.size(); ++i) {
            QCOMPARE(MOVE_LABEL_ICONS[i].label, MOVE_LABEL_COLORS[i].label);
            QCOMPARE(MOVE_LABEL_ICONS[i].label, review::MOVE_LABELS[i]);
            QVERIFY(move_label_color(review::MOVE_LABELS[i]).isValid());
            QVERIFY(!move_label_icon(review::MOVE_LABELS[i]).isEmpty());
        }
    }

    void apply_theme_installs_fusion_palette_and_sheet_data() {
        QTest::addColumn<QString>("theme");
        // The theme whose sheet and colours are expected, which differs from the requested one
        // only in the row with an unknown name.
        QTest::addColumn<QString>("sheet_theme");
        QTest::newRow("dark") << "dark"
                              << "dark";
        QTest::newRow("light") << "light"
                               << "light";
        QTest::newRow("unknown") << "sepia"
                                 << "light";
    }
    void apply_theme_installs_fusion_palette_and_sheet() {
        QFETCH(QString, theme);
        QFETCH(QString, sheet_theme);
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        // Starts from another style, so the Fusion check below cannot pass just because Fusion was
        // already in use.
        QApplication::setStyle(QStyleFactory::create("Windows"));
        apply_theme(*app, theme);
        QCOMPARE(app->styleSheet(), stylesheet(sheet_theme));
        // The sheet wraps the style; without it the application's own style shows.
        app->setStyleSheet(QString());
        QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
        // Put back after the look at the bare style, so the application is left with the theme's
        // sheet.
        app->setStyleSheet(stylesheet(sheet_theme));
        const QPalette palette = QApplication::palette();
        const QColor bg = token_color(sheet_theme, "bg");
        QCOMPARE(palette.color(QPalette::Window), bg);
        QCOMPARE(palette.color(QPalette::Base), bg);
        // lighter(106) raises the brightness by six percent, so alternate rows differ from the
        // base only slightly, and not at all where the colour is already white.
        QCOMPARE(palette.color(QPalette::AlternateBase), bg.lighter(106));
        QCOMPARE(palette.color(QPalette::Text), token_color(sheet_theme, "text"));
        QCOMPARE(palette.color(QPalette::Highlight), token_color(sheet_theme, "accent"));
        QCOMPARE(palette.color(QPalette::HighlightedText), token_color(sheet_theme, "accent_text"));
        QCOMPARE(palette.color(QPalette::PlaceholderText), token_color(sheet_theme, "text_muted"));
        // The disabled group is set apart from the normal one; without its own entries disabled
        // buttons and selections would not be told apart by colour.
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::ButtonText),
                 token_color(sheet_theme, "text_disabled"));
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::Highlight),
                 token_color(sheet_theme, "border"));
    }

    // Selectors that share a widget must resolve the way the pages expect, for example a
    // value label inside the evaluation row keeps the full text colour.
    void named_rules_win_where_they_meet_data() {
        // Each row builds one widget, named `name`, in a container named `parent_name`; `token` is
        // the colour that must win. An empty name means that no named rule applies at that level.
        QTest::addColumn<QString>("parent_name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("token");
        QTest::newRow("muted label") << ""
                                     << "label"
                                     << "mutedLabel"
                                     << "text_muted";
        // A label in this row is muted by its container alone; in the next row its own name brings
        // the full text colour back.
        QTest::newRow("eval row label") << "evalControls"
                                        << "label"
                                        << ""
                                        << "text_muted";
        QTest::newRow("eval value") << "evalControls"
                                    << "label"
                                    << "evalValue"
                                    << "text";
        QTest::newRow("accuracy") << ""
                                  << "label"
                                  << "accuracyLabel"
                                  << "accent";
        // The same label name as in the row above, which expects the accent colour. Inside the
        // summary card the container changes the result.
        QTest::newRow("accuracy in summary") << "summaryCard"
                                             << "label"
                                             << "accuracyLabel"
                                             << "text";
        QTest::newRow("welcome status") << "welcomePage"
                                        << "label"
                                        << "welcomeStatus"
                                        << "danger";
        QTest::newRow("plain button") << ""
                                      << "button"
                                      << ""
                                      << "text";
        QTest::newRow("primary button") << ""
                                        << "button"
                                        << "primaryButton"
                                        << "accent_text";
        QTest::newRow("danger button") << ""
                                       << "button"
                                       << "dangerButton"
                                       << "danger";
        QTest::newRow("welcome primary") << "welcomePage"
                                         << "button"
                                         << "welcomePrimary"
                                         << "accent_text";
    }
    void named_rules_win_where_they_meet() {
        QFETCH(QString, parent_name);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, token);
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        for (const char* theme : {LIGHT, DARK}) {
            // Applied before the widgets exist, so they are polished with this theme's sheet from
            // the start.
            apply_theme(*app, theme);
            // On the stack and parent of everything below, so each theme gets fresh widgets and
            // the old ones go with the window.
            QWidget window;
            auto* container = new QWidget(&window);
            container->setObjectName(parent_name);
            auto* layout = new QVBoxLayout(container);
            // The cast gives both branches a common type, since QLabel and QPushButton pointers do
            // not convert to each other.
            QWidget* widget =
                kind == "label" ? static_cast<QWidget*>(new QLabel("12.5")) : new QPushButton("Go");
            // Set before the window is shown, because the rules that match by name are resolved
            // when the widget is polished.
            widget->setObjectName(name);
            layout->addWidget(widget);
            window.show();
            // By the time the window is exposed the widget has been polished, and its palette
            // holds the colour from the sheet.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(text_colour(widget), token_color(theme, token));
        }
    }

    void a_property_change_shows_only_after_repolish() {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        apply_theme(*app, LIGHT);
        QLabel clock("5:00");
        // Set before the first show, so the first polish already sees the inactive state.
        clock.setProperty("clockActive", false);
        clock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&clock));
        QCOMPARE(text_colour(&clock), token_color(LIGHT, "text_muted"));
        clock.setProperty("clockActive", true);
        // Qt does not look at property selectors again when a property changes, so the old colour
        // is still there.
        QCOMPARE(text_colour(&clock), token_color(LIGHT, "text_muted"));
        // Unpolishing drops what the sheet had set and polishing matches the rules anew, now with
        // the changed property. Code that switches such a property has to do both.
        clock.style()->unpolish(&clock);
        clock.style()->polish(&clock);
        QCOMPARE(text_colour(&clock), token_color(LIGHT, "accent"));
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
