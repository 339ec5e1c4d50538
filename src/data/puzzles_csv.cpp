/*
 * Reads Lichess puzzle CSV as a stream and writes puzzles as JSON text. Bytes enter a state
 * machine through feed in pieces of any size, fields gather in slots chosen by the header row, and
 * a completed row goes to the sink or is counted as skipped. A malformed data row costs only
 * itself, while a malformed header stops the reading through error_. finish has to follow the last
 * feed, because a final row without a line end is still pending then; read_all takes care of both.
 */
#include "data/puzzles_csv.h"

#include <QString>
#include <array>
#include <charconv>
#include <cstring>

namespace tarnwick {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t READ_CHUNK = 1 << 20;
constexpr int SLOT_ID = 0;
constexpr int SLOT_FEN = 1;
constexpr int SLOT_MOVES = 2;
constexpr int SLOT_RATING = 3;
constexpr int SLOT_THEMES = 4;

// One lookup per byte replaces a comparison with each stop character. The index is cast to
// unsigned char because a plain char may be negative for bytes from 0x80 up.
constexpr std::array<bool, 256> make_table(std::string_view chars) {
    std::array<bool, 256> table{};
    for (char c : chars) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

constexpr auto UNQUOTED_STOP = make_table(",\"\r\n");
constexpr auto QUOTED_STOP = make_table("\"\r\n");
constexpr auto SPACE = make_table(" \t\n\r\v\f");

bool is_space(char c) {
    return SPACE[static_cast<unsigned char>(c)];
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The words are views into text and stay valid only as long as its storage is unchanged. Runs of
// spaces give no empty words.
void split_words(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) {
            ++i;
        }
        if (i > start) {
            out.push_back(text.substr(start, i - start));
        }
    }
}

// Takes the whole text or nothing: "1500" and "+1500" give 1500, while "1500x", an empty text and
// a number beyond 64 bits give no value.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus but no plus, so the plus is removed by hand; without this check
        // "+-5" would pass as -5.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool is_ascii(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Undecodable bytes become U+FFFD, as when the file is opened with replacement.
void repair_utf8(std::string& text) {
    // Pure ASCII is already valid UTF-8, which spares most plain rows the round trip through
    // QString.
    if (!is_ascii(text)) {
        text = QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString();
    }
}

// Plain bytes are copied in runs: run marks the first byte not yet written, and each character
// that needs an escape flushes the run before it. For a"b that writes a, then \", then b. Bytes
// from 0x80 up pass unchanged, so the text should be valid UTF-8 already.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void append_json_strings(std::string& out, const std::vector<std::string_view>& items) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        append_json_string(out, items[i]);
    }
    out.push_back(']');
}

} // namespace

// Line breaks inside the texts are escaped, so the object stays on one line; no line feed is added
// after it. A missing rating is written as null.
void append_puzzle_json(std::string& out, const RawPuzzle& puzzle) {
    out += "{\"id\":";
    append_json_string(out, puzzle.id);
    out += ",\"fen\":";
    append_json_string(out, puzzle.fen);
    out += ",\"moves\":";
    append_json_strings(out, puzzle.moves);
    out += ",\"rating\":";
    if (puzzle.rating) {
        // A 64-bit number takes at most 20 characters with its sign, so to_chars cannot run out of
        // room.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, *puzzle.rating);
        out.append(digits, result.ptr);
    } else {
        out += "null";
    }
    out += ",\"themes\":";
    append_json_strings(out, puzzle.themes);
    out += puzzle.opponent_first ? ",\"opponent_first\":true" : ",\"opponent_first\":false";
    // The playable key is written only when it is false.
    out += puzzle.playable ? "}" : ",\"playable\":false}";
}

LichessCsvReader::LichessCsvReader(Sink sink) : sink_(std::move(sink)) {}

// Tells where the current field's bytes go: to the header names until the header is done,
// afterwards to the slot of that column. Null means that the column is not wanted and its bytes
// are dropped.
std::string* LichessCsvReader::current_target() {
    if (!header_done_) {
        if (header_.size() <= std::size_t(field_index_)) {
            header_.resize(field_index_ + 1);
        }
        return &header_[field_index_];
    }
    if (std::size_t(field_index_) < column_slot_.size() && column_slot_[field_index_] >= 0) {
        return &slots_[column_slot_[field_index_]];
    }
    return nullptr;
}

