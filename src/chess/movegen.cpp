/*
 * Generates legal moves directly instead of trying each one on the board. The checking pieces and
 * the pinned pieces are found first; king moves are tested square by square, and the other moves
 * are cut down by a mask of allowed landing squares and, for pinned pieces, by the line through
 * the king. En passant is the exception and has its own legality test. The same template either
 * fills a list or only counts, and perft uses the count for its last ply.
 */
#include "chess/position.h"

namespace tarnwick::chess {

// Looks outwards from the target square, since attacks are symmetric. Pawns are not, so the
// opposite colour's pattern is used: white pawns that attack e5 stand on d4 and f4, where a black
// pawn on e5 would attack. The occupancy is a parameter so that callers can ask about a board with
// a piece lifted off.
Bitboard Position::attackers_to(Color by, Square sq, Bitboard occ) const {
    const Bitboard them = by_color_[by];
    return ((pawn_attacks(!by, sq) & by_type_[PAWN]) | (knight_attacks(sq) & by_type_[KNIGHT]) |
            (king_attacks(sq) & by_type_[KING]) |
            (bishop_attacks(sq, occ) & (by_type_[BISHOP] | by_type_[QUEEN])) |
            (rook_attacks(sq, occ) & (by_type_[ROOK] | by_type_[QUEEN]))) &
           them;
}

Bitboard Position::attackers(Color color, Square sq) const {
    return attackers_to(color, sq, occupied());
}

Bitboard Position::checkers() const {
    const Bitboard k = pieces(KING, turn_);
    // Without a king there is no check; with several, only the one on the lowest square counts.
    return k ? attackers_to(!turn_, lsb(k), occupied()) : 0;
}

// Pieces of `color` that shield their king from an enemy slider.
Bitboard Position::pinned(Color color, Square king_sq) const {
    const Color them = !color;
    const Bitboard occ = occupied();
    // Uses an empty board to find every enemy slider aligned with the king, whatever stands
    // between.
    Bitboard snipers = (rook_attacks(king_sq, 0) & (pieces(ROOK, them) | pieces(QUEEN, them))) |
                       (bishop_attacks(king_sq, 0) & (pieces(BISHOP, them) | pieces(QUEEN, them)));
    Bitboard result = 0;
    while (snipers) {
        const Bitboard blockers = between(king_sq, pop_lsb(snipers)) & occ;
        // Exactly one piece in between makes a pin; none means check, and two shield each other.
        // With a king on e1 and an enemy rook on e8, a lone piece on e2 is pinned, but a second
        // one on e5 frees it. The single blocker may be an enemy piece, hence the colour mask.
        if (blockers && !more_than_one(blockers)) {
            result |= blockers & by_color_[color];
        }
    }
    return result;
}

// The counting form never touches the list, so it may be given a null pointer. The other form
// returns the size of the list, which equals the number of moves only if the list came in empty.
template <bool COUNT_ONLY> std::size_t Position::generate(MoveList* out) const {
    const Color us = turn_;
    const Color them = !us;
    const Bitboard own = by_color_[us];
    const Bitboard enemy = by_color_[them];
    const Bitboard occ = own | enemy;
    std::size_t count = 0;
    const auto add = [&](Square from, Square to) {
        if constexpr (COUNT_ONLY) {
            ++count;
        } else {
            out->push_back(Move(from, to));
        }
    };
    const auto add_promotions = [&](Square from, Square to) {
        if constexpr (COUNT_ONLY) {
            count += 4;
        } else {
            for (const PieceType p : {QUEEN, ROOK, BISHOP, KNIGHT}) {
                out->push_back(Move(from, to, p));
            }
        }
    };

    const Bitboard kings = pieces(KING, us);
    Square ksq = NO_SQUARE;
    Bitboard check = 0;
    Bitboard pins = 0;
    if (kings) {
        ksq = lsb(kings);
        check = attackers_to(them, ksq, occ);
        pins = pinned(us, ksq);
        Bitboard targets = king_attacks(ksq) & ~own;
        // The king must not shield the squares behind it. With a king on e4 checked by a rook on
        // e8, e3 would look covered if the king were still counted on e4.
        const Bitboard occ_without_king = occ ^ bb(ksq);
        while (targets) {
            const Square to = pop_lsb(targets);
            if (!attackers_to(them, to, occ_without_king)) {
                add(ksq, to);
            }
        }
        // Two checkers cannot both be captured or blocked by one move, so only king moves remain.
        if (more_than_one(check)) {
            return COUNT_ONLY ? count : out->size();
        }
    }

    // Where a non-king move must land: anywhere not ours, or onto the check line.
    Bitboard target = ~own;
    if (check) {
        const Square checker = lsb(check);
        // Against a slider the move may block or capture. Against a knight or an adjacent piece
        // the squares between are empty, which leaves only the capture.
        target = between(ksq, checker) | bb(checker);
    }
    // A pinned piece may slide along the line through its king, up to and including the pinning
    // piece. Pins are only found when there is a king, so the king square is valid whenever it is
    // used here.
    const auto restrict = [&](Square from, Bitboard moves) {
        return (pins & bb(from)) ? moves & line(ksq, from) : moves;
    };

    if (!check && castling_clean_) {
        const bool white = us == WHITE;
        const std::uint8_t ks = white ? WHITE_KINGSIDE : BLACK_KINGSIDE;
        const std::uint8_t qs = white ? WHITE_QUEENSIDE : BLACK_QUEENSIDE;
        const Square e = white ? E1 : E8;
        if ((castling_clean_ & ks) && !(occ & (bb(e + 1) | bb(e + 2))) &&
            !attackers_to(them, e + 1, occ) && !attackers_to(them, e + 2, occ)) {
            add(e, e + 2);
        }
        // The rook also crosses the b-file square, so that one must be empty, but it may be
        // attacked because the king does not pass over it. The king's own square needs no test,
        // since being in check already rules out castling.
        if ((castling_clean_ & qs) && !(occ & (bb(e - 1) | bb(e - 2) | bb(e - 3))) &&
            !attackers_to(them, e - 1, occ) && !attackers_to(them, e - 2, occ)) {
            add(e, e - 2);
        }
    }

    Bitboard knights = pieces(KNIGHT, us) & ~pins; // a pinned knight never moves
    while (knights) {
        const Square from = pop_lsb(knights);
        Bitboard moves = knight_attacks(from) & target;
        while (moves) {
            add(from, pop_lsb(moves));
        }
    }
    // Queens go through both this loop and the next; diagonal and straight moves never overlap, so
    // no move appears twice.
    Bitboard diagonal = pieces(BISHOP, us) | pieces(QUEEN, us);
    while (diagonal) {
        const Square from = pop_lsb(diagonal);
        Bitboard moves = restrict(from, bishop_attacks(from, occ) & target);
        while (moves) {
            add(from, pop_lsb(moves));
        }
    }
    Bitboard straight = pieces(ROOK, us) | pieces(QUEEN, us);
    while (straight) {
        const Square from = pop_lsb(straight);
        Bitboard moves = restrict(from, rook_attacks(from, occ) & target);
        while (moves) {
            add(from, pop_lsb(moves));
        }
    }
    // Kings other than the first (only in set-up positions) move like any piece, unchecked.
    if (more_than_one(kings)) {
        Bitboard extra = kings & ~bb(ksq);
        while (extra) {
            const Square from = pop_lsb(extra);
            Bitboard moves = king_attacks(from) & target;
            while (moves) {
                add(from, pop_lsb(moves));
            }
        }
    }

    const int up = us == WHITE ? 8 : -8;
    const Bitboard last_rank = us == WHITE ? BB_RANK_8 : BB_RANK_1;
    const Bitboard third_rank = us == WHITE ? rank_bb(2) : rank_bb(5);
    const auto forward = [&](Bitboard b) { return us == WHITE ? b << 8 : b >> 8; };
    const Bitboard empty = ~occ;
    const Bitboard pawns = pieces(PAWN, us);
    const Bitboard free_pawns = pawns & ~pins;

    // Pawns move as a whole set, so the origin is recovered by subtracting the common step.
    // Promotions are split off because each target square there stands for four moves.
    const auto emit = [&](Bitboard tos, int delta) {
        Bitboard promo = tos & last_rank;
        Bitboard quiet = tos & ~last_rank;
        while (quiet) {
            const Square to = pop_lsb(quiet);
            add(to - delta, to);
        }
        while (promo) {
            const Square to = pop_lsb(promo);
            add_promotions(to - delta, to);
        }
    };
    // The check mask is left out of this set because the double step builds on it: when a pawn on
    // e2 can block only on e4, e3 is not an allowed landing square but still has to be passed.
    const Bitboard single = forward(free_pawns) & empty;
    emit(single & target, up);
    emit(forward(single & third_rank) & empty & target, 2 * up);
    // The edge file is removed before shifting, or captures would wrap round the board: a pawn on
    // a2 (square 8) shifted by 7 would land on h2 (square 15).
    const Bitboard left =
        us == WHITE ? (free_pawns & ~BB_FILE_A) << 7 : (free_pawns & ~BB_FILE_A) >> 9;
    const Bitboard right =
        us == WHITE ? (free_pawns & ~BB_FILE_H) << 9 : (free_pawns & ~BB_FILE_H) >> 7;
    emit(left & enemy & target, us == WHITE ? 7 : -9);
    emit(right & enemy & target, us == WHITE ? 9 : -7);

    Bitboard pinned_pawns = pawns & pins;
    // Each pinned pawn has its own line to the king, so these are handled one at a time. A pawn
    // pinned along its file can still advance, and one pinned on a diagonal can only capture along
    // it.
    while (pinned_pawns) {
        const Square from = pop_lsb(pinned_pawns);
        const Bitboard along = line(ksq, from);
        Bitboard moves = pawn_attacks(us, from) & enemy;
        const Square one = from + up;
        if (one >= 0 && one < 64 && !(occ & bb(one))) {
            moves |= bb(one);
            const Square two = one + up;
            // Reaching the third rank shows that the pawn came from its starting rank, and also
            // that the next square is on the board.
            if ((bb(one) & third_rank) && !(occ & bb(two))) {
                moves |= bb(two);
            }
        }
        moves &= along & target;
        while (moves) {
            const Square to = pop_lsb(moves);
            if (bb(to) & last_rank) {
                add_promotions(from, to);
            } else {
                add(from, to);
            }
        }
    }

    // The captured pawn does not stand on the landing square, so neither the check mask nor the
    // pin line describes this move; each capturer is tested on its own.
    if (ep_legal_) {
        Bitboard capturers = pawn_attacks(them, ep_square_) & pawns;
        while (capturers) {
            const Square from = pop_lsb(capturers);
            if (ep_capture_is_legal(from, ep_square_)) {
                add(from, ep_square_);
            }
        }
    }
    return COUNT_ONLY ? count : out->size();
}

// The template's body is in this source file, so both forms are instantiated here for callers
// elsewhere.
template std::size_t Position::generate<true>(MoveList*) const;
template std::size_t Position::generate<false>(MoveList*) const;

MoveList Position::legal_moves() const {
    MoveList list;
    generate<false>(&list);
    return list;
}

bool Position::is_legal(Move move) const {
    // The range test has to come before the board is indexed with the move's squares.
    if (move.from > 63 || move.to > 63 || move.is_null()) {
        return false;
    }
    const std::uint8_t code = board_[move.from];
    if (!code || Color(code >> 3) != turn_) {
        return false;
    }
    // A pawn reaching a back rank must name a promotion piece, and every other move must name
    // none.
    const bool promoting = (code & 7) == PAWN && (bb(move.to) & BB_BACKRANKS);
    if (promoting != (move.promotion != NO_PIECE_TYPE)) {
        return false;
    }
    return legal_moves().contains(move);
}

bool Position::is_en_passant(Move move) const {
    // The change of file tells the capture from a plain push onto the same square.
    return ep_legal_ && move.to == ep_square_ && board_[move.from] == (PAWN | (turn_ << 3)) &&
           square_file(move.from) != square_file(move.to);
}

bool Position::is_pseudo_capture(Move move) const {
    return (occupied(!turn_) & bb(move.to)) || is_en_passant(move);
}

bool Position::is_castling(Move move) const {
    const int d = int(move.to) - int(move.from);
    return board_[move.from] == (KING | (turn_ << 3)) && (d == 2 || d == -2);
}

bool Position::is_zeroing(Move move) const {
    // En passant needs no separate test, because any pawn move already counts.
    return (board_[move.from] & 7) == PAWN || (occupied(!turn_) & bb(move.to));
}

bool Position::gives_check(Move move) const {
    // Plays the move on a copy, so this position is left as it was.
    Position p = *this;
    p.push(move);
    return p.is_check();
}

std::uint64_t perft(Position& pos, int depth) {
    if (depth <= 0) {
        return 1;
    }
    // At the last ply the number of legal moves is the answer, so they are counted without being
    // played.
    if (depth == 1) {
        return pos.generate<true>(nullptr);
    }
    MoveList moves;
    pos.generate<false>(&moves);
    std::uint64_t nodes = 0;
    for (const Move m : moves) {
        pos.push(m);
        nodes += perft(pos, depth - 1);
        // Every push is matched by a pop before the next move, since all depths share one
        // position.
        pos.pop();
    }
    return nodes;
}

} // namespace tarnwick::chess
