/*
 * Turns FEN text into a position and a position back into FEN text. Parsing goes field by field
 * from the left and returns an error at the first field it cannot accept; fields missing at the
 * end keep the values of the empty position it started from. Writing uses the filtered castling
 * rights and the en-passant legality flag rather than the raw values parsed, so a position may not
 * give back exactly the text it was read from.
 */
#include "chess/position.h"

#include <charconv>
#include <vector>

namespace tarnwick::chess {

namespace {

// The fields are views into the caller's text, so they must not outlive it. Runs of whitespace
// count as one separator.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() &&
               !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
            ++i;
        }
        // Trailing whitespace brings the scan to the end with nothing collected, and this test
        // keeps that from becoming an empty field.
        if (i > start) {
            fields.push_back(text.substr(start, i - start));
        }
    }
    return fields;
}

std::optional<int> parse_count(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole field, so "12x" fails on the end pointer, an overflowing
    // number fails on the error code and "-1" fails on its sign.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

Result<Position> Position::from_fen(std::string_view fen) {
    const auto fields = split_fields(fen);
    if (fields.empty()) {
        return Error{"empty fen"};
    }
    if (fields.size() > 6) {
        return Error{"fen has more than six fields"};
    }
    Position pos = Position::empty();
    // FEN lists the top row first, so the rank starts at 7 and falls. The file counts squares
    // filled so far in the row, and 8 means full. Error messages number rows from the top, as 8 -
    // rank.
    int rank = 7;
    int file = 0;
    bool last_was_digit = false;
    for (const char c : fields[0]) {
        if (c == '/') {
            if (file != 8) {
                return Error{"fen row " + std::to_string(8 - rank) + " does not fill 8 squares"};
            }
            // The eighth slash would open a ninth row and takes the rank to -1.
            if (--rank < 0) {
                return Error{"fen placement has more than 8 rows"};
            }
            file = 0;
            last_was_digit = false;
        } else if (c >= '1' && c <= '8') {
            // Each empty run must be a single digit, so "44" is refused although it adds up to 8.
            if (last_was_digit) {
                return Error{"fen placement has two digits in a row"};
            }
            file += c - '0';
            if (file > 8) {
                return Error{"fen row " + std::to_string(8 - rank) + " has more than 8 squares"};
            }
            last_was_digit = true;
        } else if (const auto piece = Piece::from_symbol(c)) {
            // This has to come before the write, because a file of 8 is no longer a square of this
            // row.
            if (file >= 8) {
                return Error{"fen row " + std::to_string(8 - rank) + " has more than 8 squares"};
            }
            // The piece type sits in the low three bits and the colour above them.
            pos.board_[make_square(file, rank)] = std::uint8_t(piece->type | (piece->color << 3));
            ++file;
            last_was_digit = false;
        } else {
            return Error{std::string("invalid character in fen placement: '") + c + "'"};
        }
    }
    // The last row has no slash after it, so its length is checked here, together with too few
    // rows.
    if (rank != 0 || file != 8) {
        return Error{"fen placement does not have 8 full rows"};
    }
    if (fields.size() > 1) {
        if (fields[1] == "w") {
            pos.turn_ = WHITE;
        } else if (fields[1] == "b") {
            pos.turn_ = BLACK;
        } else {
            return Error{"fen side to move must be 'w' or 'b', not '" + std::string(fields[1]) +
                         "'"};
        }
    }
    if (fields.size() > 2 && fields[2] != "-") {
        // Rights are combined as bits, so neither the order nor a repeated letter changes the
        // result.
        for (const char c : fields[2]) {
            switch (c) {
            case 'K':
                pos.castling_ |= WHITE_KINGSIDE;
                break;
            case 'Q':
                pos.castling_ |= WHITE_QUEENSIDE;
                break;
            case 'k':
                pos.castling_ |= BLACK_KINGSIDE;
                break;
            case 'q':
                pos.castling_ |= BLACK_QUEENSIDE;
                break;
            default:
                return Error{"invalid castling field in fen: '" + std::string(fields[2]) + "'"};
            }
        }
    }
    if (fields.size() > 3 && fields[3] != "-") {
        const auto ep = parse_square(fields[3]);
        // Only the third and sixth ranks pass (indices 2 and 5), the ones a pawn skips on its
        // double step.
        if (!ep || (square_rank(*ep) != 2 && square_rank(*ep) != 5)) {
            return Error{"invalid en-passant square in fen: '" + std::string(fields[3]) + "'"};
        }
        pos.ep_square_ = std::int8_t(*ep);
    }
    if (fields.size() > 4) {
        const auto halfmove = parse_count(fields[4]);
        if (!halfmove) {
            return Error{"invalid half-move clock in fen: '" + std::string(fields[4]) + "'"};
        }
        pos.halfmove_clock_ = *halfmove;
    }
    if (fields.size() > 5) {
        const auto fullmove = parse_count(fields[5]);
        if (!fullmove) {
            return Error{"invalid full-move number in fen: '" + std::string(fields[5]) + "'"};
        }
        // A move number of 0 is accepted and raised to 1.
        pos.fullmove_number_ = *fullmove < 1 ? 1 : *fullmove;
    }
    // Must follow the last field: the code above writes the board, turn, castling and en-passant
    // values directly and touches none of the bitboards that move generation reads.
    pos.recompute();
    return pos;
}

std::string Position::board_fen() const {
    std::string out;
    for (int rank = 7; rank >= 0; --rank) {
        int empty_run = 0;
        for (int file = 0; file < 8; ++file) {
            const auto piece = piece_at(make_square(file, rank));
            if (!piece) {
                ++empty_run;
                continue;
            }
            // The run of empty squares lies before this piece, so its digit has to be written
            // first. Three empty squares, a black pawn and four more empty squares give "3p4".
            if (empty_run) {
                out += char('0' + empty_run);
                empty_run = 0;
            }
            out += piece->symbol();
        }
        // Flushes a run that reaches the end of the row. A run is at most 8 long, so one digit is
        // enough.
        if (empty_run) {
            out += char('0' + empty_run);
        }
        if (rank) {
            out += '/';
        }
    }
    return out;
}

std::string Position::fen() const {
    std::string out = board_fen();
    out += turn_ == WHITE ? " w " : " b ";
    if (!castling_clean_) {
        out += '-';
    } else {
        if (castling_clean_ & WHITE_KINGSIDE)
            out += 'K';
        if (castling_clean_ & WHITE_QUEENSIDE)
            out += 'Q';
        if (castling_clean_ & BLACK_KINGSIDE)
            out += 'k';
        if (castling_clean_ & BLACK_QUEENSIDE)
            out += 'q';
    }
    out += ' ';
    // The square is written only when the en-passant legality flag is set; otherwise the field is
    // a dash, even if a square was parsed.
    out += ep_legal_ ? square_name(ep_square_) : "-";
    out += ' ' + std::to_string(halfmove_clock_) + ' ' + std::to_string(fullmove_number_);
    return out;
}

} // namespace tarnwick::chess
