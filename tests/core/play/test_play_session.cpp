/*
 * Tests the rules of a game between a player and the engine: starting, undoing, pausing, clocks
 * and results. No engine or real clock takes part: the tests push both sides' moves and pass time
 * in as plain seconds, so the expected values are exact. A game begins with new_game, which
 * returns an error text on failure and nothing on success. After that, push adds moves, tick
 * charges elapsed time to the side to move, and finish_if_over, resign or timeout settles the
 * result. Results are named from the player's point of view, so the same position can be a win or
 * a loss.
 */
#include "core/play/play_session.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::play;
using chess::Move;

namespace {

// The text must be well formed, since the parse result is used unchecked. Legality is not tested
// here: an illegal move such as e4e5 passes and is left for the session to judge.
Move uci(const char* text) {
    return *Move::parse_uci(text);
}

std::vector<Move> line(std::initializer_list<const char*> texts) {
    std::vector<Move> out;
    for (const char* text : texts) {
        out.push_back(uci(text));
    }
    return out;
}

PlayTimeControl control(const char* id) {
    return play_time_control(id);
}

} // namespace

class TestPlaySession : public QObject {
    Q_OBJECT
private slots:
    void fresh_session() {
        PlaySession s;
        QCOMPARE(s.human_color(), chess::WHITE);
        QVERIFY(s.moves().empty());
        QVERIFY(!s.start_fen());
        QVERIFY(!s.game_over() && !s.paused() && !s.result_kind());
        QVERIFY(!s.clock_enabled());
        QVERIFY(!s.time_control().base);
        QCOMPARE(s.time_control().increment, 0);
    }

    void untimed_game_never_runs_a_clock() {
        PlaySession s;
        QVERIFY(!s.new_game({.time_control = control("unlimited"), .now = 1.0}));
        s.push(uci("e2e4"));
        QVERIFY(!s.clock_enabled());
        QVERIFY(!s.clock_should_run());
        // The start time given to new_game has no effect without a time control: tick reports no
        // loser and clock_last stays empty.
        QVERIFY(!s.tick(100.0));
        QVERIFY(!s.clock_last());
    }

    void opening_line_start() {
        PlaySession s;
        s.new_game({.opening_moves =
                        line({"e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", "f3d4", "g8f6"}),
                    .time_control = control("blitz_5_0"),
                    .now = 0.0});
        QCOMPARE(s.moves().size(), std::size_t(8));
        // The eight opening plies are the floor for undo. With nothing played beyond them, undo
        // must refuse.
        QCOMPARE(s.opening_ply(), 8);
        QVERIFY(!s.can_undo());
        QVERIFY(!s.undo());
        // Moves are already on the board, so the clock may run at once; a game without an opening
        // line waits for its first move.
        QVERIFY(s.clock_should_run());
        QVERIFY(!s.start_fen());
    }

    void illegal_opening_move_ends_the_line() {
        PlaySession s;
        // After e4 e5 the pawn on e4 is blocked, so e4e5 is illegal. The line stops there, and
        // g1f3 is dropped as well although it would be legal, leaving an opening of two plies.
        s.new_game({.opening_moves = line({"e2e4", "e7e5", "e4e5", "g1f3"})});
        QCOMPARE(s.moves(), line({"e2e4", "e7e5"}));
        QCOMPARE(s.opening_ply(), 2);
    }

    void start_fen_wins_over_opening_moves() {
        PlaySession s;
        const std::string fen = "4k3/8/8/8/8/8/8/3QK3 w - - 0 1";
        QVERIFY(!s.new_game({.start_fen = fen, .opening_moves = line({"e2e4"})}));
        QVERIFY(s.moves().empty());
        QCOMPARE(s.start_fen(), std::optional<std::string>(fen));
        QCOMPARE(s.board().fen(), fen);

        const auto error = s.new_game({.start_fen = std::string("no fen at all")});
        QVERIFY(error && !error->isEmpty());
        QCOMPARE(s.board().fen(), fen); // a rejected start leaves the game as it was
    }