// State, field and row survive between calls, so a piece may end anywhere, even inside a quoted
// field or between a carriage return and its line feed. After an error further input is ignored.
void LichessCsvReader::feed(std::string_view bytes) {
    if (!error_.empty()) {
        return;
    }
    // Declared out here because bytes may become a view of it for the rest of the call.
    std::string probe;
    if (!bom_checked_) {
        bom_probe_.append(bytes);
        // While the input so far could still be the start of a byte order mark, it is held back.
        // The first byte that differs, or the third that matches, settles it.
        if (bom_probe_.size() < BYTE_ORDER_MARK.size() &&
            BYTE_ORDER_MARK.substr(0, bom_probe_.size()) == bom_probe_) {
            return;
        }
        bom_checked_ = true;
        probe = std::move(bom_probe_);
        bytes = probe;
        if (bytes.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) {
            bytes.remove_prefix(BYTE_ORDER_MARK.size());
        }
    }

    const char* data = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n && error_.empty()) {
        const char c = data[i];
        // Only a line feed straight after a carriage return belongs to the same line end.
        if (c != '\n') {
            after_cr_ = false;
        }
        switch (state_) {
        case State::field_start:
            // A quote opens a quoted field only as the very first character. The row counts as
            // touched at once, so a line holding just "" is not taken for a blank one.
            if (c == '"') {
                row_touched_ = true;
                state_ = State::quoted;
                ++i;
                break;
            }
            state_ = State::unquoted;
            [[fallthrough]];
        case State::unquoted: {
            std::size_t j = i;
            while (j < n && !UNQUOTED_STOP[static_cast<unsigned char>(data[j])]) {
                ++j;
            }
            if (j > i) {
                append(data + i, j - i);
                i = j;
            }
            // append may have failed or dropped the row; the stop character must then be left for
            // the skipping state, which has to see the line end.
            if (i == n || !error_.empty() || state_ == State::skip_line) {
                break;
            }
            const char stop = data[i++];
            if (stop == ',') {
                row_touched_ = true;
                end_field();
            } else if (stop == '\n' || stop == '\r') {
                // The row is finished before the line number advances, so a row skipped in end_row
                // is reported with its own line.
                end_field();
                end_row();
                end_line(stop);
            } else {
                append(&stop, 1); // a quote inside an unquoted field is kept as it is
            }
            break;
        }
        case State::quoted: {
            std::size_t j = i;
            while (j < n && !QUOTED_STOP[static_cast<unsigned char>(data[j])]) {
                ++j;
            }
            if (j > i) {
                append(data + i, j - i);
            }
            i = j;
            if (i == n || !error_.empty() || state_ == State::skip_line) {
                break;
            }
            if (data[i] != '"') {
                // The line end itself is taken by the skipping state.
                drop_row("a quoted field is not closed before the end of the line");
                break;
            }
            state_ = State::quote_in_quoted;
            ++i;
            break;
        }
        case State::quote_in_quoted:
            ++i;
            // The quote just passed was either the closing one or half of a doubled one. "a""b"
            // gives a"b, and in "a"b the field goes on unquoted and gives ab.
            if (c == '"') {
                append(&c, 1);
                state_ = State::quoted;
            } else if (c == ',') {
                end_field();
            } else if (c == '\n' || c == '\r') {
                end_field();
                end_row();
                end_line(c);
            } else {
                append(&c, 1);
                // An oversized field makes append choose skip_line, which must not be overwritten.
                if (state_ != State::skip_line) {
                    state_ = State::unquoted;
                }
            }
            break;
        case State::skip_line: {
            std::size_t j = i;
            while (j < n && data[j] != '\n' && data[j] != '\r') {
                ++j;
            }
            i = j;
            if (i == n) {
                break;
            }
            const char stop = data[i++];
            end_line(stop);
            clear_row();
            break;
        }
        }
    }
}

// The length is counted for unwanted columns too, and across pieces, so a field that never ends is
// caught whether or not its bytes are kept.
void LichessCsvReader::append(const char* from, std::size_t count) {
    row_touched_ = true;
    field_bytes_ += count;
    if (field_bytes_ > MAX_CSV_FIELD_BYTES) {
        drop_row("a field is longer than 65536 bytes");
        return;
    }
    if (std::string* target = current_target()) {
        target->append(from, count);
    }
}

void LichessCsvReader::end_field() {
    ++field_index_;
    field_bytes_ = 0;
    // Set before the column check, because drop_row may replace it with skip_line.
    state_ = State::field_start;
    if (std::size_t(field_index_) > MAX_CSV_COLUMNS) {
        drop_row("a row has more than 1024 columns");
    }
}

// Accepts \n, \r and \r\n. In the pair the carriage return advances line_ and the line feed after
// it does not, even when it arrives in a later piece.
void LichessCsvReader::end_line(char c) {
    if (c == '\n' && after_cr_) {
        after_cr_ = false;
        return;
    }
    ++line_;
    after_cr_ = c == '\r';
}

void LichessCsvReader::fail(const char* what) {
    error_ = "line " + std::to_string(line_) + ": " + what;
}

