#include "chess/pgn_reader.h"

#include "chess/san.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tarnwick::chess {

// Buffered byte source that counts lines and knows whether only blanks precede the
// current byte on its line (for "%" escape lines).
struct PgnReader::Source {
    std::istream* in = nullptr;
    std::string buf;
    std::size_t pos = 0;
    std::size_t base = 0; // input offset of buf[0]
    bool exhausted = false;
    int line = 1;
    bool line_start = true;

    // A tag that turned out to begin the next game, and where it began.
    std::optional<std::pair<std::string, std::string>> next_tag;
    std::size_t next_tag_start = 0;

    std::size_t offset() const { return base + pos; }

    // Appends the next chunk, keeping the unread bytes.
    bool fill() {
        if (!in || exhausted) {
            return false;
        }
        base += pos;
        buf.erase(0, pos);
        pos = 0;
        const std::size_t kept = buf.size();
        buf.resize(kept + (1 << 16));
        in->read(buf.data() + kept, std::streamsize(buf.size() - kept));
        buf.resize(kept + std::size_t(in->gcount()));
        if (buf.size() == kept) {
            exhausted = true;
            return false;
        }
        return true;
    }
    // The byte `ahead` places past the current one, or -1 at the end.
    int peek(std::size_t ahead = 0) {
        while (pos + ahead >= buf.size()) {
            if (!fill()) {
                return -1;
            }
        }
        return static_cast<unsigned char>(buf[pos + ahead]);
    }
    int get() {
        const int c = peek();
        if (c < 0) {
            return c;
        }
        ++pos;
        if (c == '\n') {
            ++line;
            line_start = true;
        } else if (c != ' ' && c != '\t' && c != '\r') {
            line_start = false;
        }
        return c;
    }
    void skip_line() {
        for (int c = get(); c >= 0 && c != '\n'; c = get()) {
        }
    }
};

namespace {

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_bom_byte(int c) {
    return c == 0xEF || c == 0xBB || c == 0xBF;
}

// The four PGN results, and "½-½" for a draw.
std::optional<GameResult> read_result(std::string_view token) {
    return token == "\xC2\xBD-\xC2\xBD" ? GameResult::draw : result_from_text(token);
}

void fail(Game& game, int line, const std::string& message) {
    if (game.error.empty()) {
        game.error = "line " + std::to_string(line) + ": " + message;
        game.error_line = line;
    }
}

void fail_move(Game& game, PgnMoveError problem) {
    if (game.error.empty()) {
        game.error = problem.message();
        game.error_line = problem.line;
        game.bad_move = std::move(problem);
    }
}

bool is_null_move(std::string_view token) {
    return token == "--" || token == "Z0" || token == "0000";
}

// Evaluation signs that some programs write between the moves ("+-", "=", "+/=").
bool is_evaluation_sign(std::string_view token) {
    return !token.empty() && token != "--" &&
           token.find_first_not_of("+-=/") == std::string_view::npos;
}

PgnMoveError::Kind kind_of(const Error& error) {
    const std::string& m = error.message;
    if (m.starts_with("illegal")) {
        return PgnMoveError::ILLEGAL;
    }
    if (m.starts_with("ambiguous")) {
        return PgnMoveError::AMBIGUOUS;
    }
    return PgnMoveError::UNREADABLE;
}

// The move-quality and position signs written after a move or on their own, as NAGs.
std::optional<int> sign_nag(std::string_view sign) {
    static constexpr std::pair<std::string_view, int> SIGNS[] = {
        {"!", 1},    {"?", 2},    {"!!", 3},   {"??", 4},   {"!?", 5},  {"?!", 6},  {"=", 10},
        {"+/=", 14}, {"=/+", 15}, {"+/-", 16}, {"-/+", 17}, {"+-", 18}, {"-+", 19},
    };
    for (const auto& [text, nag] : SIGNS) {
        if (sign == text) {
            return nag;
        }
    }
    return std::nullopt;
}

// One line of words: exports wrap long comments anywhere, so line breaks carry no meaning.
std::string tidy_comment(std::string_view text) {
    std::string out;
    bool gap = false;
    for (const char c : text) {
        if (is_space(static_cast<unsigned char>(c))) {
            gap = !out.empty();
        } else {
            if (gap) {
                out += ' ';
                gap = false;
            }
            out += c;
        }
    }
    return out;
}

// Deep nesting is skipped rather than followed, so that "((((..." costs no more than text.
constexpr int MAX_VARIATION_DEPTH = 64;

} // namespace

// The tags read so far on a game that starts from `start` (the tags come before any move).
Game PgnReader::rebased(Game game, Position start) {
    Game moved(std::move(start));
    moved.headers = std::move(game.headers);
    moved.error = std::move(game.error);
    moved.error_line = game.error_line;
    moved.bad_move = std::move(game.bad_move);
    return moved;
}

PgnReader::PgnReader(std::istream& in) : source_(std::make_unique<Source>()) {
    source_->in = &in;
}

