/*
 * Checks the rules of chess as Position applies them: legal moves, push and pop, the key, game
 * endings, claims, validity and board editing. Move generation is checked by perft, which counts
 * the move sequences of a given length and compares the total with a known number. The other tests
 * set up a position from FEN or play moves on it, then ask for its state. Tests with a _data
 * partner run once for each row of that table.
 */
#include "chess/position.h"
#include "chess/san.h"

#include <QTest>

using namespace tarnwick::chess;

namespace {

// Aborts the whole run on a bad FEN, since a mistyped fixture is no test failure. The tests can
// therefore use the returned position without checking it.
Position from_fen(const char* fen) {
    auto pos = Position::from_fen(fen);
    if (!pos) {
        qFatal("bad fixture FEN %s: %s", fen, pos.message().c_str());
    }
    return *pos;
}

// Perft that also proves, at every inner node, that push/pop restore the position and key,
// that the incremental key equals a fresh one, and that check detection agrees with the
// attack map.
std::uint64_t checked_perft(Position& pos, int depth) {
    if (depth == 0) {
        return 1;
    }
    // Taken by value before any push, so the loop below isn't disturbed while pos changes.
    const MoveList moves = pos.legal_moves();
    const auto ksq = pos.king(pos.turn());
    // A position without a king for the side to move skips this check, as there is no square to
    // ask about. Otherwise is_check() has to agree with a direct look at whether the other side
    // attacks the king's square.
    if (ksq && pos.is_check() != pos.is_attacked_by(!pos.turn(), *ksq)) {
        qFatal("check detection disagrees in %s", pos.fen().c_str());
    }
    // The position parsed from FEN computes its key from nothing, while pos carries one updated
    // move by move. A difference means that some push or pop missed a part of the key.
    if (Position::from_fen(pos.fen())->key() != pos.key()) {
        qFatal("incremental key differs from a fresh one in %s", pos.fen().c_str());
    }
    if (depth == 1) {
        // With one ply left, the count of legal moves is the answer, so the last moves aren't
        // played. Rows of depth 1 thus test the key and check detection but make no push or pop.
        return moves.size();
    }
    std::uint64_t nodes = 0;
    // Saved once for the node: all its moves must lead back to this same text and key, so damage
    // done by one move can't pass unnoticed into the next.
    const std::string before = pos.fen();
    const std::uint64_t key = pos.key();
    for (const Move m : moves) {
        pos.push(m);
        nodes += checked_perft(pos, depth - 1);
        pos.pop();
        // The two comparisons cover different faults. The key could be wrong while the board is
        // right, and the FEN also holds the move counters.
        if (pos.key() != key || pos.fen() != before) {
            qFatal("pop of %s did not restore %s", m.to_uci().c_str(), before.c_str());
        }
    }
    return nodes;
}

} // namespace

