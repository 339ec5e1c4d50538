/*
 * Checks the icon functions by rendering icons and inspecting the pixels, sizes and cache keys
 * that come back. One group of tests looks at untinted artwork from render_icon: that it draws,
 * that it is black where it will be tinted, and that the review marks have their cut-outs. Another
 * asks finished icons for pixmaps at each scale and mode, and reduces each to a single colour with
 * solid_colour. The rest cover caching, unknown names, the application mark and the check box
 * tick. The tick test sets the theme on the whole application and puts light back at its end.
 */
#include "app/resources.h"
#include "gui/look/icons.h"
#include "gui/look/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QTest>

using namespace tarnwick::gui;

namespace {

// Every icon name the program asks for.
const QStringList USED_NAMES{
    "nav_first",
    "nav_prev",
    "nav_next",
    "nav_last",
    "undo",
    "nav_flip",
    "edit",
    "rail_play",
    "rail_puzzle",
    "rail_analysis",
    "open",
    "image",
    "trash",
    "analyze",
    "stop",
    "send",
    "reset",
    "play",
    "import",
    "exit",
    "flag",
    "list",
    "pause",
    "resume",
    "hint",
    "star",
    "star_filled",
    "github",
    "globe",
    "book",
    "review_brilliant",
    "review_great",
    "review_best",
    "review_excellent",
    "review_good",
    "review_forced",
    "review_only_move",
    "review_inaccuracy",
    "review_mistake",
    "review_miss",
    "review_blunder",
    "app_icon",
    "check",
    "check_dark",
    "chevron_down",
    "chevron_up",
    "chevron_right",
    "save",
    "copy",
};
// Drawn as they are, not tinted, so they may hold more than one colour.
const QStringList AS_DRAWN{"app_icon",     "check",      "check_dark",
                           "chevron_down", "chevron_up", "chevron_right"};

// The colour of the image's fully covered pixels, or invalid when it has none or they
// disagree. (Partly covered ones can be a unit off after premultiplication.)
QColor solid_colour(const QPixmap& pixmap) {
    // A null pixmap gives an image of 0 by 0, so the loops do not run and the invalid colour is
    // returned. That fails the comparison with a valid expected colour, so a missing pixmap cannot
    // pass as a match.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) != 255) {
                continue;
            }
            const QColor colour = QColor::fromRgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
            // The first opaque pixel makes `found` valid; from then on one differing pixel ends
            // the scan. Red, red, blue gives an invalid colour, not the last one seen.
            if (found.isValid() && found != colour) {
                return {};
            }
            found = colour;
        }
    }
    return found;
}

// Counts pixels with any coverage at all, so soft edges count too. A null image gives 0.
int drawn_pixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in `_data` is not a test
// itself: it fills the rows for the slot of the same name, which then runs once per row.
class TestIcons : public QObject {
    Q_OBJECT
private slots:
    void every_used_icon_is_shipped_and_draws() {
        for (const QString& name : USED_NAMES) {
            const QImage image = render_icon(name, 32).toImage();
            QVERIFY2(!image.isNull(), qPrintable(name));
            // An icon can load and still paint nothing, so a non-null image is not enough. At 32
            // by 32 there are 1024 pixels, and at least 21 of them must be touched.
            QVERIFY2(drawn_pixels(image) > 20, qPrintable(name));
        }
    }

