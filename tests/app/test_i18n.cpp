/*
 * Checks how a message is looked up and filled. A key is sought in the requested language, then in
 * Chinese, and comes back unchanged if neither has a text; placeholders are then replaced from the
 * values given. The lookup and fill tests run on the real catalogue through t(), while the
 * fallback rules run on small tables passed to lookup_message. Each data function supplies the
 * rows for the test of the same name.
 */
#include "app/i18n.h"

#include <QTest>

using tarnwick::t;

class TestI18n : public QObject {
    Q_OBJECT
private slots:
    void lookup_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("english") << "analysis_done"
                                 << "en-US"
                                 << "Analysis complete";
        QTest::newRow("chinese") << "analysis_done"
                                 << "zh-CN"
                                 << "分析完成";
        QTest::newRow("unknown language falls back to chinese") << "analysis_done"
                                                                << "fr-FR"
                                                                << "分析完成";
        // An empty code is treated like an unknown language and gets the Chinese text.
        QTest::newRow("empty language code") << "nav_play"
                                             << ""
                                             << "对弈";
        // The key itself is the result of last resort, which makes a missing text visible and lets
        // callers detect it by comparing.
        QTest::newRow("unknown key, english") << "no_such_key"
                                              << "en-US"
                                              << "no_such_key";
        QTest::newRow("unknown key, chinese") << "no_such_key"
                                              << "zh-CN"
                                              << "no_such_key";
        QTest::newRow("placeholders kept without values") << "board_step"
                                                          << "en-US"
                                                          << "Step {index} / {total}";
    }
    void lookup() {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(t(key, language), expected);
    }

    void default_language_is_chinese() { QCOMPARE(t("tab_stats"), QStringLiteral("统计")); }

    // The fallback rules on a pair of tables where English lacks or empties entries.
    void fallback_rules_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("english present") << "both"
                                         << "en-US"
                                         << "Both";
        QTest::newRow("only in chinese") << "zh_only"
                                         << "en-US"
                                         << "仅中文";
        // An empty English entry counts as missing, so a blank text does not reach the screen when
        // Chinese has one.
        QTest::newRow("english empty") << "en_empty"
                                       << "en-US"
                                       << "英文为空";
        // The fallback runs one way only: an English text is not used when Chinese was asked for,
        // so the key is returned although "English only" exists.
        QTest::newRow("only in english, chinese asked") << "en_only"
                                                        << "zh-CN"
                                                        << "en_only";
        // An unknown language is sent to Chinese, which lacks the entry, so this ends the same
        // way.
        QTest::newRow("only in english, unknown language") << "en_only"
                                                           << "de-DE"
                                                           << "en_only";
        QTest::newRow("in neither") << "nowhere"
                                    << "en-US"
                                    << "nowhere";
    }
    void fallback_rules() {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        // The real tables cannot show these cases, since the catalogue tests require both to hold
        // the same keys and no empty texts.
        const QHash<QString, tarnwick::MessageTable> tables{
            {"zh-CN", {{"both", "两者"}, {"zh_only", "仅中文"}, {"en_empty", "英文为空"}}},
            {"en-US", {{"both", "Both"}, {"en_empty", ""}, {"en_only", "English only"}}},
        };
        QCOMPARE(tarnwick::lookup_message(tables, key, language), expected);
    }

    void fill_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("expected");
        // The field asks for one decimal, so 2.345 becomes 2.3.
        QTest::newRow("seconds rounded down")
            << "chat_thinking"
            << "en-US" << QVariantMap{{"seconds", 2.345}} << "Thinking... (2.3s)";
        QTest::newRow("seconds whole, chinese")
            << "chat_thinking"
            << "zh-CN" << QVariantMap{{"seconds", 2.0}} << "思考中... (2.0s)";
        // 0.25 and 0.75 are exact in binary, so these two rows are true ties. Going to the even
        // digit gives 0.2 and 0.8; rounding halves up would give 0.3 for the first.
        QTest::newRow("half goes to even, down")
            << "chat_thinking"
            << "en-US" << QVariantMap{{"seconds", 0.25}} << "Thinking... (0.2s)";
        QTest::newRow("half goes to even, up")
            << "chat_thinking"
            << "en-US" << QVariantMap{{"seconds", 0.75}} << "Thinking... (0.8s)";
        // An integer in a one-decimal field is still shown with its decimal, 3.0 rather than 3.
        QTest::newRow("integer given to a fixed field")
            << "chat_thinking"
            << "en-US" << QVariantMap{{"seconds", 3}} << "Thinking... (3.0s)";
        QTest::newRow("two names")
            << "board_step"
            << "en-US" << QVariantMap{{"index", 3}, {"total", 40}} << "Step 3 / 40";
        // Without a format in the placeholder the number keeps its shortest form: 78.5, not 78.50.
        QTest::newRow("plain float keeps its short form")
            << "label_performance"
            << "en-US" << QVariantMap{{"rating", "Precise"}, {"accuracy", 78.5}}
            << "Performance: Precise (78.5%)";
        // Inserted values are not scanned again. Otherwise text from outside that happens to
        // contain "{error}" would be expanded in turn.
        QTest::newRow("value with braces is not filled again")
            << "chat_error"
            << "en-US" << QVariantMap{{"error", "{error}"}} << "Error: {error}";
        // A placeholder without a value stays as written while the others are filled, so a
        // forgotten value shows in the text.
        QTest::newRow("missing value leaves the placeholder")
            << "puzzle_info"
            << "en-US" << QVariantMap{{"name", "A"}, {"solved", 1}} << "A · Solved 1/{total}";
        // The word form depends on the count: 1 takes the singular and, in the next row, 0 takes
        // the plural.
        QTest::newRow("one game") << "game_picker_count"
                                  << "en-US" << QVariantMap{{"count", 1}} << "1 game";
        QTest::newRow("no games") << "game_picker_count"
                                  << "en-US" << QVariantMap{{"count", 0}} << "0 games";
        // Each word follows its own count, so "1 mistake" and "0 blunders" can stand in one
        // sentence.
        QTest::newRow("several counts in one text")
            << "dash_group_text"
            << "en-US" << QVariantMap{{"name", "Sicilian"}, {"accuracy", 81.5}, {"games", 1},
                                      {"inaccuracies", 2},  {"mistakes", 1},    {"blunders", 0},
                                      {"misses", 1}}
            << "Sicilian: accuracy 81.5% in 1 game; 2 inaccuracies, 1 mistake, 0 blunders, 1 miss.";
        // Only exactly 1 takes the singular; 1.5 must not be cut to 1 before the choice, or this
        // would read "1.5 pawn".
        QTest::newRow("a fraction is more than one")
            << "why_wins_pawns"
            << "en-US" << QVariantMap{{"pawns", 1.5}} << "This wins material worth 1.5 pawns.";
        QTest::newRow("chinese needs no count word")
            << "game_picker_count"
            << "zh-CN" << QVariantMap{{"count", 1}} << "共 1 局";
        // A value that no placeholder asks for is ignored.
        QTest::newRow("values on a text without placeholders")
            << "nav_play"
            << "en-US" << QVariantMap{{"x", 1}} << "Play";
    }
    void fill() {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(QVariantMap, values);
        QFETCH(QString, expected);
        QCOMPARE(t(key, language, values), expected);
    }
};

QTEST_GUILESS_MAIN(TestI18n)
#include "test_i18n.moc"
