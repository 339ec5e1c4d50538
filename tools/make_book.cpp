// Builds a Polyglot opening book from PGN files and from opening-line tables (TSV with the
// columns eco, name, pgn). Every move played within the first plies counts once per game
// or line, so moves shared by many lines weigh most.
//
//   make_book OUT.bin [--max-ply N] [--pgn FILE]... [--tsv FILE]...

#include "chess/pgn_reader.h"
#include "chess/polyglot.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tarnwick::chess;

namespace {

// Returns 2 so that main can return the call directly; failures with files return 1 instead.
int usage() {
    std::fprintf(stderr,
                 "usage: make_book OUT.bin [--max-ply N] [--pgn FILE]... [--tsv FILE]...\n");
    return 2;
}

// Only the main line is taken, from the game's own start position, so variations add nothing to
// the book.
void add_line(PolyglotBookWriter& writer, const Game& game, int max_ply) {
    Position pos = game.start();
    const std::vector<Move> moves = game.main_line();
    for (std::size_t i = 0; i < moves.size() && int(i) < max_ply; ++i) {
        // The move is added before it is pushed, because a book entry pairs a move with the
        // position it is played from.
        writer.add(pos, moves[i]);
        pos.push(moves[i]);
    }
}

// Returns the number of games read, or -1 when the file cannot be opened.
long add_pgn(PolyglotBookWriter& writer, const std::string& path, int max_ply) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return -1;
    }
    PgnReader reader(in);
    long games = 0;
    while (auto game = reader.next()) {
        if (!game->ok()) {
            std::fprintf(stderr, "%s: game %ld skipped after its error: %s\n", path.c_str(),
                         games + 1, game->error.c_str());
        }
        add_line(writer, *game, max_ply); // the moves before an error still count
        ++games;
    }
    return games;
}

// Returns the number of rows added, or -1 when the file cannot be opened or its header has no pgn
// column; main stops on either.
long add_tsv(PolyglotBookWriter& writer, const std::string& path, int max_ply) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return -1;
    }
    std::string row;
    long lines = 0;
    int pgn_column = -1;
    while (std::getline(in, row)) {
        // Binary mode keeps the carriage return of CRLF files. Left in place, a last header cell
        // would read "pgn\r" and not match.
        if (!row.empty() && row.back() == '\r') {
            row.pop_back();
        }
        std::vector<std::string> cells;
        std::stringstream ss(row);
        for (std::string cell; std::getline(ss, cell, '\t');) {
            cells.push_back(cell);
        }
        // The first row is the header. The column is found by name, so its place among the others
        // does not matter.
        if (pgn_column < 0) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] == "pgn") {
                    pgn_column = int(i);
                }
            }
            if (pgn_column < 0) {
                std::fprintf(stderr, "%s: no 'pgn' column in the header row\n", path.c_str());
                return -1;
            }
            continue;
        }
        // Covers blank lines and rows whose last cell is empty, since getline yields no cell after
        // a trailing tab.
        if (int(cells.size()) <= pgn_column) {
            continue;
        }
        const auto game = read_game(cells[std::size_t(pgn_column)]);
        // Stricter than add_pgn: a row with an error adds none of its moves.
        if (!game || !game->ok()) {
            std::fprintf(stderr, "%s: line %ld skipped: %s\n", path.c_str(), lines + 2,
                         game ? game->error.c_str() : "no moves");
            continue;
        }
        add_line(writer, *game, max_ply);
        ++lines;
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    // The least that makes sense is the program name, the output path and one flag with its value.
    if (argc < 4) {
        return usage();
    }
    const std::string out_path = argv[1];
    int max_ply = 40;
    PolyglotBookWriter writer;
    long sources = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];
        long read = 0;
        if (flag == "--max-ply") {
            // atoi gives 0 for text that is not a number, which the check below rejects along with
            // negative values.
            max_ply = std::atoi(value.c_str());
            if (max_ply <= 0) {
                return usage();
            }
            // The limit applies to the sources named after it: in "--pgn a --max-ply 10 --tsv b",
            // a is read to 40 plies and b to 10.
            continue;
        } else if (flag == "--pgn") {
            read = add_pgn(writer, value, max_ply);
        } else if (flag == "--tsv") {
            read = add_tsv(writer, value, max_ply);
        } else {
            return usage();
        }
        // Leaves before the output is opened, so an existing book stays as it was.
        if (read < 0) {
            std::fprintf(stderr, "cannot read %s\n", value.c_str());
            return 1;
        }
        sources += read;
    }

    // Written next to the target and renamed over it, so a failed run leaves no half book.
    const std::string tmp_path = out_path + ".tmp";
    {
        std::ofstream out(tmp_path, std::ios::binary | std::ios::trunc);
        writer.write(out);
        // Flushing first brings out errors still hidden by buffering, such as a full disk, before
        // the stream is tested. The enclosing block then closes the file ahead of the rename,
        // which Windows can refuse for an open file.
        out.flush();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", tmp_path.c_str());
            std::filesystem::remove(tmp_path);
            return 1;
        }
    }
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, so the temporary
    // file can be removed.
    std::filesystem::rename(tmp_path, out_path, ec);
    if (ec) {
        std::fprintf(stderr, "cannot write %s: %s\n", out_path.c_str(), ec.message().c_str());
        std::filesystem::remove(tmp_path);
        return 1;
    }
    std::printf("%zu entries from %ld games and lines written to %s\n", writer.size(), sources,
                out_path.c_str());
    return 0;
}
