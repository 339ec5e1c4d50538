/*
 * Checks the two-language message catalogue against the program's own sources and against itself.
 * The helpers scan the .cpp and .h files under src/ for t(...) calls, pull the literal keys out of
 * each first argument, and the first tests compare them with both tables. Keys joined at run time
 * cannot be found that way, so a data-driven test lists them and looks each one up. The remaining
 * tests compare the tables with each other: same keys, same placeholders, filled texts, line
 * breaks and a few exact entries.
 */
#include "app/assets.h"
#include "app/i18n.h"
#include "app/play_strength.h"
#include "support/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <algorithm>

namespace {

// The first argument of every t(...) call in `text`: its text up to the first comma or
// closing parenthesis outside brackets and string literals.
QStringList first_arguments_of_t(const QString& text) {
    // The lookbehind rejects a word character, "." or ">" before the t, so set(, it.t( and p->t(
    // are passed over, while tarnwick::t( still counts because ":" is allowed.
    static const QRegularExpression call(QStringLiteral(R"((?<![\w.>])t\()"));
    QStringList arguments;
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // The call's own opening bracket is already consumed by the match, so depth starts at 0
        // and the first comma or ")" met at depth 0 ends the argument. In t(QStringLiteral("a"),
        // lang) the inner bracket raises depth to 1, its partner brings it back to 0, and the
        // comma then stops the scan.
        int depth = 0;
        bool in_string = false;
        qsizetype i = match.capturedEnd();
        for (; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (in_string) {
                // Skips the escaped character, so that \" inside a literal does not end the string
                // early and expose its commas and brackets to the depth count.
                if (c == '\\') {
                    ++i;
                } else if (c == '"') {
                    in_string = false;
                }
            } else if (c == '"') {
                in_string = true;
            } else if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
                --depth;
            } else if ((c == ',' || c == ')') && depth == 0) {
                break;
            }
        }
        // If the text runs out before a terminator, i equals the text's size and the argument is
        // simply the rest. The match iterator moves on from just after "t(", so a t(...) nested
        // inside another call's argument gets an entry of its own.
        arguments << text.mid(match.capturedEnd(), i - match.capturedEnd());
    }
    return arguments;
}

// Every catalogue key written out as a literal inside the first argument of a t(...) call
// under src/ ("a", QStringLiteral("a"), cond ? "a" : "b"). An argument with a literal
// ending in "_" builds a family's key at run time; runtime_families_resolve covers those.
QSet<QString> keys_used_in_sources() {
    // The quotes are part of the pattern, so a literal must consist wholly of lower-case letters,
    // digits and underscores, starting with a letter. "side_a" is taken; "Side A" is not.
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9_]*)")re"));
    QSet<QString> keys;
    QDirIterator files(QDir(tarnwick::test::source_dir()).filePath("src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // An unreadable file is skipped without failing, which is one reason the caller checks
        // that some well-known keys were found.
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QString& argument : first_arguments_of_t(QString::fromUtf8(file.readAll()))) {
            QStringList found;
            for (auto it = literal.globalMatch(argument); it.hasNext();) {
                found << it.next().captured(1);
            }
            // One literal ending in "_" rules out the whole argument, not just that literal:
            // QString("family_") + id adds nothing, since "family_" alone is no key of the
            // catalogue.
            const bool family = std::any_of(found.cbegin(), found.cend(),
                                            [](const QString& key) { return key.endsWith('_'); });
            if (!family) {
                keys.unite(QSet<QString>(found.cbegin(), found.cend()));
            }
        }
    }
    return keys;
}

