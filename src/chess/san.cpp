/*
 * Converts between moves and their written forms, each time against a given position, since SAN
 * has no meaning without one. Writing looks at the position before the move, then plays the move
 * on a copy to find the check or mate sign. Reading peels the text from both ends and picks the
 * one legal move that fits what is left. The two functions for whole lines keep their own copy of
 * the start and push each move before they handle the next.
 */
#include "chess/san.h"

namespace tarnwick::chess {

namespace {

bool is_file(char c) {
    return c >= 'a' && c <= 'h';
}
bool is_rank(char c) {
    return c >= '1' && c <= '8';
}

// Quotes the caller's text untrimmed; `what` comes first because callers tell failures apart by
// the message's opening word.
Error san_error(const char* what, std::string_view san, const Position& pos) {
    return Error{std::string(what) + " san: '" + std::string(san) + "' in " + pos.fen()};
}

} // namespace

std::string to_san(const Position& pos, Move move) {
    if (move.is_null()) {
        return "--";
    }
    std::string san;
    const auto piece = pos.piece_at(move.from);
    const PieceType type = piece ? piece->type : PAWN;
    if (pos.is_castling(move)) {
        san = move.to > move.from ? "O-O" : "O-O-O";
    } else {
        const bool capture = pos.is_pseudo_capture(move);
        if (type == PAWN) {
            if (capture) {
                san += char('a' + square_file(move.from));
            }
        } else {
            san += char(piece_type_symbol(type) - 'a' + 'A');
            // Rivals come from the legal moves, so a pinned piece of the same type that cannot
            // really reach the square adds no disambiguation.
            bool clash = false;
            bool same_file = false;
            bool same_rank = false;
            for (const Move other : pos.legal_moves()) {
                if (other.to != move.to || other.from == move.from ||
                    pos.piece_at(other.from)->type != type) {
                    continue;
                }
                clash = true;
                same_file |= square_file(other.from) == square_file(move.from);
                same_rank |= square_rank(other.from) == square_rank(move.from);
            }
            // File first, then rank, then both. Knights on b1 and f3 give "Nbd2"; rooks on a1 and
            // a5 share the file, so "R1a3"; a queen on h4 with others on e4 and h1 shares a rank
            // with one and a file with the other, so "Qh4e1".
            if (clash) {
                if (!same_file) {
                    san += char('a' + square_file(move.from));
                } else if (!same_rank) {
                    san += char('1' + square_rank(move.from));
                } else {
                    san += square_name(move.from);
                }
            }
        }
        if (capture) {
            san += 'x';
        }
        san += square_name(move.to);
        if (move.promotion != NO_PIECE_TYPE) {
            san += '=';
            san += char(piece_type_symbol(move.promotion) - 'a' + 'A');
        }
    }
    // The sign depends on the opponent's replies, so the move is played on a copy: in check with
    // no legal reply is "#", otherwise "+".
    Position after = pos;
    after.push(move);
    if (after.is_check()) {
        san += after.legal_moves().empty() ? '#' : '+';
    }
    return san;
}

Result<Move> parse_san(const Position& pos, std::string_view san) {
    std::string_view s = san;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    // Takes off any mix of signs in any order, so "Nf3+!?" becomes "Nf3".
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '+' ||
                          s.back() == '#' || s.back() == '!' || s.back() == '?')) {
        s.remove_suffix(1);
    }
    // "exd6 e.p." loses the suffix and then the space before it, leaving "exd6".
    if (s.size() > 4 && s.substr(s.size() - 4) == "e.p.") {
        s.remove_suffix(4);
        while (!s.empty() && s.back() == ' ') {
            s.remove_suffix(1);
        }
    }
    if (s.empty() || s.size() > 10) {
        return san_error("invalid", san, pos);
    }
    // Long algebraic as engines write it ("g1f3", "e7e8q"); for a pawn it reads the same either
    // way, for a piece only this way.
    if ((s.size() == 4 || s.size() == 5) && is_file(s[0]) && is_rank(s[1]) && is_file(s[2]) &&
        is_rank(s[3])) {
        // A failure here is not final: "e7e8Q" is refused as UCI, which wants a lower-case
        // promotion letter, yet the SAN steps below accept it.
        if (const auto uci = parse_uci(pos, s)) {
            return uci;
        }
    }

    std::string castle;
    for (const char c : s) {
        castle += c == '0' || c == 'o' ? 'O' : c;
    }
    if (castle == "O-O" || castle == "O-O-O") {
        const Square from = pos.turn() == WHITE ? E1 : E8;
        const Move m(from, castle == "O-O" ? from + 2 : from - 2);
        // Both tests are needed: a rook on e1 may legally go to g1, but "O-O" must not select that
        // move.
        if (pos.is_castling(m) && pos.is_legal(m)) {
            return m;
        }
        return san_error("illegal", san, pos);
    }

    PieceType promotion = NO_PIECE_TYPE;
    // A trailing piece letter counts as a promotion only after "=", "/" or a rank digit. Both
    // "e8=Q" and "e8Q" shrink to "e8", so the target square is last again.
    if (s.size() >= 3) {
        const PieceType p = piece_type_from_symbol(s.back());
        const char before = s[s.size() - 2];
        if (p != NO_PIECE_TYPE && p != PAWN && p != KING &&
            (before == '=' || before == '/' || is_rank(before))) {
            promotion = p;
            s.remove_suffix(before == '=' || before == '/' ? 2 : 1);
        }
    }
    if (s.size() < 2 || !is_file(s[s.size() - 2]) || !is_rank(s.back())) {
        return san_error("invalid", san, pos);
    }
    const Square to = make_square(s[s.size() - 2] - 'a', s.back() - '1');
    s.remove_suffix(2);
    // The capture mark is dropped without being compared with the board, which is why an extra or
    // missing "x" does no harm.
    if (!s.empty() && (s.back() == 'x' || s.back() == '-' || s.back() == ':')) {
        s.remove_suffix(1);
    }
    PieceType type = PAWN;
    // Only capitals name a piece here, because a small "b" is a file: "bxc3" is a pawn move,
    // "Bxc3" a bishop move.
    if (!s.empty() && std::string_view("KQRBNP").find(s.front()) != std::string_view::npos) {
        type = piece_type_from_symbol(s.front());
        s.remove_prefix(1);
    }
    // -1 means the text does not restrict that coordinate. "Ng1f3" is down to "g1" by now, giving
    // file 6 and rank 0.
    int from_file = -1;
    int from_rank = -1;
    if (!s.empty() && is_file(s.front())) {
        from_file = s.front() - 'a';
        s.remove_prefix(1);
    }
    if (!s.empty() && is_rank(s.front())) {
        from_rank = s.front() - '1';
        s.remove_prefix(1);
    }
    if (!s.empty()) {
        return san_error("invalid", san, pos);
    }

    // The promotion must match exactly, so a bare "e8" for a promoting pawn finds nothing and is
    // reported as illegal instead of being taken as a queen.
    std::optional<Move> found;
    for (const Move m : pos.legal_moves()) {
        if (m.to != to || m.promotion != promotion || pos.piece_at(m.from)->type != type ||
            (from_file >= 0 && square_file(m.from) != from_file) ||
            (from_rank >= 0 && square_rank(m.from) != from_rank)) {
            continue;
        }
        if (found) {
            return san_error("ambiguous", san, pos);
        }
        found = m;
    }
    if (!found) {
        return san_error("illegal", san, pos);
    }
    return *found;
}

