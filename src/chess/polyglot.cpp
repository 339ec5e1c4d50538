/*
 * Hashes positions in the Polyglot scheme, translates moves to and from the 16-bit book form, and
 * uses both to look up and build opening books. A lookup hashes the position, binary-searches the
 * file for the first entry with that key, then decodes entries until the key changes. Building
 * goes the other way: weights add up in memory per key and move, and are scaled, sorted and
 * written at the end. Lookups move the position of the one open stream, so they change the reader.
 */
#include "chess/polyglot.h"

#include "chess/polyglot_keys.h"

#include <algorithm>

namespace tarnwick::chess {

namespace {

constexpr std::size_t ENTRY_SIZE = 16;

// Takes the most significant byte first, so the result does not depend on the machine's byte
// order: bytes 01 02 give (1 << 8) | 2 = 258.
std::uint64_t read_be(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void write_be(std::ostream& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.put(char((v >> (8 * i)) & 0xFF));
    }
}

} // namespace

std::uint64_t polyglot_key(const Position& pos) {
    std::uint64_t key = 0;
    for (Square sq = 0; sq < 64; ++sq) {
        if (const auto piece = pos.piece_at(sq)) {
            // Piece types count from 1 for a pawn, so a white knight gets 2 * (2 - 1) + 1 = 3 and
            // its keys start at index 192.
            const int kind = 2 * (piece->type - 1) + (piece->color == WHITE ? 1 : 0);
            key ^= POLYGLOT_RANDOM[64 * kind + sq];
        }
    }
    // Only rights with king and rook still at home count. Bit i of the rights selects castling key
    // i, so the two orders must stay the same.
    const std::uint8_t rights = pos.clean_castling_rights();
    for (int i = 0; i < 4; ++i) {
        if (rights & (1 << i)) {
            key ^= POLYGLOT_RANDOM[POLYGLOT_CASTLING_OFFSET + i];
        }
    }
    if (const auto ep = pos.ep_square()) {
        const Color us = pos.turn();
        const Square pushed = us == WHITE ? *ep - 8 : *ep + 8;
        const bool plausible =
            square_rank(*ep) == (us == WHITE ? 5 : 2) && pos.piece_at(pushed) == Piece{PAWN, !us};
        // Looking from the target square with the opponent's pawn attacks finds our pawns that
        // could capture there. A pinned pawn counts too, whereas Position::key needs a legal
        // capture, so the two hashes can differ.
        if (plausible && (pawn_attacks(!us, *ep) & pos.pieces(PAWN, us))) {
            key ^= POLYGLOT_RANDOM[POLYGLOT_EP_OFFSET + square_file(*ep)];
        }
    }
    if (pos.turn() == WHITE) {
        key ^= POLYGLOT_RANDOM[POLYGLOT_TURN_OFFSET];
    }
    return key;
}

std::uint16_t encode_polyglot_move(const Position& pos, Move move) {
    Square to = move.to;
    if (pos.is_castling(move)) {
        // The book names the rook's square as the target: e1g1 is stored as e1h1 and e1c1 as e1a1.
        to = move.to > move.from ? move.from + 3 : move.from - 4;
    }
    int promo = 0;
    switch (move.promotion) {
    case KNIGHT:
        promo = 1;
        break;
    case BISHOP:
        promo = 2;
        break;
    case ROOK:
        promo = 3;
        break;
    case QUEEN:
        promo = 4;
        break;
    default:
        break;
    }
    // Three bits each for target file, target rank, origin file and origin rank, then the
    // promotion. For e2e4 that is 4 + 24 + 256 + 512 = 796.
    return std::uint16_t(square_file(to) | (square_rank(to) << 3) | (square_file(move.from) << 6) |
                         (square_rank(move.from) << 9) | (promo << 12));
}

Move decode_polyglot_move(const Position& pos, std::uint16_t raw) {
    const Square to = make_square(raw & 7, (raw >> 3) & 7);
    const Square from = make_square((raw >> 6) & 7, (raw >> 9) & 7);
    static constexpr PieceType PROMOTIONS[8] = {
        NO_PIECE_TYPE, KNIGHT, BISHOP, ROOK, QUEEN, NO_PIECE_TYPE, NO_PIECE_TYPE, NO_PIECE_TYPE};
    const PieceType promo = PROMOTIONS[(raw >> 12) & 7];
    const auto mover = pos.piece_at(from);
    const auto target = pos.piece_at(to);
    // An ordinary move cannot land on a piece of its own colour, so a king going to its own rook
    // in the corner must be castling. The right to castle is not tested here; entries() drops
    // moves that are not legal.
    if (mover && mover->type == KING && target && target->type == ROOK &&
        target->color == mover->color && (from == E1 || from == E8) &&
        square_rank(to) == square_rank(from) && (square_file(to) == 0 || square_file(to) == 7)) {
        return Move(from, to > from ? from + 2 : from - 2);
    }
    return Move(from, to, promo);
}

Result<PolyglotBook> PolyglotBook::open(const std::string& path) {
    PolyglotBook book;
    book.file_ = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*book.file_) {
        return Error{"cannot open opening book: " + path};
    }
    book.file_->seekg(0, std::ios::end);
    const auto size = book.file_->tellg();
    // tellg gives -1 on failure, which has to be caught before the cast to unsigned. An empty file
    // passes and becomes a book of no entries.
    if (size < 0 || std::size_t(size) % ENTRY_SIZE != 0) {
        return Error{"not a polyglot book (size is not a multiple of 16): " + path};
    }
    book.count_ = std::size_t(size) / ENTRY_SIZE;
    return book;
}