    void undo_takes_back_the_players_move() {
        PlaySession white;
        white.new_game({.human_color = chess::WHITE});
        white.push(uci("e2e4"));
        white.push(uci("e7e5"));
        // One undo takes back the engine's reply and the player's move, so that the player is to
        // move again.
        QVERIFY(white.undo());
        QVERIFY(white.moves().empty());
        QCOMPARE(white.board().turn(), chess::WHITE);

        PlaySession black;
        black.new_game({.human_color = chess::BLACK});
        black.push(uci("e2e4"));
        black.push(uci("e7e5"));
        black.push(uci("g1f3"));
        // Resigning ends the game, yet undo must still work and clear the result. It removes g1f3
        // and e7e5, which leaves Black to move after e2e4.
        black.resign();
        QVERIFY(black.undo());
        QCOMPARE(black.moves(), line({"e2e4"}));
        QVERIFY(!black.result_kind());
        // Only the engine's first move is left, and this undo removes that single ply. The next
        // call finds nothing to take back and returns false.
        QVERIFY(black.undo());
        QVERIFY(black.moves().empty());
        QCOMPARE(black.board().turn(), chess::WHITE); // the engine is to move again
        QVERIFY(!black.undo());
    }

    void increments_and_undo_keep_clocks() {
        PlaySession s;
        s.new_game({.human_color = chess::WHITE, .time_control = control("blitz_3_2")});
        QVERIFY(!s.clock_should_run());
        QVERIFY(!s.clock_last());
        s.push(uci("e2e4"));
        // The increment is added when the move is made: 180 + 2 = 182. No time is charged because
        // no start time has been stamped yet.
        QCOMPARE((*s.clock_remaining())[chess::WHITE], 182.0);
        QVERIFY(s.clock_should_run());
        s.start_clock(10.0);
        // From 10.0 to 13.5 is 3.5 seconds, charged to Black: 180 - 3.5 = 176.5. Black's move then
        // adds 2, giving 178.5.
        QVERIFY(!s.tick(13.5));
        QCOMPARE((*s.clock_remaining())[chess::BLACK], 176.5);
        s.push(uci("e7e5"));
        QCOMPARE((*s.clock_remaining())[chess::BLACK], 178.5);
        const auto before = *s.clock_remaining();
        QVERIFY(s.undo());
        // Undo moves the board back but not the clocks: used time is not returned, increments are
        // kept, and the last stamp stays at 13.5.
        QCOMPARE(*s.clock_remaining(), before);
        QCOMPARE(s.clock_last(), std::optional<double>(13.5));
    }

    void clock_waits_for_first_move_or_early_start() {
        PlaySession s;
        s.new_game({.time_control = control("bullet_1_0"), .now = 5.0});
        QCOMPARE(s.clock_last(), std::optional<double>(5.0));
        QVERIFY(!s.clock_should_run());
        // Lets the clock run before any move has been made.
        s.start_clock_early();
        QVERIFY(s.clock_should_run());
        // toggle_pause returns the new state, true for paused, and a paused game must not run its
        // clock.
        QVERIFY(s.toggle_pause());
        QVERIFY(!s.clock_should_run());
        QVERIFY(!s.toggle_pause());
        // A new game without a time control keeps the previous one but resets the early start and
        // the time stamp.
        s.new_game({});
        QVERIFY(!s.clock_started());
        QCOMPARE(s.time_control().id, control("bullet_1_0").id); // kept from the last game
        QVERIFY(!s.clock_last());
    }

    void tick_runs_out_at_zero() {
        PlaySession s;
        s.new_game({.time_control = control("bullet_1_0")});
        QVERIFY(!s.tick(100.0)); // first tick only stamps
        QCOMPARE(s.clock_last(), std::optional<double>(100.0));
        s.set_clock_remaining(chess::WHITE, 3.2);
        // Five seconds pass with 3.2 left, so the clock stops at 0 instead of going to -1.8. tick
        // returns the colour that ran out; the result is then recorded through timeout.
        QCOMPARE(s.tick(105.0), std::optional<chess::Color>(chess::WHITE));
        QCOMPARE((*s.clock_remaining())[chess::WHITE], 0.0);
        QCOMPARE((*s.clock_remaining())[chess::BLACK], 60.0);
        s.timeout(chess::WHITE);
        QCOMPARE(s.result_kind(), ResultKind::timeout_lose);
        // Once the game is over, tick reports nobody and pausing has no effect.
        QVERIFY(!s.tick(200.0));
        QVERIFY(!s.toggle_pause());
        QVERIFY(!s.paused());
    }

    void timeout_of_the_engine_wins() {
        PlaySession s(chess::BLACK);
        // Without a human_color the session keeps Black from the constructor, so White is the
        // engine and its timeout is a win for the player.
        s.new_game({});
        s.timeout(chess::WHITE);
        QVERIFY(s.game_over());
        QCOMPARE(s.result_kind(), ResultKind::timeout_win);
        s.new_game({});
        s.resign();
        QCOMPARE(s.result_kind(), ResultKind::resign);
    }

