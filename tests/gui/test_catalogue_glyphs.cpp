// Every character the catalogues show, emoji included, must have a glyph in some font that
// Qt falls back to; otherwise the player sees the missing-glyph box.
#include "app/i18n.h"
#include "glyph_helpers.h"

#include <QApplication>
#include <QTest>

using namespace tarnwick;

// The first test runs once per language row and gathers every missing character before it fails,
// so one run names them all. The second checks that the helper can tell a missing glyph from a
// present one.
class TestCatalogueGlyphs : public QObject {
    Q_OBJECT
private slots:
    void every_catalogue_character_has_a_glyph_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh-CN") << QString::fromLatin1(LANGUAGE_ZH);
        QTest::newRow("en-US") << QString::fromLatin1(LANGUAGE_EN);
    }
    void every_catalogue_character_has_a_glyph() {
        QFETCH(QString, language);
        const MessageTable& table = messages().value(language);
        QVERIFY(!table.isEmpty());
        QString all;
        for (auto it = table.begin(); it != table.end(); ++it) {
            all += it.value();
        }
        QList<char32_t> seen;
        QStringList missing;
        // toUcs4() joins surrogate pairs, so an emoji outside the basic plane is looked up as one
        // code point and not as two halves.
        for (char32_t code : all.toUcs4()) {
            if (seen.contains(code)) {
                continue;
            }
            seen.append(code);
            const QStringList lacking =
                test::missing_glyphs(QString::fromUcs4(&code, 1), QApplication::font());
            if (!lacking.isEmpty()) {
                QString keys;
                // The cap is tested before a key is added, so the list may run past 60 characters
                // by one key, but no key is cut short.
                for (auto it = table.begin(); it != table.end() && keys.size() < 60; ++it) {
                    if (it.value().toUcs4().contains(code)) {
                        keys += it.key() + QLatin1Char(' ');
                    }
                }
                missing.append(lacking.first() + QStringLiteral(" in ") + keys.trimmed());
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
    }

    void a_missing_character_is_noticed() {
        // A private-use character that no font of the test machine draws.
        QVERIFY(!test::missing_glyphs(QString::fromUcs4(U"a\U0010FFFD", 2), QApplication::font())
                     .isEmpty());
        // Without this half, a helper that reports every character as missing would pass the check
        // above.
        QVERIFY(
            test::missing_glyphs(QStringLiteral("Puzzle 谜题"), QApplication::font()).isEmpty());
    }
};

QTEST_MAIN(TestCatalogueGlyphs)
#include "test_catalogue_glyphs.moc"
