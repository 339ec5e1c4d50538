#include "chess/pgn_writer.h"

#include "chess/san.h"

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

} // namespace

std::string write_pgn(const PgnGame& game) {
    std::string out;
    const std::string result(to_text(game.result));
    for (const auto& [tag, fallback] : ROSTER) {
        const std::string name = tag;
        write_tag(out, name, name == "Result" ? result : game.header(name).value_or(fallback));
    }
    const std::string start_fen = game.start.fen();
    const bool custom_start = start_fen != STARTING_FEN;
    for (const auto& [name, value] : game.headers) {
        if (!is_roster(name) && name != "SetUp" && name != "FEN") {
            write_tag(out, name, value);
        }
    }
    if (custom_start) {
        write_tag(out, "SetUp", "1");
        write_tag(out, "FEN", start_fen);
    }
    out += '\n';

    std::size_t column = 0;
    const auto emit = [&](const std::string& token) {
        if (column > 0 && column + 1 + token.size() > LINE_WIDTH) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += token;
        column += token.size();
    };
    Position pos = game.start;
    for (std::size_t i = 0; i < game.moves.size(); ++i) {
        if (pos.turn() == WHITE) {
            emit(std::to_string(pos.fullmove_number()) + ".");
        } else if (i == 0) {
            emit(std::to_string(pos.fullmove_number()) + "...");
        }
        emit(to_san(pos, game.moves[i]));
        pos.push(game.moves[i]);
    }
    emit(result);
    out += '\n';
    return out;
}

PgnGame game_from_position(const Position& pos) {
    PgnGame game;
    game.start = pos.root();
    game.moves = pos.move_stack();
    game.result = pos.result();
    for (const auto& [tag, fallback] : ROSTER) {
        game.headers.emplace_back(
            tag, tag == std::string("Result") ? std::string(to_text(game.result)) : fallback);
    }
    return game;
}

} // namespace tarnwick::chess
