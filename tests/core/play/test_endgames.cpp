/*
 * Checks the list from load_endgames: its size, the ids at both ends, and that each FEN gives a
 * valid position with White to move and play left.
 */
#include "chess/position.h"
#include "core/play/endgames.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::play;

class TestEndgames : public QObject {
    Q_OBJECT
private slots:
    void eight_valid_positions_white_to_move() {
        const QList<Endgame> endgames = load_endgames();
        QCOMPARE(endgames.size(), 8);
        QCOMPARE(endgames.first().id, QString("queen_mate"));
        QCOMPARE(endgames.last().id, QString("queen_vs_pawn"));
        for (const Endgame& e : endgames) {
            const auto position = chess::Position::from_fen(e.fen.toStdString());
            // ok() is tested first because the checks below read the parsed position through ->.
            QVERIFY2(position.ok(), qPrintable(e.id));
            QVERIFY2(position->is_valid(), qPrintable(e.id));
            QCOMPARE(position->turn(), chess::WHITE);
            QVERIFY(!position->is_game_over());
        }
    }

    void copies_are_independent() {
        QList<Endgame> first = load_endgames();
        // Edits one loaded list; a second load must still give the old FEN, so callers may change
        // theirs.
        first[0].fen = "changed";
        QCOMPARE(load_endgames()[0].fen, QString("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"));
    }
};

QTEST_GUILESS_MAIN(TestEndgames)
#include "test_endgames.moc"
