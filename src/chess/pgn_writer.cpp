/*
 * Turns a game tree into PGN text, and builds a game from a position's move history. write_pgn
 * puts out the tags, a blank line, then the movetext: write_line walks the tree and hands tokens
 * and comments to one Movetext, which appends to the same string and decides on spaces and line
 * breaks. The tags must be finished before the first token, because Movetext counts columns only
 * for what it writes itself.
 */
#include "chess/pgn_writer.h"

#include "chess/san.h"

#include <algorithm>
#include <array>

namespace tarnwick::chess {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 7> ROSTER = {{
    {"Event", "?"},
    {"Site", "?"},
    {"Date", "????.??.??"},
    {"Round", "?"},
    {"White", "?"},
    {"Black", "?"},
    {"Result", "*"},
}};

constexpr std::size_t LINE_WIDTH = 80;

// Escapes quotes and backslashes, so a"b is written as a\"b. Line breaks are dropped because
// PgnReader rejects a tag whose value runs past its line.
void write_tag(std::string& out, const std::string& name, const std::string& value) {
    out += '[';
    out += name;
    out += " \"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (c != '\n' && c != '\r') {
            out += c;
        }
    }
    out += "\"]\n";
}

bool is_roster(const std::string& name) {
    for (const auto& [tag, fallback] : ROSTER) {
        if (name == tag) {
            return true;
        }
    }
    return false;
}

// Lays tokens out in lines of at most LINE_WIDTH columns (a longer token stands alone).
class Movetext {
public:
    explicit Movetext(std::string& out) : out_(out) {}

    void token(std::string_view text) { put(text, glue_ || text == ")", text == "("); }
    // A brace comment, wrapped between its words; one holding a "}" cannot be braced and
    // becomes a ";" comment to the end of its line.
    void comment(const std::string& text) {
        if (text.find('}') != std::string::npos) {
            std::string line = "; " + text;
            std::replace_if(
                line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
            // This line is not wrapped, since a continuation would be read as moves. The newline
            // has to follow at once, or the next token would become part of the comment.
            put(line, glue_, false);
            out_ += '\n';
            column_ = 0;
            return;
        }
        std::vector<std::string_view> words;
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t gap = rest.find_first_of(" \t\r\n");
            // Zero means a leading or repeated blank, which yields no word.
            if (gap != 0) {
                words.push_back(rest.substr(0, gap));
            }
            rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap + 1);
        }
        if (words.empty()) {
            put("{}", glue_, false);
            return;
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            // Braces are joined to the first and last words, so wrapping cannot part them.
            std::string word = (i == 0 ? "{" : "") + std::string(words[i]);
            if (i + 1 == words.size()) {
                word += '}';
            }
            put(word, i == 0 && glue_, false);
        }
    }

private:
    // `glued`: no space before the text (after "(" and before ")"); `glue_next`: none after.
    void put(std::string_view text, bool glued, bool glue_next) {
        glue_ = glue_next;
        // A glued text that does not fit falls through to the line break below.
        if (glued && column_ + text.size() <= LINE_WIDTH) {
            out_ += text;
            column_ += text.size();
            return;
        }
        // The 1 is the separating space: from column 76, "Nf6" ends at 80 and stays; from 77 it
        // would reach 81, so it moves down.
        if (column_ > 0 && column_ + 1 + text.size() > LINE_WIDTH) {
            out_ += '\n';
            column_ = 0;
        } else if (column_ > 0) {
            out_ += ' ';
            ++column_;
        }
        out_ += text;
        column_ += text.size();
    }

    std::string& out_;
    // Bytes on the current line, so a multi-byte character counts more than once.
    std::size_t column_ = 0;
    bool glue_ = false; // the last token opened a side line: the next one follows it closely
};

// One line from `from`'s first child on, each move followed by its side lines. Recursion
// follows only the nesting of side lines; a line's own length is walked in a loop.
void write_line(Movetext& text, const Game& game, NodeId from, Position pos, bool numbered) {
    // Returns whether a comment followed the move, in which case the next Black move needs its
    // number again. `before` must be the position ahead of the move, as both the number and the
    // SAN depend on it.
    const auto write_move = [&](const Position& before, NodeId id, bool number) {
        const GameNode& node = game.node(id);
        if (!node.comment_before.empty()) {
            text.comment(node.comment_before);
            number = true;
        }
        if (before.turn() == WHITE) {
            text.token(std::to_string(before.fullmove_number()) + ".");
        } else if (number) {
            text.token(std::to_string(before.fullmove_number()) + "...");
        }
        text.token(to_san(before, node.move));
        for (const int nag : node.nags) {
            text.token("$" + std::to_string(nag));
        }
        if (!node.comment.empty()) {
            text.comment(node.comment);
            return true;
        }
        return false;
    };
    bool number = numbered;
    for (NodeId at = from; !game.node(at).children.empty();) {
        const std::vector<NodeId>& children = game.node(at).children;
        const NodeId main = children.front();
        number = write_move(pos, main, number);
        // The other children are alternatives to `main`, so they start from `pos` before `main` is
        // played on it. Their first move is written here because write_line begins below the node
        // it is given. With e4, the alternative d4 and the reply e5, this gives "1. e4 (1. d4)
        // 1... e5".
        for (std::size_t i = 1; i < children.size(); ++i) {
            text.token("(");
            Position side = pos;
            const bool commented = write_move(side, children[i], true);
            side.push(game.node(children[i]).move);
            write_line(text, game, children[i], std::move(side), commented);
            text.token(")");
            number = true;
        }
        pos.push(game.node(main).move);
        at = main;
    }
}

} // namespace

std::string write_pgn(const Game& game) {
    std::string out;
    const std::string result(to_text(game.result));
    // The Result tag comes from game.result, not from the headers, so it agrees with the token
    // that ends the movetext.
    for (const auto& [tag, fallback] : ROSTER) {
        const std::string name = tag;
        write_tag(out, name, name == "Result" ? result : game.header(name).value_or(fallback));
    }
    const std::string start_fen = game.start().fen();
    const bool custom_start = start_fen != STARTING_FEN;
    for (const auto& [name, value] : game.headers) {
        // SetUp and FEN are held back and written below from the real start position, so stale
        // headers cannot contradict the moves.
        if (!is_roster(name) && name != "SetUp" && name != "FEN") {
            write_tag(out, name, value);
        }
    }
    if (custom_start) {
        write_tag(out, "SetUp", "1");
        write_tag(out, "FEN", start_fen);
    }
    out += '\n';

    Movetext text(out);
    const std::string& opening = game.node(Game::ROOT).comment;
    if (!opening.empty()) {
        text.comment(opening);
    }
    // Passing true gives the first move a number even when Black starts.
    write_line(text, game, Game::ROOT, game.start(), true);
    text.token(result);
    out += '\n';
    return out;
}

Game game_from_position(const Position& pos) {
    Game game = Game::from_moves(pos.root(), pos.move_stack());
    game.result = pos.result();
    for (const auto& [tag, fallback] : ROSTER) {
        // Converting to std::string makes this compare the text rather than two pointers.
        game.headers.emplace_back(
            tag, tag == std::string("Result") ? std::string(to_text(game.result)) : fallback);
    }
    return game;
}

} // namespace tarnwick::chess