    void final_positions_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("moves");
        QTest::addColumn<int>("human");      // 0 White, 1 Black
        QTest::addColumn<QString>("result"); // empty: the game goes on
        QTest::newRow("mate by the player") << "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"
                                            << "a1a8" << 0 << "win";
        QTest::newRow("mate against the player") << "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"
                                                 << "a1a8" << 1 << "lose";
        QTest::newRow("stalemate") << "7k/8/6K1/8/8/8/8/5Q2 w - - 0 1"
                                   << "f1f7" << 0 << "draw";
        // Kxg2 takes the last rook and leaves king and knight against king, which cannot be won.
        QTest::newRow("insufficient material") << "7k/8/8/8/8/8/6r1/5NK1 w - - 0 1"
                                               << "g1g2" << 0 << "draw";
        // The counter is in half-moves: 149 plus this quiet rook move is 150, or 75 moves by each
        // side, and the draw is automatic. In the next row 99 becomes 100, where a draw must be
        // claimed, so play goes on.
        QTest::newRow("seventy-five moves") << "7k/8/8/8/8/8/8/R5K1 w - - 149 100"
                                            << "a1a2" << 0 << "draw";
        QTest::newRow("fifty moves can only be claimed") << "7k/8/8/8/8/8/8/R5K1 w - - 99 60"
                                                         << "a1a2" << 0 << "";
        QTest::newRow("threefold can only be claimed")
            << ""
            << "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8" << 0 << "";
        // The knights return home every four plies. With the starting position counted, eight
        // plies make three occurrences and these sixteen make five.
        QTest::newRow("fivefold")
            << ""
            << "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8"
            << 0 << "draw";
    }

    void final_positions() {
        QFETCH(QString, fen);
        QFETCH(QString, moves);
        QFETCH(int, human);
        QFETCH(QString, result);
        PlaySession s(human == 0 ? chess::WHITE : chess::BLACK);
        QVERIFY(!s.new_game({.start_fen = fen.toStdString()}));
        for (const QString& text : moves.split(' ')) {
            s.push(uci(text.toLatin1().constData()));
        }
        QCOMPARE(s.finish_if_over(), !result.isEmpty());
        QCOMPARE(s.game_over(), !result.isEmpty());
        // A missing result becomes an empty string, so one comparison covers both finished and
        // unfinished games.
        QCOMPARE(s.result_kind() ? to_text(*s.result_kind()) : QString(), result);
    }

    // The texts end the message keys "play_result_..."; nothing else reads back as a result.
    void result_texts() {
        const std::pair<ResultKind, const char*> kinds[] = {
            {ResultKind::win, "win"},
            {ResultKind::lose, "lose"},
            {ResultKind::draw, "draw"},
            {ResultKind::resign, "resign"},
            {ResultKind::timeout_win, "timeout_win"},
            {ResultKind::timeout_lose, "timeout_lose"},
        };
        for (const auto& [kind, text] : kinds) {
            QCOMPARE(to_text(kind), QString(text));
            QCOMPARE(result_kind_from_text(QString(text)), kind);
        }
        // Near misses must be refused: wrong case, a name cut short, empty text and a PGN score.
        for (const char* other : {"Win", "timeout", "", "1-0"}) {
            QVERIFY2(!result_kind_from_text(QString(other)), other);
        }
    }

    void format_clock_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << -1.0 << "0.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("9.94") << 9.94 << "9.9";
        QTest::newRow("9.5") << 9.5 << "9.5";
        // The format is chosen before rounding: 9.96 is below ten, so it keeps its tenths and
        // shows "10.0", not "0:10".
        QTest::newRow("9.96 rounds up") << 9.96 << "10.0";
        // 0.25, 0.75 and 9.25 are exact in binary, so they are true ties and show that halves go
        // to the even digit.
        QTest::newRow("0.25 to even, down") << 0.25 << "0.2";
        QTest::newRow("0.75 to even, up") << 0.75 << "0.8";
        QTest::newRow("9.25 to even, down") << 9.25 << "9.2";
        QTest::newRow("10") << 10.0 << "0:10";
        // From ten seconds up, fractions are cut off, not rounded: 59.99 shows "0:59".
        QTest::newRow("59.99") << 59.99 << "0:59";
        QTest::newRow("299.9") << 299.9 << "4:59";
        QTest::newRow("600") << 600.0 << "10:00";
        QTest::newRow("1800") << 1800.0 << "30:00";
    }

    void format_clock() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(PlaySession::format_clock(seconds), text);
    }
};

QTEST_GUILESS_MAIN(TestPlaySession)
#include "test_play_session.moc"
