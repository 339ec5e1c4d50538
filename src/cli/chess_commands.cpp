/*
 * Adds three sub-commands that answer questions about positions: move-tree counts, final positions
 * of recorded games and opening-book moves. Each one checks its arguments, does its work through
 * the chess library and prints plain lines to stdout, while usage and setup errors go to stderr.
 * Exit code 2 means bad arguments, 1 a file that could not be opened, 0 a completed run. The
 * registrations at the end make the functions reachable by name.
 */
#include "chess/pgn_reader.h"
#include "chess/polyglot.h"
#include "chess/position.h"
#include "cli/command.h"

#include <cstdio>
#include <fstream>

namespace tarnwick::cli {

namespace {

using namespace tarnwick::chess;

// The value after "--fen", or the standard start; prints the error and fails otherwise.
std::optional<Position> position_option(const QStringList& args, int& index_of_fen) {
    // With arguments "3", "--fen", F the index is 1 and the value is args[2]. A FEN contains
    // spaces, so it has to arrive quoted as a single argument.
    index_of_fen = int(args.indexOf("--fen"));
    if (index_of_fen < 0) {
        return Position();
    }
    if (index_of_fen + 1 >= args.size()) {
        std::fprintf(stderr, "--fen needs a FEN\n");
        return std::nullopt;
    }
    auto pos = Position::from_fen(args[index_of_fen + 1].toStdString());
    if (!pos) {
        std::fprintf(stderr, "invalid FEN: %s\n", pos.message().c_str());
        return std::nullopt;
    }
    return *pos;
}

int run_perft(const QStringList& args) {
    bool ok = false;
    // value(0) yields an empty string when there is no argument, which fails the conversion and
    // leads to the usage line.
    const int depth = args.value(0).toInt(&ok);
    if (!ok || depth < 0 || depth > 12) {
        std::fprintf(stderr, "usage: tarnwick-cli perft DEPTH [--fen FEN]\n");
        return 2;
    }
    int fen_at = -1;
    auto pos = position_option(args, fen_at);
    if (!pos) {
        return 2;
    }
    std::uint64_t total = 0;
    // The position itself is the single leaf at depth 0. The loop below cannot handle that case,
    // as it would pass -1 on to perft.
    if (depth == 0) {
        total = 1;
    } else {
        for (const Move m : pos->legal_moves()) {
            // Each push needs its pop before the next move, since all root moves are tried on the
            // same position object.
            pos->push(m);
            const std::uint64_t n = perft(*pos, depth - 1);
            pos->pop();
            std::printf("%s: %llu\n", m.to_uci().c_str(), static_cast<unsigned long long>(n));
            total += n;
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}

int run_fen(const QStringList& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tarnwick-cli fen FILE.pgn\n");
        return 2;
    }
    // Binary mode hands the reader the bytes as stored, without newline translation on Windows.
    std::ifstream in(args[0].toStdString(), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", args[0].toUtf8().constData());
        return 1;
    }
    PgnReader reader(in);
    while (auto game = reader.next()) {
        if (game->ok()) {
            std::printf("%s\n", game->end().fen().c_str());
        } else {
            // A broken game prints its error on stdout in place of a FEN, so line n still belongs
            // to game n. The exit code stays 0 even then.
            std::printf("error: %s\n", game->error.c_str());
        }
    }
    return 0;
}

int run_book(const QStringList& args) {
    // An option in first place means the file name was left out, as in "book --fen FEN".
    if (args.isEmpty() || args[0].startsWith("--")) {
        std::fprintf(stderr, "usage: tarnwick-cli book FILE.bin --fen FEN\n");
        return 2;
    }
    int fen_at = -1;
    const auto pos = position_option(args, fen_at);
    if (!pos) {
        return 2;
    }
    auto book = PolyglotBook::open(args[0].toStdString());
    if (!book) {
        std::fprintf(stderr, "%s\n", book.message().c_str());
        return 1;
    }
    // Lines are printed in the order entries() returns; nothing is sorted here.
    for (const BookEntry& e : book->entries(*pos, 0)) {
        std::printf("%s %u\n", e.move.to_uci().c_str(), unsigned(e.weight));
    }
    return 0;
}

} // namespace

// The first argument only becomes part of a variable name, so it must be a valid identifier and
// unique in the file; the string after it is what users type.
TARNWICK_CLI_COMMAND(perft, "perft", "perft DEPTH [--fen FEN]",
                     "count leaf nodes of the legal move tree (per move, then the total)",
                     &run_perft);
TARNWICK_CLI_COMMAND(fen, "fen", "fen FILE.pgn",
                     "FEN after the main line of each game, or error: <reason>", &run_fen);
TARNWICK_CLI_COMMAND(book, "book", "book FILE.bin --fen FEN",
                     "opening-book moves of a position as 'uci weight', heaviest first", &run_book);

} // namespace tarnwick::cli