bool PolyglotBook::read(std::size_t index, Raw& raw) {
    unsigned char bytes[ENTRY_SIZE];
    // A read that failed earlier leaves the stream in a failed state, in which seekg would do
    // nothing.
    file_->clear();
    file_->seekg(std::streamoff(index * ENTRY_SIZE));
    if (!file_->read(reinterpret_cast<char*>(bytes), ENTRY_SIZE)) {
        return false;
    }
    raw.key = read_be(bytes, 8);
    raw.move = std::uint16_t(read_be(bytes + 8, 2));
    raw.weight = std::uint16_t(read_be(bytes + 10, 2));
    raw.learn = std::uint32_t(read_be(bytes + 12, 4));
    return true;
}

std::vector<BookEntry> PolyglotBook::entries(const Position& pos, std::uint16_t min_weight) {
    std::vector<BookEntry> found;
    if (!file_ || count_ == 0) {
        return found;
    }
    const std::uint64_t key = polyglot_key(pos);
    std::size_t lo = 0;
    std::size_t hi = count_;
    Raw raw{};
    // Finds the first entry whose key is not below the wanted one. An equal key moves hi down
    // rather than stopping, so lo ends on the first of several entries for the position.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (!read(mid, raw)) {
            return found;
        }
        if (raw.key < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const MoveList legal = pos.legal_moves();
    // Entries of one position lie next to each other, so the scan stops at the first other key, at
    // the end of the book or at a failed read.
    for (std::size_t i = lo; i < count_ && read(i, raw) && raw.key == key; ++i) {
        const Move move = decode_polyglot_move(pos, raw.move);
        // The legality test also discards moves that belong to another position with the same
        // hash.
        if (raw.weight >= min_weight && legal.contains(move)) {
            found.push_back({move, raw.weight, raw.learn});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const BookEntry& a, const BookEntry& b) { return a.weight > b.weight; });
    return found;
}

bool PolyglotBook::contains(const Position& pos, Move move, std::uint16_t min_weight) {
    for (const BookEntry& e : entries(pos, min_weight)) {
        if (e.move == move) {
            return true;
        }
    }
    return false;
}

void PolyglotBookWriter::add(const Position& pos, Move move, std::uint32_t weight) {
    // A new pair starts at 0, so repeated moves simply add up. The 64-bit sum has room beyond the
    // 16 bits of the file.
    entries_[{polyglot_key(pos), encode_polyglot_move(pos, move)}] += weight;
}

void PolyglotBookWriter::write(std::ostream& out) const {
    std::uint64_t heaviest = 0;
    for (const auto& [id, weight] : entries_) {
        heaviest = std::max(heaviest, weight);
    }
    struct Row {
        std::uint64_t key;
        std::uint16_t move;
        std::uint16_t weight;
    };
    std::vector<Row> rows;
    rows.reserve(entries_.size());
    for (const auto& [id, weight] : entries_) {
        // With a heaviest weight of 131070, a weight of 2 becomes 1, while a weight of 1 rounds
        // down to 0 and is dropped.
        const std::uint64_t scaled = heaviest > 65535 ? weight * 65535 / heaviest : weight;
        if (scaled > 0) {
            rows.push_back({id.first, id.second, std::uint16_t(scaled)});
        }
    }
    // Lookup depends on ascending keys. Equal weights keep the map's order, by encoded move, so
    // the output is repeatable.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.key != b.key ? a.key < b.key : a.weight > b.weight;
    });
    for (const Row& r : rows) {
        write_be(out, r.key, 8);
        write_be(out, r.move, 2);
        write_be(out, r.weight, 2);
        // The learn field is written as zero to complete the 16 bytes.
        write_be(out, 0, 4);
    }
}

} // namespace tarnwick::chess
