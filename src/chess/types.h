#pragma once

#include "chess/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::chess {

enum Color : std::uint8_t { WHITE = 0, BLACK = 1 };
constexpr Color operator!(Color c) {
    return Color(c ^ 1);
}
// "white" or "black", as records and outputs keep a side; absent for any other text.
std::string_view to_text(Color color);
std::optional<Color> color_from_text(std::string_view text);

// How a game stands: decided, drawn or still going.
enum class GameResult { white_wins, black_wins, draw, unfinished };
// "1-0", "0-1", "1/2-1/2" or "*", as PGN writes them; absent for any other text.
std::string_view to_text(GameResult result);
std::optional<GameResult> result_from_text(std::string_view text);

enum PieceType : std::uint8_t { NO_PIECE_TYPE = 0, PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING };

// Lower-case letter of a piece type ("p", "n", ...), and back; 0 / NO_PIECE_TYPE when unknown.
char piece_type_symbol(PieceType type);
PieceType piece_type_from_symbol(char symbol);

struct Piece {
    PieceType type = NO_PIECE_TYPE;
    Color color = WHITE;

    // FEN letter: upper case for White ("K"), lower case for Black ("k").
    char symbol() const;
    static std::optional<Piece> from_symbol(char symbol);
    friend bool operator==(const Piece&, const Piece&) = default;
};

// Squares are 0-63 with a1 = 0, b1 = 1, ..., h8 = 63.
using Square = int;
constexpr Square NO_SQUARE = -1;
constexpr int square_file(Square sq) {
    return sq & 7;
}
constexpr int square_rank(Square sq) {
    return sq >> 3;
}
constexpr Square make_square(int file, int rank) {
    return rank * 8 + file;
}
constexpr Square square_mirror(Square sq) {
    return sq ^ 56;
}
std::string square_name(Square sq);                        // "e4"
std::optional<Square> parse_square(std::string_view name); // "e4" -> 28

// clang-format off
enum : Square {
    A1, B1, C1, D1, E1, F1, G1, H1, A2, B2, C2, D2, E2, F2, G2, H2,
    A3, B3, C3, D3, E3, F3, G3, H3, A4, B4, C4, D4, E4, F4, G4, H4,
    A5, B5, C5, D5, E5, F5, G5, H5, A6, B6, C6, D6, E6, F6, G6, H6,
    A7, B7, C7, D7, E7, F7, G7, H7, A8, B8, C8, D8, E8, F8, G8, H8,
};
// clang-format on

// From square, to square and an optional promotion piece. Castling is the king's two-square
// move (e1g1). The null move (from == to == 0) writes as "0000".
struct Move {
    std::uint8_t from = 0;
    std::uint8_t to = 0;
    PieceType promotion = NO_PIECE_TYPE;

    constexpr Move() = default;
    constexpr Move(Square f, Square t, PieceType promo = NO_PIECE_TYPE)
        : from(std::uint8_t(f)), to(std::uint8_t(t)), promotion(promo) {}

    static constexpr Move null() { return Move(); }
    constexpr bool is_null() const { return from == 0 && to == 0; }

    std::string to_uci() const; // "e2e4", "e7e8q", "0000"
    // Syntax only ("e2e4", "e7e8q", "0000"); legality is the position's business.
    static Result<Move> parse_uci(std::string_view text);

    friend constexpr bool operator==(const Move&, const Move&) = default;
};

} // namespace tarnwick::chess
