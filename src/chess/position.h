#pragma once

#include "chess/bitboard.h"
#include "chess/types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::chess {

inline constexpr std::string_view STARTING_FEN =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Castling rights, one bit per rook home square.
enum CastlingRight : std::uint8_t {
    WHITE_KINGSIDE = 1,  // h1
    WHITE_QUEENSIDE = 2, // a1
    BLACK_KINGSIDE = 4,  // h8
    BLACK_QUEENSIDE = 8, // a8
};

// Why a game ended.
enum class Termination {
    CHECKMATE,
    STALEMATE,
    INSUFFICIENT_MATERIAL,
    SEVENTYFIVE_MOVES,
    FIVEFOLD_REPETITION,
    FIFTY_MOVES,          // claimed
    THREEFOLD_REPETITION, // claimed
};

struct Outcome {
    Termination termination;
    std::optional<Color> winner; // absent for a draw
    GameResult result() const;   // never unfinished
};

// Fixed-capacity list of moves; no position has more than 218 legal moves.
class MoveList {
public:
    void push_back(Move m) { moves_[size_++] = m; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Move* begin() const { return moves_.data(); }
    const Move* end() const { return moves_.data() + size_; }
    const Move& operator[](std::size_t i) const { return moves_[i]; }
    bool contains(Move m) const;
    std::vector<Move> to_vector() const { return {begin(), end()}; }

private:
    std::array<Move, 256> moves_;
    std::size_t size_ = 0;
};

// A chess position with the stack of moves that led to it from its root, so that moves can
// be taken back and repetitions told. Copying is cheap enough to hand positions around.
//
// Any placement can be held (the board editor sets up positions without kings); such a
// position generates no king moves and is reported by `invalid_reason`.
// Why a position cannot be played from, first found first.
struct PositionProblem {
    enum Kind {
        empty_board,
        king_count,       // `side` has no king or more than one
        too_many_pieces,  // `side` has more than 16
        impossible_pawns, // `side` has more pawns and promoted pieces than eight pawns allow
        pawn_on_back_rank,
        castling_rights,   // a right the king or rook placement contradicts
        en_passant,        // no pawn could just have made that double step
        opponent_in_check, // the side not to move is in check
        impossible_check,  // a check no move could have given
    };
    Kind kind = empty_board;
    Color side = WHITE;
};

class Position {
public:
    Position();              // the standard starting position
    static Position empty(); // no pieces, White to move, no rights
    // Reads a FEN; only its syntax is checked (see `invalid_reason` for legality). Missing
    // fields after the placement default to "w - - 0 1", and a full-move number of 0 reads as 1.
    static Result<Position> from_fen(std::string_view fen);
    // The FEN, listing only castling rights that the placement supports and the en-passant
    // square only when an en-passant capture is legal.
    std::string fen() const;
    std::string board_fen() const; // the placement field alone

    Color turn() const { return turn_; }
    std::optional<Piece> piece_at(Square sq) const;
    Bitboard pieces(PieceType type, Color color) const { return by_type_[type] & by_color_[color]; }
    Bitboard pieces(PieceType type) const { return by_type_[type]; }
    Bitboard occupied(Color color) const { return by_color_[color]; }
    Bitboard occupied() const { return by_color_[WHITE] | by_color_[BLACK]; }
    std::optional<Square> king(Color color) const;
    std::uint8_t castling_rights() const { return castling_; }             // as set
    std::uint8_t clean_castling_rights() const { return castling_clean_; } // as placed
    // As set, or after a double step next to an enemy pawn.
    std::optional<Square> ep_square() const;
    std::optional<Square> legal_ep_square() const; // only if capturable
    int halfmove_clock() const { return halfmove_clock_; }
    int fullmove_number() const { return fullmove_number_; }
    int ply() const; // half-moves since the start of the game, from the full-move number

    // Zobrist key over placement, side to move, usable castling rights and a legal
    // en-passant square; equal keys mean the same position for repetition purposes.
    std::uint64_t key() const { return key_; }

    MoveList legal_moves() const;
    bool is_legal(Move move) const;
    bool is_pseudo_capture(Move move) const; // a capture, en passant included
    bool is_en_passant(Move move) const;
    bool is_castling(Move move) const;
    bool is_zeroing(Move move) const; // a pawn move or a capture
    bool gives_check(Move move) const;
    // The board's attack map: pieces of `color` attacking `sq`.
    Bitboard attackers(Color color, Square sq) const;
    bool is_attacked_by(Color color, Square sq) const { return attackers(color, sq) != 0; }
    Bitboard checkers() const;

