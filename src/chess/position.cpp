/*
 * Keeps a chess position in step under moves, take-backs and edits, and decides from it whether
 * the game is over or the position is impossible. The board array is the source, while the
 * bitboards, the hash key, the usable castling rights and the en-passant flag are derived from it.
 * Playing a move updates these step by step and saves the old values for taking it back; an edit
 * drops the history and rebuilds them all. Repetition checks read the keys saved with the moves,
 * so they see only as far back as the stack reaches.
 */
#include "chess/position.h"

#include "chess/polyglot_keys.h"

namespace tarnwick::chess {

namespace {

// The low three bits hold the type and the next bit the colour. Types start at 1, so the code of a
// real piece is never 0, which marks an empty square.
constexpr std::uint8_t code_of(PieceType type, Color color) {
    return std::uint8_t(type | (color << 3));
}
constexpr PieceType type_of(std::uint8_t code) {
    return PieceType(code & 7);
}
constexpr Color color_of(std::uint8_t code) {
    return Color(code >> 3);
}

// The code must be that of a piece; 0 would give a negative index.
std::uint64_t piece_key(std::uint8_t code, Square sq) {
    const int kind = 2 * (type_of(code) - 1) + (color_of(code) == WHITE ? 1 : 0);
    return POLYGLOT_RANDOM[64 * kind + sq];
}

// Combines the keys of all rights set, so XORing the values for the old and the new rights turns
// one into the other.
std::uint64_t castling_key(std::uint8_t rights) {
    std::uint64_t k = 0;
    for (int i = 0; i < 4; ++i) {
        if (rights & (1 << i)) {
            k ^= POLYGLOT_RANDOM[POLYGLOT_CASTLING_OFFSET + i];
        }
    }
    return k;
}

std::uint64_t ep_key(Square ep) {
    return POLYGLOT_RANDOM[POLYGLOT_EP_OFFSET + square_file(ep)];
}
const std::uint64_t TURN_KEY = POLYGLOT_RANDOM[POLYGLOT_TURN_OFFSET];

// Rights that survive a move touching a square (from or to).
constexpr std::array<std::uint8_t, 64> castling_masks() {
    std::array<std::uint8_t, 64> m{};
    for (auto& x : m) {
        x = 15;
    }
    m[A1] = 15 & ~WHITE_QUEENSIDE;
    m[H1] = 15 & ~WHITE_KINGSIDE;
    m[E1] = 15 & ~(WHITE_KINGSIDE | WHITE_QUEENSIDE);
    m[A8] = 15 & ~BLACK_QUEENSIDE;
    m[H8] = 15 & ~BLACK_KINGSIDE;
    m[E8] = 15 & ~(BLACK_KINGSIDE | BLACK_QUEENSIDE);
    return m;
}
// A move keeps the rights found in the masks of both its squares. A rook going from a1 to capture
// on a8 gives 13 & 7 = 5, which leaves just the two kingside rights.
constexpr std::array<std::uint8_t, 64> CASTLING_MASK = castling_masks();

} // namespace

// An outcome exists only for a finished game, so a missing winner means a draw.
GameResult Outcome::result() const {
    if (!winner) {
        return GameResult::draw;
    }
    return *winner == WHITE ? GameResult::white_wins : GameResult::black_wins;
}

bool MoveList::contains(Move m) const {
    for (const Move& x : *this) {
        if (x == m) {
            return true;
        }
    }
    return false;
}

Position::Position() {
    static const PieceType BACK[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    for (int f = 0; f < 8; ++f) {
        board_[make_square(f, 0)] = code_of(BACK[f], WHITE);
        board_[make_square(f, 1)] = code_of(PAWN, WHITE);
        board_[make_square(f, 6)] = code_of(PAWN, BLACK);
        board_[make_square(f, 7)] = code_of(BACK[f], BLACK);
    }
    castling_ = WHITE_KINGSIDE | WHITE_QUEENSIDE | BLACK_KINGSIDE | BLACK_QUEENSIDE;
    // The loop fills only the board array; bitboards, usable rights and key come from here.
    recompute();
}

// Starts from the standard position and wipes it, so White to move and the initial clocks carry
// over.
Position Position::empty() {
    Position p;
    p.board_.fill(0);
    p.castling_ = 0;
    p.recompute();
    return p;
}

// Rebuilds everything derived from the placement and the raw fields.
void Position::recompute() {
    for (auto& b : by_type_) {
        b = 0;
    }
    by_color_[WHITE] = by_color_[BLACK] = 0;
    key_ = 0;
    for (Square sq = 0; sq < 64; ++sq) {
        if (const std::uint8_t c = board_[sq]) {
            by_type_[type_of(c)] |= bb(sq);
            by_color_[color_of(c)] |= bb(sq);
            key_ ^= piece_key(c, sq);
        }
    }
    // A right is usable only with its king and rook both on their home squares. The right as set
    // stays in castling_, so it can become usable again after a later edit.
    const auto has = [&](Square sq, PieceType t, Color c) { return board_[sq] == code_of(t, c); };
    castling_clean_ = 0;
    if (has(E1, KING, WHITE)) {
        castling_clean_ |=
            (castling_ & WHITE_KINGSIDE) && has(H1, ROOK, WHITE) ? WHITE_KINGSIDE : 0;
        castling_clean_ |=
            (castling_ & WHITE_QUEENSIDE) && has(A1, ROOK, WHITE) ? WHITE_QUEENSIDE : 0;
    }
    if (has(E8, KING, BLACK)) {
        castling_clean_ |=
            (castling_ & BLACK_KINGSIDE) && has(H8, ROOK, BLACK) ? BLACK_KINGSIDE : 0;
        castling_clean_ |=
            (castling_ & BLACK_QUEENSIDE) && has(A8, ROOK, BLACK) ? BLACK_QUEENSIDE : 0;
    }
    key_ ^= castling_key(castling_clean_);
    if (turn_ == WHITE) {
        key_ ^= TURN_KEY;
    }
    // This has to follow the loop over the board, because it reads the bitboards and the side to
    // move. The file enters the key only when a capture is legal, so that positions with the same
    // moves get the same key.
    ep_legal_ = compute_ep_legal();
    if (ep_legal_) {
        key_ ^= ep_key(ep_square_);
    }
}

// The square must be empty, or the old piece would stay in the bitboards and the key. Callers
// remove a captured piece first.
void Position::put(Square sq, std::uint8_t code) {
    board_[sq] = code;
    by_type_[type_of(code)] |= bb(sq);
    by_color_[color_of(code)] |= bb(sq);
    key_ ^= piece_key(code, sq);
}

// The square must hold a piece. XORing the same key a second time cancels it, so this exactly
// undoes put().
void Position::remove(Square sq) {
    const std::uint8_t code = board_[sq];
    board_[sq] = 0;
    by_type_[type_of(code)] &= ~bb(sq);
    by_color_[color_of(code)] &= ~bb(sq);
    key_ ^= piece_key(code, sq);
}

// Squares off the board count as empty, so callers need not check the range first.
std::optional<Piece> Position::piece_at(Square sq) const {
    if (sq < 0 || sq > 63 || !board_[sq]) {
        return std::nullopt;
    }
    return Piece{type_of(board_[sq]), color_of(board_[sq])};
}

// With several kings, which an edited board may hold, this gives the lowest-numbered square.
std::optional<Square> Position::king(Color color) const {
    const Bitboard k = pieces(KING, color);
    if (!k) {
        return std::nullopt;
    }
    return lsb(k);
}

std::optional<Square> Position::ep_square() const {
    if (ep_square_ == NO_SQUARE) {
        return std::nullopt;
    }
    return Square(ep_square_);
}

std::optional<Square> Position::legal_ep_square() const {
    if (!ep_legal_) {
        return std::nullopt;
    }
    return Square(ep_square_);
}

// White's first move is ply 0; Black to move at move 3 gives 2 * 2 + 1 = 5.
int Position::ply() const {
    return 2 * (fullmove_number_ - 1) + (turn_ == BLACK ? 1 : 0);
}

// The en-passant square as set is usable only if a pawn just jumped over it and a pawn of
// the side to move can take it without exposing its king.
bool Position::compute_ep_legal() const {
    if (ep_square_ == NO_SQUARE) {
        return false;
    }
    const Square ep = ep_square_;
    const Color us = turn_;
    const int rank = us == WHITE ? 5 : 2;
    // The rank test comes first and keeps the squares eight below and above on the board.
    if (square_rank(ep) != rank || board_[ep]) {
        return false;
    }
    // With White to move and e6 as the target, the black pawn must stand on e5 and its starting
    // square e7 must be empty.
    const Square pushed = us == WHITE ? ep - 8 : ep + 8;
    const Square origin = us == WHITE ? ep + 8 : ep - 8;
    if (board_[pushed] != code_of(PAWN, !us) || board_[origin]) {
        return false;
    }
    // Attacks of an enemy pawn placed on the target square point back at the squares from which
    // our pawns can take.
    Bitboard capturers = pawn_attacks(!us, ep) & pieces(PAWN, us);
    while (capturers) {
        if (ep_capture_is_legal(pop_lsb(capturers), ep)) {
            return true;
        }
    }
    return false;
}

// Tests the king against the board as it would be after the capture. Both squares given up must be
// occupied, since XOR would otherwise fill them.
bool Position::ep_capture_is_legal(Square from, Square ep) const {
    const Color us = turn_;
    const Bitboard kings = pieces(KING, us);
    if (!kings) {
        return true;
    }
    const Square ksq = lsb(kings);
    const Square captured = us == WHITE ? ep - 8 : ep + 8;
    // Two pawns leave the same rank at once, which an ordinary pin test misses: with a white king
    // on a5, pawns on d5 and e5 and a black rook on h5, the capture opens the whole rank.
    const Bitboard occ = (occupied() ^ bb(from) ^ bb(captured)) | bb(ep);
    const Color them = !us;
    const Bitboard rq = pieces(ROOK, them) | pieces(QUEEN, them);
    const Bitboard bq = pieces(BISHOP, them) | pieces(QUEEN, them);
    return !((rook_attacks(ksq, occ) & rq) | (bishop_attacks(ksq, occ) & bq) |
             (knight_attacks(ksq) & pieces(KNIGHT, them)) |
             (pawn_attacks(us, ksq) & pieces(PAWN, them) & ~bb(captured)) |
             (king_attacks(ksq) & pieces(KING, them)));
}

void Position::push(Move move) {
    const Color us = turn_;
    const Square from = move.from;
    const Square to = move.to;
    const std::uint8_t code = board_[from];
    // Saved before anything changes, since pop() copies these values back instead of working them
    // out again.
    Undo u{move,
           code,
           0,
           0,
           castling_,
           castling_clean_,
           ep_square_,
           ep_legal_,
           halfmove_clock_,
           reversible_plies_,
           key_};

    // The old file key must leave the hash while the square is still known.
    if (ep_legal_) {
        key_ ^= ep_key(ep_square_);
    }
    const Square old_ep = ep_square_;
    ep_square_ = NO_SQUARE;
    ep_legal_ = false;
    ++halfmove_clock_;

    // A null move, or a move from an empty square or of the wrong side (the caller broke the
    // contract), only passes the turn; this keeps the position consistent.
    if (move.is_null() || !code || color_of(code) != us) {
        u.kind = 3;
    } else if (type_of(code) == KING && (to - from == 2 || from - to == 2)) {
        u.kind = 1;
        // From e1 to g1 the rook goes from h1 to f1; to c1 it goes from a1 to d1. If no rook of
        // ours stands there, only the king moves.
        const Square rook_from = to > from ? from + 3 : from - 4;
        const Square rook_to = to > from ? from + 1 : from - 1;
        remove(from);
        put(to, code);
        if (board_[rook_from] == code_of(ROOK, us)) {
            remove(rook_from);
            put(rook_to, code_of(ROOK, us));
        }
    } else {
        if (type_of(code) == PAWN) {
            halfmove_clock_ = 0;
            // A pawn that changes file onto the empty en-passant square takes the pawn one rank
            // behind it. The square was copied to old_ep because the field is already cleared.
            if (to == old_ep && !board_[to] && square_file(to) != square_file(from)) {
                u.kind = 2;
                const Square cap = us == WHITE ? to - 8 : to + 8;
                u.captured = board_[cap];
                remove(cap);
            }
        }
        // The captured piece must go before the mover is put down, or both would be recorded on
        // one square.
        if (board_[to]) {
            u.captured = board_[to];
            halfmove_clock_ = 0;
            remove(to);
        }
        remove(from);
        // Promotion counts only for a pawn and only from knight to queen; otherwise the piece
        // keeps its code.
        const PieceType promo = move.promotion;
        put(to,
            type_of(code) == PAWN && promo >= KNIGHT && promo <= QUEEN ? code_of(promo, us) : code);
        if (type_of(code) == PAWN && (to - from == 16 || from - to == 16)) {
            // The midpoint is the square jumped over: e2 to e4 is (12 + 28) / 2 = 20, or e3. It is
            // kept only when an enemy pawn stands beside the arrival square, here on d4 or f4.
            const Square ep = (from + to) / 2;
            if (pawn_attacks(us, ep) & pieces(PAWN, !us)) {
                ep_square_ = std::int8_t(ep);
            }
        }
    }

    // A capture on a rook's home square also ends that right, hence the target's mask. A passed
    // turn touches no square and keeps all rights.
    const std::uint8_t mask = u.kind == 3 ? 15 : CASTLING_MASK[from] & CASTLING_MASK[to];
    const std::uint8_t new_clean = castling_clean_ & mask;
    castling_ &= mask;
    if (new_clean != castling_clean_) {
        key_ ^= castling_key(castling_clean_) ^ castling_key(new_clean);
        castling_clean_ = new_clean;
    }

    // The turn must change before the en-passant test below, which takes the side to move as the
    // capturing side.
    turn_ = !us;
    key_ ^= TURN_KEY;
    if (us == BLACK) {
        ++fullmove_number_;
    }
    if (ep_square_ != NO_SQUARE) {
        ep_legal_ = compute_ep_legal();
        if (ep_legal_) {
            key_ ^= ep_key(ep_square_);
        }
    }
    // Pawn moves, captures and lost usable rights rule out any return to an earlier position, so
    // the count restarts. Castling does not reset the halfmove clock, but it restarts this count
    // through the rights.
    reversible_plies_ =
        halfmove_clock_ == 0 || new_clean != u.castling_clean ? 0 : reversible_plies_ + 1;
    // Both stacks grow and shrink together, one entry for each move.
    stack_.push_back(move);
    undo_.push_back(u);
}

std::optional<Move> Position::pop() {
    if (undo_.empty()) {
        return std::nullopt;
    }
    const Undo u = undo_.back();
    undo_.pop_back();
    stack_.pop_back();
    // Flipped first, so that `us` is the side that made the move being undone.
    turn_ = !turn_;
    const Color us = turn_;
    const Square from = u.move.from;
    const Square to = u.move.to;
    if (u.kind == 1) {
        const Square rook_from = to > from ? from + 3 : from - 4;
        const Square rook_to = to > from ? from + 1 : from - 1;
        const std::uint8_t king_code = board_[to];
        remove(to);
        put(from, king_code);
        // The rook goes back only if it stands where castling put it and its home square is empty,
        // matching the case where no rook moved.
        if (board_[rook_to] == code_of(ROOK, us) && !board_[rook_from]) {
            remove(rook_to);
            put(rook_from, code_of(ROOK, us));
        }
    } else if (u.kind != 3) {
        // Restoring the saved code also turns a promoted piece back into a pawn. The target must
        // be cleared before a captured piece returns to it.
        remove(to);
        put(from, u.moved);
        if (u.kind == 2) {
            put(us == WHITE ? to - 8 : to + 8, u.captured);
        } else if (u.captured) {
            put(to, u.captured);
        }
    }
    if (us == BLACK) {
        --fullmove_number_;
    }
    castling_ = u.castling;
    castling_clean_ = u.castling_clean;
    ep_square_ = u.ep_square;
    ep_legal_ = u.ep_legal;
    halfmove_clock_ = u.halfmove_clock;
    reversible_plies_ = u.reversible_plies;
    // Overwrites whatever put() and remove() did to the key above.
    key_ = u.key;
    return u.move;
}

std::optional<Move> Position::peek() const {
    if (stack_.empty()) {
        return std::nullopt;
    }
    return stack_.back();
}

Position Position::root() const {
    Position p = *this;
    // The loop tests whether a move was returned, not which one, so a null move in the stack does
    // not end it early.
    while (p.pop()) {
    }
    return p;
}

bool Position::is_checkmate() const {
    return is_check() && generate<true>(nullptr) == 0;
}

bool Position::is_stalemate() const {
    return !is_check() && generate<true>(nullptr) == 0;
}

// Asks about one side alone: true when `color` has too little to mate with, given what the
// opponent has.
bool Position::has_insufficient_material(Color color) const {
    const Bitboard own = occupied(color);
    if (own & (by_type_[PAWN] | by_type_[ROOK] | by_type_[QUEEN])) {
        return false;
    }
    if (own & by_type_[KNIGHT]) {
        // A lone knight can still mate a king hemmed in by its own pieces (not queens).
        return popcount(own) <= 2 && !(occupied(!color) & ~by_type_[KING] & ~by_type_[QUEEN]);
    }
    if (own & by_type_[BISHOP]) {
        const Bitboard bishops = by_type_[BISHOP];
        // Bishops of both sides count. While all stand on one square colour and the opponent has
        // no pawn or knight, there is no mate with them.
        const bool same_colour = !(bishops & BB_DARK_SQUARES) || !(bishops & BB_LIGHT_SQUARES);
        return same_colour && !by_type_[PAWN] && !by_type_[KNIGHT];
    }
    return true;
}

// Both sides must lack mating material. King and knight against king and bishop is not enough for
// a draw here, as each side's extra piece could hem in its own king.
bool Position::is_insufficient_material() const {
    return has_insufficient_material(WHITE) && has_insufficient_material(BLACK);
}

bool Position::is_seventyfive_moves() const {
    // The clock counts half-moves, so 150 is seventy-five by each side. A position without legal
    // moves is left to mate or stalemate.
    return halfmove_clock_ >= 150 && generate<true>(nullptr) > 0;
}

bool Position::is_fifty_moves() const {
    return halfmove_clock_ >= 100 && generate<true>(nullptr) > 0;
}

bool Position::is_repetition(int count) const {
    int seen = 1;
    const int n = int(undo_.size());
    // undo_[n - i] holds the key from i plies ago, and the current position is the first
    // occurrence. When both sides move a knight out and back twice, the keys match at i = 4 and i
    // = 8, which makes three.
    for (int i = 1; i <= reversible_plies_ && i <= n; ++i) {
        if (undo_[n - i].key == key_ && ++seen >= count) {
            return true;
        }
    }
    return seen >= count;
}

bool Position::is_fivefold_repetition() const {
    return is_repetition(5);
}

bool Position::can_claim_fifty_moves() const {
    if (is_fifty_moves()) {
        return true;
    }
    // A player may also claim with a move about to be made. From 99 a quiet move brings the clock
    // to 100, but one that mates or stalemates does not count; pawn moves and captures reset the
    // clock.
    if (halfmove_clock_ >= 99) {
        Position p = *this;
        for (const Move m : legal_moves()) {
            if (!is_zeroing(m)) {
                p.push(m);
                const bool fifty = p.is_fifty_moves();
                p.pop();
                if (fifty) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool Position::can_claim_threefold_repetition() const {
    if (is_repetition(3)) {
        return true;
    }
    // Works on a copy, which keeps the undo history that the repetition test needs. One move
    // leading to a third occurrence is enough.
    Position p = *this;
    for (const Move m : legal_moves()) {
        p.push(m);
        const bool rep = p.is_repetition(3);
        p.pop();
        if (rep) {
            return true;
        }
    }
    return false;
}

bool Position::can_claim_draw() const {
    return can_claim_fifty_moves() || can_claim_threefold_repetition();
}

// The order decides which reason is given when several apply. Mate comes first, so a mating move
// wins even with the clock at 150, and a stalemate without mating material is reported as
// insufficient material.
std::optional<Outcome> Position::outcome(bool claim_draw) const {
    const bool no_moves = generate<true>(nullptr) == 0;
    if (no_moves && is_check()) {
        return Outcome{Termination::CHECKMATE, !turn_};
    }
    if (is_insufficient_material()) {
        return Outcome{Termination::INSUFFICIENT_MATERIAL, std::nullopt};
    }
    if (no_moves) {
        return Outcome{Termination::STALEMATE, std::nullopt};
    }
    if (is_seventyfive_moves()) {
        return Outcome{Termination::SEVENTYFIVE_MOVES, std::nullopt};
    }
    if (is_fivefold_repetition()) {
        return Outcome{Termination::FIVEFOLD_REPETITION, std::nullopt};
    }
    if (claim_draw) {
        if (can_claim_fifty_moves()) {
            return Outcome{Termination::FIFTY_MOVES, std::nullopt};
        }
        if (can_claim_threefold_repetition()) {
            return Outcome{Termination::THREEFOLD_REPETITION, std::nullopt};
        }
    }
    return std::nullopt;
}

GameResult Position::result(bool claim_draw) const {
    const auto o = outcome(claim_draw);
    return o ? o->result() : GameResult::unfinished;
}

std::optional<PositionProblem> Position::problem() const {
    using P = PositionProblem;
    if (!occupied()) {
        return P{P::empty_board, WHITE};
    }
    // The king count has to be settled in this loop, since the check tests further down take the
    // square of a king without asking whether there is one.
    for (const Color c : {WHITE, BLACK}) {
        if (popcount(pieces(KING, c)) != 1) {
            return P{P::king_count, c};
        }
        if (popcount(occupied(c)) > 16) {
            return P{P::too_many_pieces, c};
        }
        // Every piece beyond the starting set was a pawn once.
        const int promoted = std::max(0, popcount(pieces(QUEEN, c)) - 1) +
                             std::max(0, popcount(pieces(ROOK, c)) - 2) +
                             std::max(0, popcount(pieces(BISHOP, c)) - 2) +
                             std::max(0, popcount(pieces(KNIGHT, c)) - 2);
        // Two queens and three knights need two promotions, so at most six pawns may remain.
        if (popcount(pieces(PAWN, c)) + promoted > 8) {
            return P{P::impossible_pawns, c};
        }
    }
    if (by_type_[PAWN] & BB_BACKRANKS) {
        // If both sides have such a pawn, White is named.
        return P{P::pawn_on_back_rank,
                 popcount(pieces(PAWN, WHITE) & BB_BACKRANKS) ? WHITE : BLACK};
    }
    if (castling_ != castling_clean_) {
        return P{P::castling_rights, WHITE};
    }
    if (ep_square_ != NO_SQUARE) {
        const Square ep = ep_square_;
        const Square pushed = turn_ == WHITE ? ep - 8 : ep + 8;
        const Square origin = turn_ == WHITE ? ep + 8 : ep - 8;
        // The rank is tested first, so the board is not read outside its 64 squares. The side
        // named is the one that would have made the double step.
        if (square_rank(ep) != (turn_ == WHITE ? 5 : 2) || board_[ep] ||
            board_[pushed] != code_of(PAWN, !turn_) || board_[origin]) {
            return P{P::en_passant, !turn_};
        }
    }
    if (attackers(turn_, lsb(pieces(KING, !turn_)))) {
        return P{P::opponent_in_check, !turn_};
    }
    const Bitboard check = checkers();
    if (popcount(check) > 2) {
        return P{P::impossible_check, turn_};
    }
    // A double check comes from one piece moving and uncovering a line piece behind it. Two pawns
    // or knights cannot do that together.
    if (popcount(check) == 2) {
        const Bitboard steppers = by_type_[PAWN] | by_type_[KNIGHT];
        if (popcount(check & steppers) == 2) {
            return P{P::impossible_check, turn_};
        }
    }
    return std::nullopt;
}

std::optional<std::string> Position::invalid_reason() const {
    const std::optional<PositionProblem> found = problem();
    if (!found) {
        return std::nullopt;
    }
    const std::string side = found->side == WHITE ? "white" : "black";
    switch (found->kind) {
    case PositionProblem::empty_board:
        return "the board is empty";
    case PositionProblem::king_count:
        // One kind of problem covers both none and several, so the kings are counted again to
        // choose the wording.
        return popcount(pieces(KING, found->side)) == 0 ? "no " + side + " king"
                                                        : "too many " + side + " kings";
    case PositionProblem::too_many_pieces:
        return "too many " + side + " pieces";
    case PositionProblem::impossible_pawns:
        return "too many " + side + " pawns";
    case PositionProblem::pawn_on_back_rank:
        return "pawns on the first or last rank";
    case PositionProblem::castling_rights:
        return "castling rights that the placement does not allow";
    case PositionProblem::en_passant:
        return "impossible en-passant square";
    case PositionProblem::opponent_in_check:
        return "the side not to move is in check";
    case PositionProblem::impossible_check:
        return "impossible check";
    }
    return "invalid position";
}

void Position::set_piece_at(Square sq, std::optional<Piece> piece) {
    if (sq < 0 || sq > 63) {
        return;
    }
    // A piece without a type is stored as 0, because a colour bit alone would make the square look
    // occupied.
    board_[sq] = piece && piece->type != NO_PIECE_TYPE ? code_of(piece->type, piece->color) : 0;
    clear_stack();
}

void Position::set_turn(Color color) {
    turn_ = color;
    clear_stack();
}

void Position::set_castling_rights(std::uint8_t rights) {
    // Rights are stored even when the placement contradicts them, so that problem() can report it;
    // the usable subset is worked out in the rebuild.
    castling_ = rights & 15;
    clear_stack();
}

void Position::set_ep_square(std::optional<Square> sq) {
    // A square off the board counts as none. One that allows no legal capture is still kept, but
    // stays out of the key.
    ep_square_ = sq && *sq >= 0 && *sq < 64 ? std::int8_t(*sq) : NO_SQUARE;
    clear_stack();
}

void Position::set_clocks(int halfmove_clock, int fullmove_number) {
    // A negative clock becomes 0 and a move number below 1 becomes 1.
    halfmove_clock_ = halfmove_clock < 0 ? 0 : halfmove_clock;
    fullmove_number_ = fullmove_number < 1 ? 1 : fullmove_number;
    clear_stack();
}

// Each setter ends here, because saved moves no longer fit an edited board and undoing one would
// corrupt it. The repetition count must fall to 0 along with the history.
void Position::clear_stack() {
    stack_.clear();
    undo_.clear();
    reversible_plies_ = 0;
    recompute();
}

} // namespace tarnwick::chess
