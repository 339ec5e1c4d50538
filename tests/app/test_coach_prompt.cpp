#include "app/coach_prompt.h"

#include <QTest>

using namespace tarnwick;

class TestCoachPrompt : public QObject {
    Q_OBJECT
private slots:
    void user_prompt_is_filled_by_name() {
        const QString prompt = fill_user_prompt("White", "1. e4 {数据} *", "1. e4 cp=30");
        QCOMPARE(prompt, QStringLiteral("This is the PGN game and Stockfish analysis data:\n\n"
                                        "The user played as: White\n\nPGN Game:\n1. e4 {数据} *\n\n"
                                        "Stockfish Analysis Data per move:\n1. e4 cp=30"));
        QVERIFY(!QString(USER_PROMPT_TEMPLATE).endsWith('\n'));
        QCOMPARE(QString(USER_PROMPT_TEMPLATE).count('\n'), 8);
    }
};

QTEST_GUILESS_MAIN(TestCoachPrompt)
#include "test_coach_prompt.moc"