class TestPosition : public QObject {
    Q_OBJECT
private slots:
    void perft_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<int>("depth");
        QTest::addColumn<qulonglong>("nodes");
        // Says whether checked_perft runs in place of the plain count. It writes and parses a FEN
        // at its inner nodes, so the checked rows stay at a smaller depth.
        QTest::addColumn<bool>("checked");
        const QString start = QString::fromLatin1(STARTING_FEN.data());
        const QString kiwipete =
            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
        QTest::newRow("start d4 checked") << start << 4 << 197281ULL << true;
        QTest::newRow("start d5") << start << 5 << 4865609ULL << false;
        QTest::newRow("kiwipete d3 checked") << kiwipete << 3 << 97862ULL << true;
        QTest::newRow("kiwipete d4") << kiwipete << 4 << 4085603ULL << false;
        QTest::newRow("en passant pins d5")
            << "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1" << 5 << 674624ULL << false;
        QTest::newRow("en passant pins d4 checked")
            << "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1" << 4 << 43238ULL << true;
        QTest::newRow("promotions d4")
            << "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1" << 4 << 422333ULL
            << false;
        QTest::newRow("promotions mirrored d3 checked")
            << "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1" << 3 << 9467ULL
            << true;
        QTest::newRow("discovered promotion d4")
            << "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8" << 4 << 2103487ULL
            << false;
        QTest::newRow("middlegame d4")
            << "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10" << 4
            << 3894594ULL << false;
        // The pawn on d4 gives check. Eight king moves, one of them taking the pawn, and the en
        // passant capture e4xd3 make 9.
        QTest::newRow("ep evades check")
            << "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1" << 1 << 9ULL << true;
        // Taking en passant would clear both d4 and e4 from the rank, and the queen on h4 would
        // then attack the king on a4. That leaves five king moves and e4e3, so 6.
        QTest::newRow("ep exposes king on rank")
            << "8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1" << 1 << 6ULL << true;
        // The bishop on g2 covers f1, so White can't castle short, but long castling stays. The
        // total is 4 king steps, 1 castling, 10 moves of the a-rook and 9 of the h-rook: 24.
        QTest::newRow("castling through check")
            << "r3k2r/8/8/8/8/8/6b1/R3K2R w KQkq - 0 1" << 1 << 24ULL << true;
        // The knight on f3 and the rook on a1 both give check, so only the king may move. The rook
        // covers d1 and f1, the knight d2, which leaves e2 and f2. The rook attacks f1 through the
        // square the king leaves.
        QTest::newRow("double check king only")
            << "4k3/8/8/8/8/5n2/8/r3K2R w K - 0 1" << 1 << 2ULL << true;
        // The knight and the bishop could each block the bishop's check, never both checks.
        QTest::newRow("double check a piece could block")
            << "4r2k/8/8/8/1b6/8/8/1NB1K3 w - - 0 1" << 1 << 3ULL << true;
    }
    void perft() {
        QFETCH(QString, fen);
        QFETCH(int, depth);
        QFETCH(qulonglong, nodes);
        QFETCH(bool, checked);
        // The position isn't const because both counters push and pop on it.
        Position pos = from_fen(fen.toLatin1().constData());
        const std::uint64_t count =
            checked ? checked_perft(pos, depth) : tarnwick::chess::perft(pos, depth);
        QCOMPARE(qulonglong(count), nodes);
    }

    // The result column holds what the game is worth without any claim. The three flags tell the
    // reasons apart; a row may have a draw as its result and all flags false.
    void game_end_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("checkmate");
        QTest::addColumn<bool>("stalemate");
        QTest::addColumn<bool>("insufficient");
        QTest::newRow("fool's mate")
            << "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
            << "0-1" << true << false << false;
        QTest::newRow("stalemate") << "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"
                                   << "1/2-1/2" << false << true << false;
        QTest::newRow("kings only") << "8/8/4k3/8/8/3K4/8/8 w - - 0 1"
                                    << "1/2-1/2" << false << false << true;
        QTest::newRow("king and knight") << "8/8/4k3/8/8/3KN3/8/8 w - - 0 1"
                                         << "1/2-1/2" << false << false << true;
        // The bishops on e3 and f6 both stand on dark squares, so no mate can arise.
        QTest::newRow("bishops on one colour") << "8/8/4kb2/8/8/3KB3/8/8 w - - 0 1"
                                               << "1/2-1/2" << false << false << true;
        // With the black bishop on g6, a light square, mate becomes possible and the game goes on.
        QTest::newRow("bishops on both colours") << "8/8/4k1b1/8/8/3KB3/8/8 w - - 0 1"
                                                 << "*" << false << false << false;
        QTest::newRow("knight against knight can mate") << "8/8/4kn2/8/8/3KN3/8/8 w - - 0 1"
                                                        << "*" << false << false << false;
        QTest::newRow("knight against rook can mate") << "8/8/4kr2/8/8/3KN3/8/8 w - - 0 1"
                                                      << "*" << false << false << false;
        // 150 half-moves are 75 by each side. The draw comes from the clock alone, so all three
        // flags stay false.
        QTest::newRow("seventy-five moves") << "8/8/4k3/8/8/3K4/8/R7 w - - 150 120"
                                            << "1/2-1/2" << false << false << false;
        QTest::newRow("one half-move short of seventy-five") << "7k/R7/6K1/8/8/8/8/8 b - - 149 120"
                                                             << "*" << false << false << false;
        // The clock has reached 150 here too, yet White wins: mate is looked at before the move
        // count.
        QTest::newRow("mate beats the clock") << "R6k/8/6K1/8/8/8/8/8 b - - 150 120"
                                              << "1-0" << true << false << false;
    }
    void game_end() {
        QFETCH(QString, fen);
        QFETCH(QString, result);
        QFETCH(bool, checkmate);
        QFETCH(bool, stalemate);
        QFETCH(bool, insufficient);
        const Position pos = from_fen(fen.toLatin1().constData());
        QCOMPARE(QString::fromLatin1(to_text(pos.result())), result);
        QCOMPARE(pos.is_checkmate(), checkmate);
        QCOMPARE(pos.is_stalemate(), stalemate);
        QCOMPARE(pos.is_insufficient_material(), insufficient);
    }

    void repetition_is_claimed_at_three_and_ends_the_game_at_five() {
        Position pos;
        // Four plies bring both knights home, so the start position returns after each round.
        const char* shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
        for (int round = 0; round < 4; ++round) {
            for (const char* uci : shuffle) {
                const bool three = round >= 2;
                Q_UNUSED(three);
                pos.push(*Move::parse_uci(uci));
            }
            // The start position counts as the first occurrence and round begins at 0: after round
            // 0 there are two, after round 1 three, after round 3 five.
            const int occurrences = round + 2;
            QCOMPARE(pos.is_repetition(3), occurrences >= 3);
            QCOMPARE(pos.can_claim_threefold_repetition(), occurrences >= 3);
            QCOMPARE(pos.is_fivefold_repetition(), occurrences >= 5);
            // At three and four occurrences a draw may be claimed but the game isn't over; the
            // fifth ends it without a claim.
            QCOMPARE(pos.is_game_over(), occurrences >= 5);
        }
        QCOMPARE(pos.outcome()->termination, Termination::FIVEFOLD_REPETITION);
        QCOMPARE(pos.result(), GameResult::draw);
    }

    void threefold_can_be_claimed_one_move_early() {
        Position pos;
        for (const char* uci : {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1"}) {
            pos.push(*Move::parse_uci(uci));
        }
        // After seven plies the current position has occurred twice, at plies 3 and 7, so nothing
        // has been repeated three times yet.
        QVERIFY(!pos.is_repetition(3));
        QVERIFY(pos.can_claim_threefold_repetition()); // ...Ng8 would repeat a third time
        QVERIFY(!pos.is_game_over());
        // Passing true makes outcome() count draws that must be claimed. The plain is_game_over()
        // above leaves them out.
        QCOMPARE(pos.outcome(true)->termination, Termination::THREEFOLD_REPETITION);
    }

    void fifty_moves_is_claimable_only() {
        Position pos = from_fen("8/8/4k3/8/8/3K4/8/R7 w - - 100 80");
        QVERIFY(pos.can_claim_fifty_moves());
        QVERIFY(!pos.is_game_over());
        QCOMPARE(pos.outcome(true)->termination, Termination::FIFTY_MOVES);
        // At 99 the claim rests on a move still to be played, as with the threefold claim made one
        // move early.
        Position almost = from_fen("8/8/4k3/8/8/3K4/8/R7 w - - 99 80");
        QVERIFY(almost.can_claim_fifty_moves()); // a quiet move reaches 100
    }

    void irreversible_move_breaks_repetition() {
        Position pos;
        for (const char* uci :
             {"g1f3", "g8f6", "f3g1", "f6g8", "e2e4", "e7e5", "g1f3", "g8f6", "f3g1", "f6g8"}) {
            pos.push(*Move::parse_uci(uci));
        }
        // The knights are home at plies 0, 4, 6 and 10, but the pawn moves between change the
        // position. Only plies 6 and 10 match, which makes two occurrences.
        QVERIFY(pos.is_repetition(2));
        QVERIFY(!pos.is_repetition(3));
    }

    void push_pop_restores_everything() {
        // One position offers castling on both sides, promotion with and without capture on b7,
        // and en passant on d6, so each of these has to be undone properly.
        Position pos = from_fen("r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1");
        const std::string fen = pos.fen();
        QCOMPARE(QString::fromStdString(fen),
                 QStringLiteral("r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1"));
        for (const Move m : pos.legal_moves()) {
            pos.push(m);
            QCOMPARE(pos.move_stack().size(), std::size_t(1));
            // pop() hands back the move it took off.
            QCOMPARE(*pos.pop(), m);
            QCOMPARE(QString::fromStdString(pos.fen()), QString::fromStdString(fen));
        }
        // With an empty stack pop() returns an empty value and does nothing harmful to the caller.
        QVERIFY(!pos.pop());
    }

    void en_passant_capture_removes_the_pawn() {
        Position pos = from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
        pos.push(Move(E5, D6));
        // The captured pawn stood on d5, beside the capturer and not on its target d6, so clearing
        // the target square alone would leave it there.
        QVERIFY(!pos.piece_at(D5));
        QCOMPARE(pos.piece_at(D6)->type, PAWN);
        pos.pop();
        QCOMPARE(*pos.piece_at(D5), (Piece{PAWN, BLACK}));
    }

    void castling_moves_rook_and_loses_rights() {
        Position pos = from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
        pos.push(Move(E1, G1));
        QCOMPARE(*pos.piece_at(F1), (Piece{ROOK, WHITE}));
        QVERIFY(!pos.piece_at(H1));
        // White's king move ends both white rights, while Black keeps kq. The half-move clock goes
        // up to 1, because castling is neither a capture nor a pawn move.
        QCOMPARE(QString::fromStdString(pos.fen()),
                 QStringLiteral("r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"));
        pos.push(Move(A8, A1)); // rook takes rook: white queenside gone too
        // The rook has left a8, so Black keeps just k. The capture sets the half-move clock back
        // to 0, and Black's move raises the move number to 2.
        QCOMPARE(QString::fromStdString(pos.fen()),
                 QStringLiteral("4k2r/8/8/8/8/8/8/r4RK1 w k - 0 2"));
    }

    void root_is_the_position_before_the_stack() {
        Position pos;
        pos.push(Move(E2, E4));
        pos.push(Move(E7, E5));
        const Position root = pos.root();
        QCOMPARE(QString::fromStdString(root.fen()), QString::fromLatin1(STARTING_FEN.data()));
        QVERIFY(root.move_stack().empty());
        // root() gives a separate position; the one it was asked of keeps its two moves.
        QCOMPARE(pos.move_stack().size(), std::size_t(2));
    }

    void invalid_positions_are_told_apart_data() {
        using P = PositionProblem;
        QTest::addColumn<QString>("fen");
        QTest::addColumn<int>("kind"); // -1: valid
        // The side at fault. Rows whose problem has no single side, and valid rows, hold a 0 that
        // the test doesn't compare.
        QTest::addColumn<int>("side");
        QTest::newRow("start") << QString::fromLatin1(STARTING_FEN.data()) << -1 << 0;
        // A board without pieces has its own kind and isn't reported as a missing king.
        QTest::newRow("no kings") << "8/8/8/8/8/8/8/8 w - - 0 1" << int(P::empty_board) << 0;
        QTest::newRow("no black king")
            << "8/8/8/8/8/8/8/4K3 w - - 0 1" << int(P::king_count) << int(BLACK);
        QTest::newRow("two white kings")
            << "4k3/8/8/8/8/8/8/3KK3 w - - 0 1" << int(P::king_count) << int(WHITE);
        QTest::newRow("pawn on back rank")
            << "4k2P/8/8/8/8/8/8/4K3 w - - 0 1" << int(P::pawn_on_back_rank) << int(WHITE);
        // Black is to move while the rook on h1 already attacks the white king. The side reported
        // is the one in check, not the one to move.
        QTest::newRow("side not to move in check")
            << "4k3/8/8/8/8/8/8/4K2r b - - 0 1" << int(P::opponent_in_check) << int(WHITE);
        QTest::newRow("rights without rook")
            << "4k3/8/8/8/8/8/8/4K3 w K - 0 1" << int(P::castling_rights) << 0;
        QTest::newRow("ep without pawn")
            << "4k3/8/8/8/8/8/8/4K3 w - e6 0 1" << int(P::en_passant) << int(BLACK);
        QTest::newRow("nine pawns")
            << "4k3/8/8/8/P7/PPPPPPPP/8/4K3 w - - 0 1" << int(P::impossible_pawns) << int(WHITE);
        // Eight pawns leave no pawn to have become the second queen.
        QTest::newRow("eight pawns and two queens")
            << "3qkq2/pppppppp/8/8/8/8/8/4K3 b - - 0 1" << int(P::impossible_pawns) << int(BLACK);
        // One pawn is gone, and it may have become the second queen, so this is allowed.
        QTest::newRow("seven pawns and two queens")
            << "3qkq2/ppppppp1/8/8/8/8/8/4K3 b - - 0 1" << -1 << 0;
        QTest::newRow("seventeen pieces") << "4k3/8/8/8/NNNNNNNN/NNNNNNNN/8/4K3 w - - 0 1"
                                          << int(P::too_many_pieces) << int(WHITE);
        // Both knights and the rook attack e1 at once, and no single move can give check with
        // three pieces.
        QTest::newRow("three checkers")
            << "4k3/8/8/8/8/8/2n1r1n1/4K3 w - - 0 1" << int(P::impossible_check) << int(WHITE);
        QTest::newRow("in check, to move") << "4k3/8/8/8/8/8/8/4K2r w - - 0 1" << -1 << 0;
    }
    void invalid_positions_are_told_apart() {
        QFETCH(QString, fen);
        QFETCH(int, kind);
        QFETCH(int, side);
        const Position pos = from_fen(fen.toLatin1().constData());
        // is_valid(), invalid_reason() and problem() must agree on whether something is wrong;
        // problem() also says what.
        QCOMPARE(pos.is_valid(), kind < 0);
        QCOMPARE(pos.invalid_reason().has_value(), kind >= 0);
        const auto problem = pos.problem();
        QCOMPARE(problem ? int(problem->kind) : -1, kind);
        if (problem && kind != PositionProblem::empty_board &&
            kind != PositionProblem::castling_rights) {
            QCOMPARE(int(problem->side), side);
        }
    }

    void kingless_positions_do_not_crash() {
        // from_fen accepts such a board, since validity is asked for separately. The 4 moves are
        // the promotions on d8, one for each piece a pawn can become.
        Position pos = from_fen("8/3P4/8/8/8/8/8/8 w - - 0 1");
        QCOMPARE(pos.legal_moves().size(), std::size_t(4));
        QVERIFY(!pos.is_check());
        QVERIFY(!pos.is_game_over());
    }

    void editing_keeps_raw_rights_but_fen_lists_only_usable_ones() {
        Position pos = Position::empty();
        pos.set_piece_at(E1, Piece{KING, WHITE});
        pos.set_piece_at(E8, Piece{KING, BLACK});
        pos.set_castling_rights(WHITE_KINGSIDE | WHITE_QUEENSIDE);
        // The getter returns the rights as they were set, though no rook stands on a1 or h1. The
        // FEN drops them until the rook arrives on h1, and then shows K without the need to set
        // them again.
        QCOMPARE(pos.castling_rights(), std::uint8_t(WHITE_KINGSIDE | WHITE_QUEENSIDE));
        QCOMPARE(QString::fromStdString(pos.fen()),
                 QStringLiteral("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
        pos.set_piece_at(H1, Piece{ROOK, WHITE});
        QCOMPARE(QString::fromStdString(pos.fen()),
                 QStringLiteral("4k3/8/8/8/8/8/8/4K2R w K - 0 1"));
    }

    void unchecked_illegal_push_does_not_corrupt() {
        Position pos;
        // push() doesn't test legality, so it has to leave the stack and board in a state that
        // pop() can undo.
        pos.push(Move(E4, E5)); // empty square: the turn passes, nothing else moves
        QCOMPARE(pos.turn(), BLACK);
        pos.pop();
        QCOMPARE(QString::fromStdString(pos.fen()), QString::fromLatin1(STARTING_FEN.data()));
    }
};

QTEST_GUILESS_MAIN(TestPosition)
#include "test_position.moc"