    // The program recolours these, so each must be drawn in one colour: every pixel it
    // covers, however faintly, is the same colour.
    void tinted_artwork_is_single_colour() {
        for (const QString& name : USED_NAMES) {
            if (AS_DRAWN.contains(name)) {
                continue;
            }
            const QImage image =
                render_icon(name, 48).toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    // With no colour passed the artwork comes back untinted, and the one colour
                    // accepted here is black. Joining the channels with OR gives 0 only when all
                    // three are 0: (0, 0, 1) gives 1 and fails. Fully transparent pixels are
                    // skipped because their colour is never seen.
                    if (qAlpha(pixel) > 0 && (qRed(pixel) | qGreen(pixel) | qBlue(pixel)) != 0) {
                        QFAIL(qPrintable(
                            QString("%1 has a coloured pixel at %2,%3").arg(name).arg(x).arg(y)));
                    }
                }
            }
        }
    }

    // A mark is a filled disc with its glyph cut out: solid near the rim, holes inside.
    void review_marks_are_discs_with_the_glyph_knocked_out() {
        for (const LabelEntry& entry : MOVE_LABEL_ICONS) {
            // The length is passed along with the data, so the name does not have to end in a null
            // character.
            const QString name = QString::fromUtf8(entry.value.data(), entry.value.size());
            const QImage image =
                render_icon(name, 48).toImage().convertToFormat(QImage::Format_ARGB32);
            // In a 48 by 48 image the centre is near (24, 24). These four points lie two or three
            // pixels in from the top, left, right and bottom edges, so a disc that fills the image
            // covers them fully. The corner (0, 0), about 34 pixels from the centre, must stay
            // clear, which tells a disc from a filled square.
            for (const QPoint rim :
                 {QPoint(24, 2), QPoint(2, 24), QPoint(45, 24), QPoint(24, 45)}) {
                QVERIFY2(qAlpha(image.pixel(rim)) == 255, qPrintable(name));
            }
            QVERIFY2(qAlpha(image.pixel(0, 0)) == 0, qPrintable(name));
            int holes = 0;
            // Looks at the middle 28 by 28 pixels, 784 in all. Only fully transparent ones count
            // as holes, so the soft edges of the glyph do not help to pass the limit of 40.
            for (int y = 10; y < 38; ++y) {
                for (int x = 10; x < 38; ++x) {
                    holes += qAlpha(image.pixel(x, y)) == 0 ? 1 : 0;
                }
            }
            QVERIFY2(holes > 40, qPrintable(name + ": " + QString::number(holes)));
        }
    }

    // Each row holds the tints expected for one way of building an icon under one theme. An
    // invalid `disabled` colour means that mode is not checked, as in the rail rows. The red here
    // must stay equal to the red in the test body, which passes it to action_icon.
    void tints_by_mode_and_theme_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("normal");
        QTest::addColumn<QColor>("active");
        QTest::addColumn<QColor>("disabled");
        const QColor red("#c03030");
        // Navigation icons have no Active image, so Active shows the Normal one.
        QTest::newRow("nav light")
            << "nav"
            << "light" << QColor("#2a2e33") << QColor("#2a2e33") << QColor("#b7bbbf");
        QTest::newRow("nav dark") << "nav"
                                  << "dark" << QColor("#d3d7db") << QColor("#d3d7db")
                                  << QColor("#5f646a");
        // An unknown theme name is expected to get the light tints, not an error or a blank icon.
        QTest::newRow("nav unknown theme")
            << "nav"
            << "sepia" << QColor("#2a2e33") << QColor("#2a2e33") << QColor("#b7bbbf");
        // Action icons have an Active tint of their own, here #2a2e33 turning to #000000. The rows
        // with an explicit colour keep that colour in Active and change only when disabled.
        QTest::newRow("action light")
            << "action"
            << "light" << QColor("#2a2e33") << QColor("#000000") << QColor("#b7bbbf");
        QTest::newRow("action dark")
            << "action"
            << "dark" << QColor("#d3d7db") << QColor("#ffffff") << QColor("#5f646a");
        QTest::newRow("on accent light")
            << "accent"
            << "light" << QColor("#ffffff") << QColor("#ffffff") << QColor("#8b9199");
        QTest::newRow("on accent dark")
            << "accent"
            << "dark" << QColor("#1b1e22") << QColor("#111316") << QColor("#8f9399");
        QTest::newRow("colour light") << "colour"
                                      << "light" << red << red << QColor("#b7bbbf");
        QTest::newRow("colour dark") << "colour"
                                     << "dark" << red << red << QColor("#5f646a");
        QTest::newRow("colour wins over accent") << "colour+accent"
                                                 << "dark" << red << red << QColor("#5f646a");
        QTest::newRow("rail light")
            << "rail"
            << "light" << QColor("#4b4f57") << QColor("#4b4f57") << QColor();
        QTest::newRow("rail dark") << "rail"
                                   << "dark" << QColor("#b6bac1") << QColor("#b6bac1") << QColor();
    }
    // Builds one icon for the row, then compares its pixmaps at every scale with the expected
    // tints.
    void tints_by_mode_and_theme() {
        QFETCH(QString, kind);
        QFETCH(QString, theme);
        QFETCH(QColor, normal);
        QFETCH(QColor, active);
        QFETCH(QColor, disabled);
        const QColor red("#c03030");
        QIcon icon;
        int size = 16;
        if (kind == "nav") {
            icon = nav_icon(theme, "nav_next");
        } else if (kind == "action") {
            icon = action_icon(theme, "trash");
        } else if (kind == "accent") {
            icon = action_icon(theme, "play", {.on_accent = true});
        } else if (kind == "colour") {
            icon = action_icon(theme, "stop", {.color = red});
        } else if (kind == "colour+accent") {
            icon = action_icon(theme, "stop", {.on_accent = true, .color = red});
        } else {
            // Any kind not named above ends up here, so a new kind in the data needs its own
            // branch or it would test the rail icon instead.
            icon = rail_icon(theme, "rail_puzzle");
            size = 20;
        }
        for (double scale : ICON_SCALES) {
            const QSize logical(size, size);
            const QPixmap shown = icon.pixmap(logical, scale, QIcon::Normal);
            // The size is in device pixels: 16 at a scale of 2 must give 32 by 32. QIcon may hand
            // back a smaller pixmap than asked but does not enlarge one, so a missing large image
            // shows up here.
            QCOMPARE(shown.size(), logical * scale);
            QCOMPARE(solid_colour(shown), normal);
            QCOMPARE(solid_colour(icon.pixmap(logical, scale, QIcon::Active)), active);
            if (disabled.isValid()) {
                QCOMPARE(solid_colour(icon.pixmap(logical, scale, QIcon::Disabled)), disabled);
            }
        }
    }

    // The 2x image is drawn at 2x, not an enlarged 1x image.
    void high_density_images_are_rendered_at_their_size() {
        const QIcon icon = nav_icon(LIGHT, "nav_first");
        QImage sharp = icon.pixmap(QSize(16, 16), 2.0).toImage();
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        // QCOMPARE on images also compares the device pixel ratio and the format. The ratio is set
        // to 1 to match the plain render, and both sides are converted to the same format below.
        sharp.setDevicePixelRatio(1.0);
        // 16 logical pixels at 2x are 32 real ones, and the colour is the Normal tint of the "nav
        // light" row. An image enlarged from 16 pixels would have different edge pixels.
        const QImage expected = render_icon("nav_first", 32, QColor("#2a2e33")).toImage();
        QCOMPARE(sharp.convertToFormat(QImage::Format_ARGB32),
                 expected.convertToFormat(QImage::Format_ARGB32));
    }

    void icons_are_cached_by_every_argument() {
        // Copies of one QIcon share a cache key, while icons built separately get different ones.
        // Equal keys therefore show that the second call returned the stored icon, and unequal
        // keys that the two calls have separate entries.
        QCOMPARE(nav_icon(DARK, "edit").cacheKey(), nav_icon(DARK, "edit").cacheKey());
        // An unknown theme shares the light entry; it does not get one of its own.
        QCOMPARE(nav_icon("sepia", "edit").cacheKey(), nav_icon(LIGHT, "edit").cacheKey());
        QVERIFY(nav_icon(DARK, "edit").cacheKey() != nav_icon(LIGHT, "edit").cacheKey());
        QVERIFY(nav_icon(DARK, "edit").cacheKey() != nav_icon(DARK, "edit", 18).cacheKey());
        const QColor red("#c03030");
        // #c03030 and QColor(192, 48, 48) are the same colour written in two ways, so they must
        // share an entry. #c03031 differs by one step of blue and must not.
        QCOMPARE(action_icon(DARK, "flag", {.color = red}).cacheKey(),
                 action_icon(DARK, "flag", {.color = QColor(192, 48, 48)}).cacheKey());
        QVERIFY(action_icon(DARK, "flag", {.color = red}).cacheKey() !=
                action_icon(DARK, "flag", {.color = QColor("#c03031")}).cacheKey());
        QVERIFY(action_icon(DARK, "flag").cacheKey() !=
                action_icon(DARK, "flag", {.on_accent = true}).cacheKey());
        // The same theme and name through two functions must stay apart, because action icons have
        // an Active tint and navigation icons do not.
        QVERIFY(action_icon(DARK, "flag").cacheKey() != nav_icon(DARK, "flag").cacheKey());
        QCOMPARE(rail_icon(LIGHT, "rail_play").cacheKey(),
                 rail_icon(LIGHT, "rail_play").cacheKey());
        QCOMPARE(app_icon().cacheKey(), app_icon().cacheKey());
        QCOMPARE(app_logo(64)->cacheKey(), app_logo(64)->cacheKey());
    }

    void a_missing_icon_has_no_images() {
        // The result must be a null icon, not one filled with blank pixmaps, so that callers can
        // test for it with isNull().
        QVERIFY(nav_icon(LIGHT, "no_such_icon").isNull());
        QVERIFY(action_icon(DARK, "no_such_icon", {.on_accent = true}).isNull());
        QVERIFY(rail_icon(LIGHT, "../icons/no_such_icon").isNull());
        QVERIFY(render_icon("no_such_icon", 16).isNull());
    }

    void application_mark_at_every_size() {
        const std::optional<QPixmap> logo = app_logo(64);
        QVERIFY(logo.has_value());
        QCOMPARE(logo->size(), QSize(64, 64));
        const QIcon icon = app_icon();
        QVERIFY(!icon.isNull());
        for (int size : APP_ICON_SIZES) {
            // availableSizes() lists the sizes the icon really holds, so each size must have an
            // image of its own and not be scaled from another.
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QString::number(size)));
        }
        // The fallback for systems where the mark cannot be drawn.
        QVERIFY(!QIcon(tarnwick::resource_path("assets", "app.ico")).availableSizes().isEmpty());
    }

    // The tick is drawn as it is, so each theme needs the one that shows on its accent.
    void check_box_tick_contrasts_with_the_accent_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void check_box_tick_contrasts_with_the_accent() {
        QFETCH(QString, theme);
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        apply_theme(*app, theme);
        QCheckBox box;
        box.setChecked(true);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // RGB32 has no transparency, so every pixel reads as opaque and can equal the accent
        // colour exactly; QColor also compares alpha.
        const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor accent = token_color(theme, "accent");
        const bool dark_tick = is_dark(theme);
        // The indicator is where the accent fills; the tick is drawn inside it.
        QRect indicator;
        int accent_pixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == accent) {
                    // Grows the rectangle to take in each accent pixel: hits at (3, 4) and (10,
                    // 12) give columns 3 to 10 and rows 4 to 12. With no hit it stays empty, its
                    // right and bottom are -1, and the loops below do not run, so both counts stay
                    // 0 and the test fails.
                    indicator |= QRect(x, y, 1, 1);
                    ++accent_pixels;
                }
            }
        }
        int tick_pixels = 0;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            for (int x = indicator.left(); x <= indicator.right(); ++x) {
                const int lightness = image.pixelColor(x, y).lightness();
                // Lightness runs from 0 to 255. A dark theme must show a nearly black tick, below
                // 60, and a light theme a nearly white one, above 240. The accent's own pixels
                // should fall in neither range.
                tick_pixels += (dark_tick ? lightness < 60 : lightness > 240) ? 1 : 0;
            }
        }
        QVERIFY2(accent_pixels > 60, qPrintable(QString::number(accent_pixels)));
        QVERIFY2(tick_pixels > 6, qPrintable(QString::number(tick_pixels)));
        // The theme belongs to the application, not to the box, so light is put back for the tests
        // that follow.
        apply_theme(*app, LIGHT);
    }
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