    // Plays a legal move (not checked) and remembers it for `pop`.
    void push(Move move);
    // Takes back the last move; returns it, or absent when the stack is empty.
    std::optional<Move> pop();
    const std::vector<Move>& move_stack() const { return stack_; }
    std::optional<Move> peek() const;
    // The position before the first move of the stack, with an empty stack.
    Position root() const;

    bool is_check() const { return checkers() != 0; }
    bool is_checkmate() const;
    bool is_stalemate() const;
    bool is_insufficient_material() const;
    bool has_insufficient_material(Color color) const;
    bool is_seventyfive_moves() const;
    bool is_fivefold_repetition() const;
    bool is_repetition(int count = 3) const;
    bool is_fifty_moves() const;
    bool can_claim_fifty_moves() const;
    bool can_claim_threefold_repetition() const;
    bool can_claim_draw() const;
    // The game ends without a claim on mate, stalemate, insufficient material, the
    // seventy-five-move rule and fivefold repetition; claimable draws count only on request.
    std::optional<Outcome> outcome(bool claim_draw = false) const;
    bool is_game_over(bool claim_draw = false) const { return outcome(claim_draw).has_value(); }
    GameResult result(bool claim_draw = false) const; // unfinished while not over

    // Why the position could not arise in a game (no king, pawns on the back rank, the side
    // not to move in check, ...), or absent for a valid position.
    std::optional<std::string> invalid_reason() const;
    // The same as a value, with the side at fault where there is one.
    std::optional<PositionProblem> problem() const;
    bool is_valid() const { return !invalid_reason(); }

    // Editing; these clear the move stack.
    void set_piece_at(Square sq, std::optional<Piece> piece);
    void set_turn(Color color);
    void set_castling_rights(std::uint8_t rights);
    void set_ep_square(std::optional<Square> sq);
    void set_clocks(int halfmove_clock, int fullmove_number);
    void clear_stack();

    friend bool operator==(const Position& a, const Position& b) {
        return a.board_ == b.board_ && a.turn_ == b.turn_ &&
               a.clean_castling_rights() == b.clean_castling_rights() &&
               a.legal_ep_square() == b.legal_ep_square() &&
               a.halfmove_clock_ == b.halfmove_clock_ && a.fullmove_number_ == b.fullmove_number_;
    }

private:
    struct Undo {
        Move move;
        std::uint8_t moved;    // board code of the moving piece
        std::uint8_t captured; // board code of the captured piece, 0 for none
        std::uint8_t kind;     // 0 normal, 1 castling, 2 en passant, 3 null move
        std::uint8_t castling;
        std::uint8_t castling_clean;
        std::int8_t ep_square;
        bool ep_legal;
        int halfmove_clock;
        int reversible_plies;
        std::uint64_t key;
    };

    void put(Square sq, std::uint8_t code);
    void remove(Square sq);
    void recompute();
    bool compute_ep_legal() const;
    bool ep_capture_is_legal(Square from, Square ep) const;
    Bitboard attackers_to(Color by, Square sq, Bitboard occupied) const;
    Bitboard pinned(Color color, Square king_sq) const;
    template <bool COUNT_ONLY> std::size_t generate(MoveList* out) const;
    friend std::uint64_t perft(Position& pos, int depth);

    // Board codes: 0 empty, else type | color << 3.
    std::array<std::uint8_t, 64> board_{};
    Bitboard by_type_[7] = {};
    Bitboard by_color_[2] = {};
    Color turn_ = WHITE;
    std::uint8_t castling_ = 0;       // as set
    std::uint8_t castling_clean_ = 0; // the subset the placement supports
    std::int8_t ep_square_ = NO_SQUARE;
    bool ep_legal_ = false; // an en-passant capture onto ep_square_ is legal
    int halfmove_clock_ = 0;
    int fullmove_number_ = 1;
    int reversible_plies_ = 0; // stacked plies since the last irreversible move
    std::uint64_t key_ = 0;
    std::vector<Move> stack_;
    std::vector<Undo> undo_;
};

using Board = Position;

// Leaf count of the legal move tree to `depth` (perft); used to prove move generation.
std::uint64_t perft(Position& pos, int depth);

} // namespace tarnwick::chess
