/*
 * Tests the worker that has a chess engine judge a player's answer to a puzzle. A request carries
 * a position, a move and a token; the worker replies later with the signal checked or failed,
 * which carries the token back. Each test therefore attaches its spies before start() and waits up
 * to 20 seconds for a signal. A failed request must not stop the worker.
 */
#include "app/i18n.h"
#include "core/puzzles/answer_check_worker.h"
#include "support/environment.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::puzzles;

namespace {

// White mates with Qh8; Qh7 mates a move later; Qc7 stalemates; Qb8+ gives the queen away.
const QString FEN = "k7/8/1K6/8/8/8/7Q/8 w - - 0 1";

} // namespace

class TestAnswerCheckWorker : public QObject {
    Q_OBJECT
private slots:
    // The real engine judges the moves: another winning move is as good as the solution,
    // a drawing one is not, and the check names the reply that refutes it.
    void judges_moves_with_the_engine_data() {
        QTest::addColumn<QString>("move");
        QTest::addColumn<bool>("good");
        QTest::addColumn<QString>("reply");
        QTest::newRow("the mate itself") << "h2h8" << true << "";
        QTest::newRow("a slower mate") << "h2h7" << true << "a8b8";
        QTest::newRow("stalemate") << "h2c7" << false << "";
        QTest::newRow("queen given away") << "h2b8" << false << "a8b8";
    }
    void judges_moves_with_the_engine() {
        QFETCH(QString, move);
        QFETCH(bool, good);
        QFETCH(QString, reply);
        // Declared before the worker, so it is destroyed after it and stays in place for the
        // worker's whole life.
        test::TempHome home;
        AnswerCheckWorker worker(LANGUAGE_EN);
        QSignalSpy checked(&worker, &AnswerCheckWorker::checked);
        QSignalSpy failed(&worker, &AnswerCheckWorker::failed);
        worker.start();
        worker.request(FEN, move, 7);
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 20000);
        QCOMPARE(failed.count(), 0);
        const auto check = checked.first().first().value<AnswerCheck>();
        QCOMPARE(check.token, qint64(7));
        QCOMPARE(check.move, move);
        QCOMPARE(check.good, good);
        // The best move is the same for every row, because it depends on the position and not on
        // the move tried.
        QCOMPARE(check.best, QString("h2h8"));
        // value(0) gives an empty string when the line is empty, as it is after mate or stalemate,
        // where no reply exists.
        QCOMPARE(check.line.value(0), reply);
        if (!good) {
            // Both bad moves throw away a forced mate, so the loss must be large and not just
            // above zero.
            QVERIFY2(check.loss > 40.0, qPrintable(QString::number(check.loss)));
        }
    }

    // One worker serves one request after another with the same engine.
    void serves_requests_in_turn() {
        test::TempHome home;
        AnswerCheckWorker worker(LANGUAGE_EN);
        QSignalSpy checked(&worker, &AnswerCheckWorker::checked);
        worker.start();
        worker.request(FEN, "h2h7", 1);
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 20000);
        // Sent only after the first answer has arrived. The spy keeps counting, so the second
        // answer brings it to 2.
        worker.request(FEN, "h2b8", 2);
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 2, 20000);
        QCOMPARE(checked.count(), 2);
        QVERIFY(checked.at(0).first().value<AnswerCheck>().good);
        QVERIFY(!checked.at(1).first().value<AnswerCheck>().good);
    }

    void a_bad_request_fails_with_its_token_and_the_worker_goes_on() {
        test::TempHome home;
        AnswerCheckWorker worker(LANGUAGE_EN);
        QSignalSpy checked(&worker, &AnswerCheckWorker::checked);
        QSignalSpy failed(&worker, &AnswerCheckWorker::failed);
        worker.start();
        // The move is well formed, but no piece stands on a1, so it cannot be played.
        worker.request(FEN, "a1a8", 3);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        // The token comes back inside the failure's values, so the caller can tell which request
        // failed.
        QCOMPARE(failed.first().first().value<Failure>().values.value("token").toLongLong(), 3);
        worker.request(FEN, "h2h8", 4);
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 20000);
        QVERIFY(worker.isRunning());
    }

    void a_missing_engine_fails_each_request() {
        test::TempHome home;
        AnswerCheckWorker worker(LANGUAGE_EN);
        // Set before start(), so the worker has this path from the beginning. The failure must
        // then arrive as a signal with a detail text.
        worker.set_engine_path("/nonexistent/stockfish");
        QSignalSpy failed(&worker, &AnswerCheckWorker::failed);
        worker.start();
        worker.request(FEN, "h2h7", 5);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QVERIFY(!failed.first().first().value<Failure>().detail.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAnswerCheckWorker)
#include "test_answer_check_worker.moc"