// The rest of a dropped data row is skipped up to its line end, and the row is counted once, here.
// first_skipped_ uses 0 for "none so far".
void LichessCsvReader::drop_row(const char* what) {
    // Without a header nothing after it can be read.
    if (!header_done_) {
        fail(what);
        return;
    }
    ++skipped_;
    if (first_skipped_ == 0) {
        first_skipped_ = line_;
    }
    state_ = State::skip_line;
}

void LichessCsvReader::clear_row() {
    state_ = State::field_start;
    field_index_ = 0;
    field_bytes_ = 0;
    row_touched_ = false;
    for (std::string& slot : slots_) {
        slot.clear();
    }
}

void LichessCsvReader::end_row() {
    state_ = State::field_start;
    if (!error_.empty()) {
        return;
    }
    // A blank line, and the line feed of a \r\n pair, reach this point untouched and are neither a
    // header nor a skipped row.
    if (row_touched_) {
        if (!header_done_) {
            header_done_ = true;
            static const char* const NAMES[kColumns] = {"PuzzleId", "FEN", "Moves", "Rating",
                                                        "Themes"};
            // Columns start as -1, unwanted, and are matched by their exact names, so the order of
            // columns in the file is free.
            column_slot_.assign(header_.size(), -1);
            for (std::size_t column = 0; column < header_.size(); ++column) {
                repair_utf8(header_[column]);
                for (int slot = 0; slot < kColumns; ++slot) {
                    if (header_[column] == NAMES[slot]) {
                        column_slot_[column] = slot;
                    }
                }
            }
            // A repeated column name: the last one wins, so drop the earlier ones.
            for (int slot = 0; slot < kColumns; ++slot) {
                bool seen = false;
                // Going from the right, the first match is kept: FEN,Moves,FEN maps to 1,2,1 and
                // becomes -1,2,1. Two columns with one slot would have their texts joined.
                for (std::size_t column = column_slot_.size(); column-- > 0;) {
                    if (column_slot_[column] == slot) {
                        if (seen) {
                            column_slot_[column] = -1;
                        }
                        seen = true;
                    }
                }
            }
            header_.clear();
        } else {
            emit_row();
        }
    }
    clear_row();
}

// Unlike drop_row this leaves the state alone, since the row has already been read to its end.
void LichessCsvReader::count_skipped() {
    ++skipped_;
    if (first_skipped_ == 0) {
        first_skipped_ = line_;
    }
}

void LichessCsvReader::emit_row() {
    // Repair may replace a slot's storage, so it has to come before the move and theme views into
    // the slots are taken.
    for (std::string& slot : slots_) {
        repair_utf8(slot);
    }
    row_.fen = trim(slots_[SLOT_FEN]);
    split_words(slots_[SLOT_MOVES], row_.moves);
    // A row needs a FEN and at least one move. An unreadable rating, by contrast, does not cost
    // the row.
    if (row_.fen.empty() || row_.moves.empty()) {
        count_skipped();
        return;
    }
    row_.id = trim(slots_[SLOT_ID]);
    row_.rating = parse_integer(trim(slots_[SLOT_RATING]));
    split_words(slots_[SLOT_THEMES], row_.themes);
    row_.opponent_first = true;
    // The sink has to use or copy the move and theme views during this call, because clear_row
    // empties the slots afterwards.
    sink_(row_);
}

// Input shorter than a byte order mark may still be held back; it is fed now as ordinary data.
void LichessCsvReader::finish() {
    if (!bom_checked_) {
        bom_checked_ = true;
        const std::string rest = std::move(bom_probe_);
        feed(rest);
    }
    if (!error_.empty()) {
        return;
    }
    if (state_ == State::quoted) {
        drop_row("a quoted field is not closed before the end of the file");
        if (!error_.empty()) {
            return;
        }
        clear_row();
    }
    if (state_ == State::skip_line) {
        // The row was counted when it was dropped, so only its remains are cleared.
        clear_row();
        return;
    }
    // A last line such as "a,b," ends in field_start, and only row_touched_ shows that an empty
    // field and the row are still open.
    if (state_ != State::field_start || row_touched_) {
        end_field();
        end_row();
    }
}

// False means a device error or a broken header, with the reason in error if given. Skipped rows
// still give true, and rows passed to the sink before a failure are not taken back.
bool LichessCsvReader::read_all(QIODevice& device, QString* error) {
    std::string buffer(READ_CHUNK, '\0');
    for (;;) {
        const qint64 got = device.read(buffer.data(), qint64(buffer.size()));
        if (got < 0) {
            if (error) {
                *error = device.errorString();
            }
            // Returns without finish, so a row cut off by the read error does not reach the sink.
            return false;
        }
        if (got == 0) {
            break;
        }
        feed(std::string_view(buffer.data(), std::size_t(got)));
        if (!error_.empty()) {
            break;
        }
    }
    finish();
    if (!error_.empty()) {
        if (error) {
            *error = QString::fromStdString(error_);
        }
        return false;
    }
    return true;
}

} // namespace tarnwick
