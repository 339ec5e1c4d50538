#include "chess/types.h"

#include <QTest>

using namespace tarnwick::chess;

// Sides and results travel as text through records, PGN and the command line; each value
// has exactly one text and only that text reads back.
class TestTypes : public QObject {
    Q_OBJECT
private slots:
    void side_texts() {
        QCOMPARE(to_text(WHITE), std::string_view("white"));
        QCOMPARE(to_text(BLACK), std::string_view("black"));
        QCOMPARE(color_from_text("white"), std::optional(WHITE));
        QCOMPARE(color_from_text("black"), std::optional(BLACK));
        for (const char* other : {"White", "w", "", "all", "black "}) {
            QVERIFY2(!color_from_text(other), other);
        }
    }

    void result_texts() {
        const std::pair<GameResult, std::string_view> results[] = {
            {GameResult::white_wins, "1-0"},
            {GameResult::black_wins, "0-1"},
            {GameResult::draw, "1/2-1/2"},
            {GameResult::unfinished, "*"},
        };
        for (const auto& [result, text] : results) {
            QCOMPARE(to_text(result), text);
            QCOMPARE(result_from_text(text), std::optional(result));
        }
        for (const char* other : {"1/2", "1-0 ", "\xC2\xBD-\xC2\xBD", "", "White won"}) {
            QVERIFY2(!result_from_text(other), other);
        }
    }
};

QTEST_GUILESS_MAIN(TestTypes)
#include "test_types.moc"
