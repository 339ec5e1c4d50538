#pragma once

#include <QIODevice>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A puzzle read from a source file, viewing the reader's own buffers: valid only during
// the call that receives it.
struct RawPuzzle {
    std::string_view id;
    std::string_view fen;
    std::vector<std::string_view> moves;
    std::optional<std::int64_t> rating;
    std::vector<std::string_view> themes;
    bool opponent_first = true;
    bool playable = true; // false: the line does not play from the FEN
};

// Appends the compact JSON line of a puzzle record (no line feed), byte for byte the form
// that PuzzleRecord::to_json_line gives, without building a JSON value. Text must be UTF-8.
void append_puzzle_json(std::string& out, const RawPuzzle& puzzle);

// Longest field and widest header the reader accepts; real rows are a few hundred bytes.
inline constexpr std::size_t MAX_CSV_FIELD_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_CSV_COLUMNS = 1024;

// Streaming reader of the Lichess puzzle CSV layout: a header row naming the columns (any
// order, any others ignored), quoted fields, any line ends, an optional byte-order mark.
// Bytes are fed in chunks of any size; complete usable rows go to the sink as they end.
// Every row sits on one line, so a quote that is never closed ends at its line end rather
// than swallowing the rest of the file. A broken row (an open quote, an over-long field, too
// many fields, no FEN or no moves, as in a row cut short) is skipped and counted; only a broken
// header stops the reading. Memory stays bounded by the field cap.
class LichessCsvReader {
public:
    using Sink = std::function<void(const RawPuzzle&)>;
    explicit LichessCsvReader(Sink sink);

    // Both do nothing once the reader has failed.
    void feed(std::string_view bytes);
    void finish();

    // Why reading stopped, naming the line; empty while the input is sound.
    const std::string& error() const { return error_; }
    // Rows left out, and the line of the first (0 when none).
    std::int64_t skipped_rows() const { return skipped_; }
    std::int64_t first_skipped_line() const { return first_skipped_; }
    // The line of the row being handed to the sink.
    std::int64_t line() const { return line_; }

    // Reads a whole device in large chunks; false with `error` set when reading fails or
    // the input is malformed.
    bool read_all(QIODevice& device, QString* error);

private:
    enum class State { field_start, unquoted, quoted, quote_in_quoted, skip_line };
    static constexpr int kColumns = 5; // PuzzleId, FEN, Moves, Rating, Themes

    void append(const char* from, std::size_t count);
    void end_field();
    void end_row();
    void end_line(char c);
    void emit_row();
    void fail(const char* what);
    void drop_row(const char* what);
    void clear_row();
    void count_skipped();
    std::string* current_target();

    Sink sink_;
    State state_ = State::field_start;
    bool header_done_ = false;
    bool row_touched_ = false;
    std::string bom_probe_;
    bool bom_checked_ = false;
    int field_index_ = 0;
    std::size_t field_bytes_ = 0;
    std::int64_t line_ = 1;
    bool after_cr_ = false;
    std::string error_;
    std::int64_t skipped_ = 0;
    std::int64_t first_skipped_ = 0;
    std::vector<std::string> header_;
    std::vector<int> column_slot_;
    std::string slots_[kColumns];
    std::string ignored_;
    std::string scratch_[kColumns];
    RawPuzzle row_;
};

} // namespace tarnwick