PgnReader::PgnReader(std::string_view text) : source_(std::make_unique<Source>()) {
    source_->buf.assign(text.begin(), text.end());
}

PgnReader::~PgnReader() = default;

std::optional<Game> PgnReader::next() {
    Source& src = *source_;
    Game game;

    // Blanks, stray byte-order marks and escape lines before the game.
    int newlines = 0;
    const auto skip_blanks = [&] {
        newlines = 0;
        for (;;) {
            const int c = src.peek();
            if (c == '%' && src.line_start) {
                src.skip_line();
                ++newlines;
            } else if (is_space(c) || is_bom_byte(c)) {
                newlines += c == '\n';
                src.get();
            } else {
                return c;
            }
        }
    };
    if (src.next_tag) {
        span_.first = src.next_tag_start;
        game.headers.push_back(std::move(*src.next_tag));
        src.next_tag.reset();
    } else if (skip_blanks() < 0) {
        return std::nullopt;
    } else {
        span_.first = src.offset();
    }

    // Tag pairs, also across blank lines (some exports leave one inside the tags). After a
    // blank line, a tag this game already has begins the next game, which had only tags.
    while (skip_blanks() == '[') {
        const bool after_blank_line = newlines >= 2;
        const int line = src.line;
        const std::size_t tag_start = src.offset();
        src.get();
        while (src.peek() == ' ' || src.peek() == '\t') {
            src.get();
        }
        std::string name;
        for (int c = src.peek(); c >= 0 && !is_space(c) && c != '"' && c != ']'; c = src.peek()) {
            name += char(src.get());
        }
        while (src.peek() == ' ' || src.peek() == '\t') {
            src.get();
        }
        if (name.empty() || src.peek() != '"') {
            fail(game, line, "malformed tag");
            src.skip_line();
            continue;
        }
        src.get();
        // Only a quote followed by "]" ends the value, so that unescaped inner quotes, as in
        // [White ""Socrates Expert""], stay part of it.
        const auto closes_value = [&] {
            std::size_t ahead = 1;
            while (src.peek(ahead) == ' ' || src.peek(ahead) == '\t') {
                ++ahead;
            }
            return src.peek(ahead) == ']';
        };
        std::string value;
        bool closed = false;
        for (int c = src.peek(); c >= 0 && c != '\n'; c = src.peek()) {
            if (c == '"' && closes_value()) {
                src.get();
                closed = true;
                break;
            }
            src.get();
            if (c == '\\' && (src.peek() == '"' || src.peek() == '\\')) {
                value += char(src.get());
            } else if (c != '\r') {
                value += char(c);
            }
        }
        while (src.peek() == ' ' || src.peek() == '\t') {
            src.get();
        }
        if (!closed || src.peek() != ']') {
            fail(game, line, "malformed tag " + name);
            if (src.peek() != '\n') {
                src.skip_line();
            }
            continue;
        }
        src.get();
        if (after_blank_line && game.header(name)) {
            src.next_tag.emplace(std::move(name), std::move(value));
            src.next_tag_start = tag_start;
            break;
        }
        game.headers.emplace_back(std::move(name), std::move(value));
    }

    bool stopped = false;
    if (const auto variant = game.header("Variant")) {
        std::string v;
        for (const char c : *variant) {
            v += char(std::tolower(static_cast<unsigned char>(c)));
        }
        if (!v.empty() && v != "standard" && v != "chess" && v != "normal" &&
            v != "from position") {
            fail(game, src.line, "unsupported variant: " + *variant);
            stopped = true;
        }
    }
    if (const auto fen = game.header("FEN")) {
        auto start = Position::from_fen(*fen);
        if (start) {
            game = rebased(std::move(game), std::move(*start));
        } else {
            fail(game, src.line, "invalid FEN header: " + start.message());
            stopped = true;
        }
    }
    Position pos = game.start();

    // The line being read: its last node and the position there. Each "(" keeps the line it
    // leaves, then reads an alternative to that line's last move. A side line that breaks
    // (or opens where there is no move to be an alternative to) is skipped to its ")"; the
    // main line stays as it was read.
    struct Frame {
        NodeId at;
        Position pos;
    };
    std::vector<Frame> frames;
    NodeId at = Game::ROOT;
    bool fresh = true;        // no move read yet on this line
    std::string opening_note; // a comment before a side line's first move
    int skipping = 0;         // parentheses open inside a side line being skipped
    bool skip_owns_frame = false;
    const auto depth = [&] { return int(frames.size()) + skipping; };
    const auto note = [&](std::string text) {
        if (text.empty() || skipping > 0 || (stopped && frames.empty())) {
            return;
        }
        std::string& into = fresh && !frames.empty() ? opening_note : game.mut(at).comment;
        into += into.empty() ? text : " " + text;
    };
    const auto annotate = [&](int nag) {
        if (nag >= 0 && !fresh && skipping == 0 && !(stopped && frames.empty())) {
            game.mut(at).nags.push_back(nag);
        }
    };

    bool saw_result = false;
    std::string token;
    // A game whose tags were followed by the next game's has no movetext.
    while (!src.next_tag) {
        const int c = src.peek();
        if (c < 0) {
            break;
        }
        if (is_space(c)) {
            src.get();
        } else if (c == '%' && src.line_start) {
            src.skip_line();
        } else if (c == '{') {
            src.get();
            std::string text;
            for (int d = src.get(); d >= 0 && d != '}'; d = src.get()) {
                text += char(d);
            }
            note(tidy_comment(text));
        } else if (c == ';') {
            src.get();
            std::string text;
            for (int d = src.peek(); d >= 0 && d != '\n'; d = src.peek()) {
                text += char(src.get());
            }
            note(tidy_comment(text));
        } else if (c == '(') {
            src.get();
            if (skipping > 0) {
                ++skipping;
            } else if (fresh || (stopped && frames.empty()) ||
                       int(frames.size()) >= MAX_VARIATION_DEPTH) {
                skipping = 1;
                skip_owns_frame = false;
            } else {
                frames.push_back({at, pos});
                pos.pop();
                at = game.node(at).parent;
                fresh = true;
                opening_note.clear();
            }
        } else if (c == ')') {
            src.get();
            if (skipping > 0) {
                if (--skipping > 0 || !skip_owns_frame) {
                    continue; // still skipping, or the end of a side line that never opened
                }
                skip_owns_frame = false;
            } else if (frames.empty()) {
                continue; // a stray ")"
            }
            at = frames.back().at;
            pos = std::move(frames.back().pos);
            frames.pop_back();
            fresh = false;
        } else if (c == '[') {
            if (depth() == 0) {
                break; // the next game's tags
            }
            src.get();
        } else if (c == '$') {
            src.get();
            int nag = 0;
            bool digits = false;
            while (src.peek() >= '0' && src.peek() <= '9') {
                nag = std::min(nag * 10 + (src.get() - '0'), 999);
                digits = true;
            }
            annotate(digits ? nag : -1);
        } else {
            const int line = src.line;
            token.clear();
            for (int d = src.peek(); d >= 0 && !is_space(d) && d != '{' && d != '}' && d != '(' &&
                                     d != ')' && d != ';' && d != '[' && d != '$';
                 d = src.peek()) {
                token += char(src.get());
            }
            if (token.empty()) {
                src.get(); // a stray "}" or similar
                continue;
            }
            if (skipping > 0) {
                continue;
            }
            if (depth() == 0) {
                if (const auto result = read_result(token)) {
                    game.result = *result;
                    saw_result = true;
                    break;
                }
            } else if (read_result(token)) {
                continue;
            }
            std::string_view t = token;
            if (!t.empty() && t.front() >= '0' && t.front() <= '9') {
                std::size_t i = 0;
                while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
                    ++i;
                }
                if (i < t.size() && t[i] == '.') {
                    t.remove_prefix(i);
                }
            }
            while (!t.empty() && t.front() == '.') {
                t.remove_prefix(1);
            }
            if (t.empty()) {
                continue;
            }
            if (const auto sign = sign_nag(t)) {
                annotate(*sign);
                continue;
            }
            if (t.find_first_not_of("!?") == std::string_view::npos || is_evaluation_sign(t) ||
                (stopped && frames.empty())) {
                continue;
            }
            std::string_view suffix = t;
            while (!t.empty() && (t.back() == '!' || t.back() == '?')) {
                t.remove_suffix(1);
            }
            suffix.remove_prefix(t.size());
            std::optional<Move> move;
            PgnMoveError problem{PgnMoveError::NULL_MOVE, pos.fullmove_number(), pos.turn(),
                                 std::string(t), line};
            if (!is_null_move(t)) {
                auto parsed = parse_san(pos, t);
                if (parsed) {
                    move = *parsed;
                } else {
                    problem.kind = kind_of(parsed.error());
                }
            }
            if (!move) {
                if (frames.empty()) {
                    problem.token += suffix;
                    fail_move(game, std::move(problem));
                    stopped = true;
                } else {
                    skipping = 1;
                    skip_owns_frame = true;
                }
                continue;
            }
            pos.push(*move);
            at = game.append(at, *move);
            if (fresh && !opening_note.empty()) {
                game.mut(at).comment_before = std::move(opening_note);
                opening_note.clear();
            }
            fresh = false;
            if (const auto nag = sign_nag(suffix)) {
                annotate(*nag);
            }
        }
    }
    if (!saw_result) {
        game.result =
            read_result(game.header("Result").value_or("*")).value_or(GameResult::unfinished);
    }
    span_.second = src.next_tag ? src.next_tag_start : src.offset();
    return game;
}

std::optional<Game> read_game(std::string_view text) {
    PgnReader reader(text);
    return reader.next();
}

std::vector<Game> read_games(std::string_view text) {
    PgnReader reader(text);
    std::vector<Game> games;
    while (auto game = reader.next()) {
        games.push_back(std::move(*game));
    }
    return games;
}

} // namespace tarnwick::chess
