#include "core/puzzles/puzzle_session.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::puzzles;
using chess::Move;

namespace {

Move uci(const char* text) {
    return *Move::parse_uci(text);
}

PuzzleSession make(const QString& fen, const QStringList& line, bool opponent_first) {
    auto created = PuzzleSession::create(fen, line, opponent_first);
    if (!created.session) {
        qFatal("bad fixture: %s", qPrintable(created.error));
    }
    return std::move(*created.session);
}

const QString START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Qh5xf7 mates at once; the stored line takes a longer road.
const QString SCHOLAR = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";

} // namespace

class TestPuzzleSession : public QObject {
    Q_OBJECT
private slots:
    void opponent_first_line() {
        auto s = make(START, {"e2e4", "e7e5", "g1f3"}, true);
        QCOMPARE(s.applied_moves(), std::vector<Move>{uci("e2e4")});
        QCOMPARE(s.solution(), (QStringList{"e7e5", "g1f3"}));
        QCOMPARE(s.human_color(), chess::BLACK);
        QCOMPARE(s.expected_move(), QString("e7e5"));
        QCOMPARE(s.total_moves(), 1);
        QVERIFY(s.is_human_turn());

        QCOMPARE(s.play(uci("e7e5")), Verdict::correct);
        QVERIFY(!s.is_human_turn());
        QCOMPARE(s.play(uci("g1f3")), Verdict::not_your_turn);
        QCOMPARE(s.opponent_reply(), std::optional<Move>(uci("g1f3")));
        QVERIFY(s.solved());
        QVERIFY(!s.opponent_reply());
        QCOMPARE(s.play(uci("b8c6")), Verdict::solved);
        QCOMPARE(s.applied_moves().size(), std::size_t(3));
    }

    void solver_first_line_counts_moves() {
        auto s = make(START, {"e2e4", "e7e5", "g1f3"}, false);
        QCOMPARE(s.human_color(), chess::WHITE);
        QCOMPARE(s.total_moves(), 2);
        QCOMPARE(s.solved_moves(), 0);
        QCOMPARE(s.play(uci("e2e4")), Verdict::correct);
        QCOMPARE(s.solved_moves(), 1);
        QVERIFY(s.opponent_reply());
        QCOMPARE(s.solved_moves(), 1);
        QCOMPARE(s.play(uci("g1f3")), Verdict::solved);
        QCOMPARE(s.solved_moves(), 2);
    }

    void wrong_move_changes_nothing() {
        auto s = make(START, {"e2e4", "e7e5"}, false);
        const std::string before = s.board().fen();
        QCOMPARE(s.play(uci("d2d4")), Verdict::wrong);
        QCOMPARE(s.play(uci("e2e5")), Verdict::wrong); // not even legal
        QCOMPARE(s.progress(), 0);
        QCOMPARE(s.board().fen(), before);
        QVERIFY(s.applied_moves().empty());
        QCOMPARE(s.play(uci("e2e4")), Verdict::correct);
    }

    void promotion_must_name_the_same_piece() {
        const QString fen = "8/4P3/8/8/8/8/k7/7K w - - 0 1";
        auto s = make(fen, {"e7e8q", "a2b2"}, false);
        QCOMPARE(s.play(uci("e7e8n")), Verdict::wrong);
        QCOMPARE(s.play(uci("e7e8q")), Verdict::correct);
    }

    void another_mate_at_the_end_solves() {
        // Both rooks mate on the back rank; the line names only one of them.
        const QString fen = "6k1/5ppp/8/8/8/8/8/R3R1K1 w - - 0 1";
        auto s = make(fen, {"a1a8"}, false);
        QCOMPARE(s.play(uci("e1e8")), Verdict::solved);
        QVERIFY(s.solved());
    }

    void early_mate_ends_the_puzzle() {
        // The line starts Bxf7+ Ke7, but Qxf7 mates at once: accepted and final.
        auto s = make(SCHOLAR, {"c4f7", "e8e7", "h5g5", "f6g4", "g5g4"}, false);
        QCOMPARE(s.play(uci("h5f7")), Verdict::solved);
        QVERIFY(s.solved());
        QVERIFY(!s.is_human_turn());
        QVERIFY(!s.expected_move());
        QVERIFY(!s.opponent_reply());
        QCOMPARE(s.applied_moves(), std::vector<Move>{uci("h5f7")});
        QCOMPARE(s.play(uci("a2a3")), Verdict::solved);
    }

    void empty_remaining_line_is_solved_by_any_move() {
        auto s = make(START, {"e2e4"}, true);
        QVERIFY(s.solution().isEmpty());
        QCOMPARE(s.total_moves(), 0);
        QCOMPARE(s.play(uci("a7a6")), Verdict::solved);
    }

    void unplayable_first_or_reply_move() {
        auto s = make(START, {"e2e5", "e2e4"}, true);
        QVERIFY(s.applied_moves().empty());
        QCOMPARE(s.human_color(), chess::WHITE);
        QCOMPARE(s.solution(), (QStringList{"e2e5", "e2e4"}));

        auto t = make(START, {"e2e4", "zz", "g1f3"}, false);
        QCOMPARE(t.play(uci("e2e4")), Verdict::correct);
        QVERIFY(!t.opponent_reply());
        QCOMPARE(t.progress(), 1);
        QVERIFY(!t.solved());
    }

    void unreadable_fen_is_an_error() {
        const auto created = PuzzleSession::create("not a fen", {"e2e4"});
        QVERIFY(!created.session);
        QVERIFY(!created.error.isEmpty());
    }
    // An alternative the check approved replaces the rest of the line with the engine's,
    // asking no more of the solver than the old line did; the mover's turns still alternate.
    void accepted_alternative_follows_the_engine() {
        // Three solver moves: the line is e4 e5 Nf3 Nc6 Bb5.
        auto s = make(START, {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5"}, false);
        QCOMPARE(s.accept_alternative(uci("d2d4"), {"d7d5", "c2c4", "e7e6", "b1c3", "g8f6"}),
                 Verdict::correct);
        QCOMPARE(s.solution(), (QStringList{"d2d4", "d7d5", "c2c4", "e7e6", "b1c3"}));
        QCOMPARE(s.total_moves(), 3);
        QCOMPARE(s.alternatives_accepted(), 1);
        QCOMPARE(s.opponent_reply(), uci("d7d5"));
        QCOMPARE(s.expected_move(), QString("c2c4"));

        // A continuation that breaks off (an illegal move) ends the line at the last whole
        // pair; an empty one ends it at the accepted move.
        auto cut = make(START, {"e2e4", "e7e5", "g1f3"}, false);
        QCOMPARE(cut.accept_alternative(uci("d2d4"), {"d7d5", "e1e8"}), Verdict::solved);
        QCOMPARE(cut.solution(), QStringList{"d2d4"});

        // Once solved, or for a move that is not legal, it is an ordinary play.
        auto illegal = make(START, {"e2e4"}, false);
        QCOMPARE(illegal.accept_alternative(uci("e2e5"), {}), Verdict::wrong);
        QCOMPARE(illegal.progress(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPuzzleSession)
#include "test_puzzle_session.moc"
