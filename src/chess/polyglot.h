#pragma once

#include "chess/position.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::chess {

// The Polyglot hash of a position (en-passant file counted when a pawn of the side to move
// stands ready to capture, as the format defines).
std::uint64_t polyglot_key(const Position& pos);

// A move in the book's 16-bit form (castling as king takes rook) and back. Decoding gives
// the king's two-square move for castling when the position allows it.
std::uint16_t encode_polyglot_move(const Position& pos, Move move);
Move decode_polyglot_move(const Position& pos, std::uint16_t raw);

struct BookEntry {
    Move move;
    std::uint16_t weight = 0;
    std::uint32_t learn = 0;
};

// A Polyglot book file, searched in place (binary search over its sorted 16-byte entries).
// One reader is not safe to share between threads.
class PolyglotBook {
public:
    static Result<PolyglotBook> open(const std::string& path);

    // Legal moves the book holds for `pos` with at least `min_weight`, heaviest first.
    std::vector<BookEntry> entries(const Position& pos, std::uint16_t min_weight = 1);
    bool contains(const Position& pos, Move move, std::uint16_t min_weight = 1);
    std::size_t size() const { return count_; }

private:
    struct Raw {
        std::uint64_t key;
        std::uint16_t move;
        std::uint16_t weight;
        std::uint32_t learn;
    };
    bool read(std::size_t index, Raw& raw);

    std::unique_ptr<std::ifstream> file_;
    std::size_t count_ = 0;
};

// Collects weighted moves and writes them as a sorted Polyglot book.
class PolyglotBookWriter {
public:
    // Adds `weight` to the move's entry for `pos` (saturating at 65535 when written).
    void add(const Position& pos, Move move, std::uint32_t weight = 1);
    std::size_t size() const { return entries_.size(); }
    // Entries sorted by key, heaviest first within a key; weights are scaled down to fit
    // 16 bits when any exceeds 65535, and entries of weight 0 are left out.
    void write(std::ostream& out) const;

private:
    std::map<std::pair<std::uint64_t, std::uint16_t>, std::uint64_t> entries_;
};

} // namespace tarnwick::chess