// The values a text asks for; a count's word ("{games|game|games}") asks for its count, which
// one language may need and the other not.
QSet<QString> placeholders(const QString& text) {
    // Captures the name up to the first "|", so "{games|game|games}" yields "games" and matches a
    // plain "{games}" in the other language. A format suffix stays in the capture: "{seconds:.1f}"
    // yields "seconds:.1f", so both languages must use the same format. Being a set, the result
    // ignores order and repetition.
    static const QRegularExpression pattern(QStringLiteral(R"(\{([^{}|]*)(?:\|[^{}]*)?\})"));
    QSet<QString> found;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        found << it.next().captured(1);
    }
    return found;
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void the_scan_reads_every_form_of_call() {
        // The sample mixes calls that must be read with two that must be ignored: set(...) ends in
        // a t that belongs to a longer word, and it.t(...) is a member call. The last call passes
        // a variable, which is still returned as an argument but holds no literal.
        const QString code = QStringLiteral(
            R"(t("plain", lang); t(QStringLiteral("wrapped"), lang, {{"n", f(1, 2)}});
               t(white ? "side_a" : "side_b", lang); t(QString("family_") + id, lang);
               set("not_a_key"); it.t("member_call"); t(key, lang);)");
        QCOMPARE(
            first_arguments_of_t(code),
            (QStringList{R"("plain")", R"(QStringLiteral("wrapped"))",
                         R"(white ? "side_a" : "side_b")", R"(QString("family_") + id)", "key"}));
    }

    void every_key_the_sources_use_is_in_both_tables() {
        const QSet<QString> used = keys_used_in_sources();
        // The scan must see the program's lookups, or it proves nothing.
        QVERIFY(used.contains("app_title"));
        // Both sides must be found, which shows that keys chosen by a conditional inside the call
        // are collected too.
        QVERIFY(used.contains("play_side_white") && used.contains("play_side_black"));
        for (const QString language : {"zh-CN", "en-US"}) {
            const auto keys = tarnwick::messages().value(language).keys();
            const QSet<QString> present(keys.begin(), keys.end());
            // Comparing the difference with an empty set makes this one check cover all the keys
            // used. Extra keys in the table are allowed here.
            QCOMPARE(used - present, QSet<QString>());
        }
    }

    void both_tables_hold_the_same_keys() {
        const auto& tables = tarnwick::messages();
        // A third language would fail here, a reminder that the tests in this class name just
        // these two.
        QCOMPARE(tables.keys().size(), 2);
        const auto zh_keys = tables.value("zh-CN").keys();
        const auto en_keys = tables.value("en-US").keys();
        const QSet<QString> zh(zh_keys.begin(), zh_keys.end());
        const QSet<QString> en(en_keys.begin(), en_keys.end());
        // Two empty tables would pass both comparisons below, so an empty one is ruled out first.
        QVERIFY(!zh.isEmpty());
        // Each subtraction finds gaps in one direction only, so both are needed to prove the sets
        // equal.
        QCOMPARE(zh - en, QSet<QString>());
        QCOMPARE(en - zh, QSet<QString>());
    }

    void texts_are_filled_and_agree_on_placeholders() {
        const auto& zh = tarnwick::messages().value("zh-CN");
        const auto& en = tarnwick::messages().value("en-US");
        // Walking the Chinese keys is enough, since the key sets are compared in their own test; a
        // key lacking in English would give an empty text and fail the second check.
        for (const QString& key : zh.keys()) {
            QVERIFY2(!zh.value(key).trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(!en.value(key).trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(placeholders(zh.value(key)) == placeholders(en.value(key)), qPrintable(key));
            // A brace outside a placeholder would be taken for one.
            for (const QString& text : {zh.value(key), en.value(key)}) {
                QString rest = text;
                // Removes the three accepted forms, {name}, {name:.1f} and {name|one|many}, and
                // requires that no brace is left. "{count|game|games}" vanishes whole, while
                // "{count|game}", with a single word form, stays and fails.
                rest.remove(
                    QRegularExpression(QStringLiteral(R"(\{[a-z]+(:\.1f|\|[^{}|]+\|[^{}|]+)?\})")));
                QVERIFY2(!rest.contains('{') && !rest.contains('}'), qPrintable(key));
            }
        }
    }

    void only_the_about_text_spans_lines() {
        for (const QString language : {"zh-CN", "en-US"}) {
            const auto& table = tarnwick::messages().value(language);
            for (auto it = table.begin(); it != table.end(); ++it) {
                const int breaks = it.value().count('\n');
                QCOMPARE(breaks, it.key() == "about_text" ? 1 : 0);
            }
            // Together with the single line break required above, this puts the name alone on the
            // first line in both languages.
            QVERIFY(table.value("about_text").startsWith("Tarnwick Alpha\n"));
        }
    }

    void runtime_families_resolve_data() {
        QTest::addColumn<QString>("key");
        const auto add = [](const QString& prefix, const QString& id) {
            QTest::newRow(qPrintable(prefix + id)) << prefix + id;
        };
        // Families backed by a table in the program take their ids from it, so a new theme, sound,
        // tier or time control is tested without a change here.
        for (const auto& theme : tarnwick::BOARD_THEMES) {
            add("board_theme_", theme.id);
        }
        for (const char* choice : tarnwick::SOUND_CHOICES) {
            add("sound_", choice);
        }
        for (const auto& tier : tarnwick::PLAY_RATING_TIERS) {
            add("play_level_", tier.id);
        }
        for (const auto& control : tarnwick::PLAY_TIME_CONTROLS) {
            add("play_time_", control.id);
        }
        // From here on the ids are written out by hand, so a new one is covered only once it is
        // added to its list.
        for (const char* id :
             {"queen_mate", "rook_mate", "two_rooks_mate", "two_bishops_mate", "pawn_promotion",
              "pawn_opposition", "queen_vs_rook", "queen_vs_pawn"}) {
            add("play_endgame_", id);
        }
        for (const char* kind : {"win", "lose", "draw", "resign", "timeout_win", "timeout_lose"}) {
            add("play_result_", kind);
        }
        for (const char* group : {"open", "semi_open", "closed", "flank", "other"}) {
            add("opening_group_", group);
        }
        for (const char* word : {"optimal", "precise", "competent", "steady", "volatile"}) {
            add("rating_", word);
        }
        for (const char* side : {"all", "white", "black"}) {
            add("review_side_", side);
        }
        for (const char* issue : {"kings", "pawns"}) {
            add("image_issue_", issue);
        }
        for (const char* code : {"unsupported_format", "empty", "read_error"}) {
            add("puzzle_import_error_", code);
        }
        for (const char* code : {"username_taken", "username_invalid", "username_unchanged",
                                 "password_too_short", "bad_credentials", "too_many_attempts",
                                 "signin_required", "timeout", "unreachable", "server_error"}) {
            add("cloud_", code);
        }
    }
    void runtime_families_resolve() {
        QFETCH(QString, key);
        for (const QString language : {"zh-CN", "en-US"}) {
            // t() hands back the key itself when it finds no text, so a different result proves
            // the lookup worked. A key missing from English alone would pass by falling back to
            // Chinese; both_tables_hold_the_same_keys catches that case.
            QVERIFY2(tarnwick::t(key, language) != key, qPrintable(language));
        }
    }

    void telling_entries_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("panel") << "nav_analysis"
                               << "Panel"
                               << "面板";
        // The visible text does not follow the key: "tab_analysis" reads Position, and "tab_chat"
        // in the next row reads Analysis.
        QTest::newRow("position tab") << "tab_analysis"
                                      << "Position"
                                      << "局面";
        QTest::newRow("analysis tab") << "tab_chat"
                                      << "Analysis"
                                      << "分析";
        // No values are passed in telling_entries, so the placeholders come back as written and
        // the row can compare the raw text, including its full-width colon and brackets.
        QTest::newRow("full-width punctuation") << "label_performance"
                                                << "Performance: {rating} ({accuracy}%)"
                                                << "本局表现：{rating}（{accuracy}%）";
        QTest::newRow("corner quotes") << "puzzle_delete_text"
                                       << "Delete the collection \"{name}\"?"
                                       << "确定要删除题集「{name}」吗？";
        QTest::newRow("emoji") << "puzzle_status_solved"
                               << "🎉 Puzzle solved!"
                               << "🎉 谜题已解开！";
        QTest::newRow("engine missing")
            << "stockfish_missing"
            << "Stockfish executable not found. Make sure the stockfish folder next to the app "
               "is complete."
            << "未找到 Stockfish 引擎程序。请确认程序旁的 stockfish 文件夹完整。";
    }
    void telling_entries() {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(tarnwick::t(key, "en-US"), english);
        QCOMPARE(tarnwick::t(key, "zh-CN"), chinese);
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