// Syntax first, then legality; a syntax error is passed on unchanged and so carries no FEN.
Result<Move> parse_uci(const Position& pos, std::string_view uci) {
    auto move = Move::parse_uci(uci);
    if (!move) {
        return move;
    }
    if (!pos.is_legal(*move)) {
        return Error{"illegal uci move: '" + std::string(uci) + "' in " + pos.fen()};
    }
    return move;
}

std::string variation_san(const Position& start, const std::vector<Move>& moves) {
    Position pos = start;
    std::string out;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (!out.empty()) {
            out += ' ';
        }
        if (pos.turn() == WHITE) {
            out += std::to_string(pos.fullmove_number()) + ". ";
        } else if (i == 0) {
            out += std::to_string(pos.fullmove_number()) + "... ";
        }
        // The SAN must be written before the push, as it describes the move from the position it
        // is played in.
        out += to_san(pos, moves[i]);
        pos.push(moves[i]);
    }
    return out;
}

// Stops at the first bad text without an error; a result shorter than `uci` is the only sign that
// the line was cut.
std::vector<Move> parse_uci_line(const Position& start, const std::vector<std::string>& uci) {
    std::vector<Move> moves;
    Position pos = start;
    for (const std::string& text : uci) {
        const Result<Move> move = parse_uci(pos, text);
        if (!move) {
            break;
        }
        moves.push_back(*move);
        pos.push(*move);
    }
    return moves;
}

} // namespace tarnwick::chess
