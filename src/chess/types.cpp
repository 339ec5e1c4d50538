/*
 * Maps the basic chess values to their text forms and back. Readers take exact spellings and
 * report failure in the return value, with no exception. Moves are built on the square and
 * piece-letter functions, so those fix the accepted ranges and letters for UCI text too. Nothing
 * here looks at a board.
 */
#include "chess/types.h"

namespace tarnwick::chess {

std::string_view to_text(Color color) {
    return color == WHITE ? "white" : "black";
}

std::string_view to_text(GameResult result) {
    switch (result) {
    case GameResult::white_wins:
        return "1-0";
    case GameResult::black_wins:
        return "0-1";
    case GameResult::draw:
        return "1/2-1/2";
    case GameResult::unfinished:
        break;
    }
    return "*";
}

// Compares against to_text for each value, so the spellings are kept in one place and both
// directions agree.
std::optional<GameResult> result_from_text(std::string_view text) {
    for (const GameResult result : {GameResult::white_wins, GameResult::black_wins,
                                    GameResult::draw, GameResult::unfinished}) {
        if (text == to_text(result)) {
            return result;
        }
    }
    return std::nullopt;
}

std::optional<Color> color_from_text(std::string_view text) {
    if (text == "white") {
        return WHITE;
    }
    if (text == "black") {
        return BLACK;
    }
    return std::nullopt;
}

char piece_type_symbol(PieceType type) {
    // Indexed by PieceType, so the order must follow the enum; entry 0 stands for no piece.
    static constexpr char SYMBOLS[] = {0, 'p', 'n', 'b', 'r', 'q', 'k'};
    return type <= KING ? SYMBOLS[type] : 0;
}

PieceType piece_type_from_symbol(char symbol) {
    switch (symbol) {
    case 'p':
    case 'P':
        return PAWN;
    case 'n':
    case 'N':
        return KNIGHT;
    case 'b':
    case 'B':
        return BISHOP;
    case 'r':
    case 'R':
        return ROOK;
    case 'q':
    case 'Q':
        return QUEEN;
    case 'k':
    case 'K':
        return KING;
    default:
        return NO_PIECE_TYPE;
    }
}

char Piece::symbol() const {
    const char c = piece_type_symbol(type);
    // The `c` test keeps the 0 of an empty piece from being shifted into a stray character.
    return color == WHITE && c ? char(c - 'a' + 'A') : c;
}

std::optional<Piece> Piece::from_symbol(char symbol) {
    const PieceType type = piece_type_from_symbol(symbol);
    if (type == NO_PIECE_TYPE) {
        return std::nullopt;
    }
    // Capitals sort before small letters in ASCII, so 'K' (75) is below 'a' (97) and gives White.
    return Piece{type, symbol >= 'a' ? BLACK : WHITE};
}

// Square 28 has file 28 & 7 = 4 and rank 28 >> 3 = 3, hence "e4". Anything outside 0-63, NO_SQUARE
// included, gives "-".
std::string square_name(Square sq) {
    if (sq < 0 || sq > 63) {
        return "-";
    }
    return {char('a' + square_file(sq)), char('1' + square_rank(sq))};
}

std::optional<Square> parse_square(std::string_view name) {
    if (name.size() != 2 || name[0] < 'a' || name[0] > 'h' || name[1] < '1' || name[1] > '8') {
        return std::nullopt;
    }
    return make_square(name[0] - 'a', name[1] - '1');
}

std::string Move::to_uci() const {
    if (is_null()) {
        return "0000";
    }
    std::string text = square_name(from) + square_name(to);
    if (promotion != NO_PIECE_TYPE) {
        text += piece_type_symbol(promotion);
    }
    return text;
}

Result<Move> Move::parse_uci(std::string_view text) {
    if (text == "0000") {
        return Move::null();
    }
    if (text.size() != 4 && text.size() != 5) {
        return Error{"invalid uci move: '" + std::string(text) + "'"};
    }
    const auto from = parse_square(text.substr(0, 2));
    const auto to = parse_square(text.substr(2, 2));
    // Equal squares are refused, otherwise "a1a1" would build from = to = 0, the null move, which
    // only "0000" may produce.
    if (!from || !to || *from == *to) {
        return Error{"invalid uci move: '" + std::string(text) + "'"};
    }
    PieceType promotion = NO_PIECE_TYPE;
    if (text.size() == 5) {
        promotion = piece_type_from_symbol(text[4]);
        // The letter lookup takes both cases, so capitals are ruled out separately: 'Q' (81) is
        // below 'a' (97). The pawn's rank is not checked here.
        if (promotion == NO_PIECE_TYPE || promotion == PAWN || promotion == KING || text[4] < 'a') {
            return Error{"invalid promotion in uci move: '" + std::string(text) + "'"};
        }
    }
    return Move(*from, *to, promotion);
}

} // namespace tarnwick::chess
