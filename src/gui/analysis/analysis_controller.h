#pragma once

#include "app/analysis_limits.h"
#include "chess/game.h"
#include "core/analysis/pgn_index.h"
#include "core/engine/analysis_result.h"
#include "core/engine/evaluation.h"
#include "core/review/annotated_result.h"
#include "core/review/move_classification.h"
#include "core/worker_holder.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarnwick::gui {

class Preferences;

// Where a game came into the Analysis module. Every way in passes the same load().
enum class LoadSource { typed, paste, file, drop, play, picture, editor, library };

// A game or position as it arrives, read once where it enters; everything after passes
// this value, never the text again.
struct GameInput {
    chess::Game game;
    QString text;                 // the game as PGN text, for the editor and the coach
    std::optional<QString> error; // translated; the input is refused

    // PGN text or a FEN. With `more` set, also tells whether another game follows the
    // first (a paste of several games goes to the picker).
    static GameInput from_text(const QString& text, const QString& language,
                               LoadSource source = LoadSource::typed, bool* more = nullptr);
    // One game of an indexed file or paste.
    static GameInput from_entry(const analysis::PgnIndexEntry& entry, const QString& language);
    // A position without moves (a read picture, the board editor's Apply).
    // A read picture may hold an impossible position (two white kings): it is shown as
    // read, for the player to correct, when `any_position` is set.
    static GameInput from_fen(const QString& fen, const QString& language,
                              bool any_position = false);
};

// The review of the main line as the views show it.
struct ReviewView {
    QList<review::AnnotatedResult> annotated; // one per reviewed ply of the main line
    std::optional<double> accuracy;           // absent for a review stopped early
    bool partial = false;                     // stopped before the last move
};

// What the coach is told about a reviewed game.
struct ReviewedGame {
    chess::Game game; // the main line reviewed, with its tags
    QString pgn;      // that game as PGN text
    QString compact_analysis;
    std::optional<chess::Color> player_side;
    QList<review::AnnotatedResult> annotated;
    double accuracy = 0.0;
    int depth = 0; // the engine depth it was reviewed at
};

// The Analysis module without widgets: it owns the game (its move tree), the node the board
// shows, the review run and the live evaluation (each on a WorkerHolder), and speaks in
// signals with plain values, so a test drives a whole review without a screen.
//
// The board shows the line through the current node: the moves to it and on along the
// first moves after it. A move played off that line starts a side line (or follows one
// that exists); the main line, its tags and its review stay as they were.
class AnalysisController : public QObject {
    Q_OBJECT
public:
    explicit AnalysisController(Preferences& preferences, QObject* parent = nullptr);
    ~AnalysisController() override;

    // For tests and tools: the engine and opening book the workers use.
    void set_engine_path(const QString& path) { engine_path_ = path; }
    void set_book_path(const QString& path) { book_path_ = path; }
    // A review depth outside the menu's choices (tests use shallow ones); absent: the player's.
    void set_analysis_depth(std::optional<int> depth) { depth_override_ = depth; }

    // The one way a game enters: refused with a visible message (status_changed) when the
    // input is bad or a review runs; otherwise the previous review goes and the game is
    // shown at its start. Answers whether it was taken.
    bool load(const GameInput& input, LoadSource source, int ply = 0);
    // A game with its stored review (the library's): shown with its labels and summary, no
    // engine work, at `ply`. Refused like load().
    bool open_reviewed(const GameInput& input, const QList<review::AnnotatedResult>& records,
                       std::optional<double> accuracy, int ply = 0);
    // Clear: no game, no review.
    void clear();

    // A PGN file, read, decoded and indexed on a worker: a one-game file loads, a file of
    // several games opens the picker (game_choice_started), which fills as the index grows;
    // a refusal goes to the status line and keeps the current game. Answers whether the
    // reading began; file_finished tells how it ended.
    bool open_file(const QString& path, LoadSource source = LoadSource::file);
    // Pasted text: a FEN or one game loads at once, several games go to the picker.
    bool paste_text(const QString& text);
    // The picker's answer: the `number`-th game of the file (1 for the first).
    bool choose_game(int number);
    void cancel_game_choice();
    bool reading_file() const { return files_.current() != nullptr; }
    bool choosing_game() const { return choosing_; }
    // The review. `text` is what the editor holds: the loaded game itself, or a new text
    // that is loaded first.
    void start_review(const QString& text);
    void stop_review();
    // Until its last report has been handled, not only while its thread runs.
    bool review_running() const { return reviews_.current() != nullptr; }

    // Navigation and moves on the shown line.
    void go_to(int index);
    void step(int delta);
    void go_to_end();
    // A move the player made at the shown position (already legal, promotion chosen).
    // Refused while a review runs. Answers whether it was played.
    bool play_move(chess::Move move);
    // An engine line (UCI, from the shown position) kept as a side line, or followed where the
    // game has it; the board shows the position after its first move. Refused while a review
    // runs or when the line's first move does not play. Answers whether it was played.
    bool play_line(const QStringList& uci);
    // Back to the main line at the side line's branching point.
    void show_main_line();
    // The board's take-back: one step back; the move stays in the game.
    void take_back();
    // Shows the node (a click in the move list).
    void show_node(chess::NodeId node);
    // The move list's context menu. Promoting changes what was reviewed, so the review
    // goes; deleting a side line leaves the main line and its review alone.
    bool promote_line(chess::NodeId node);
    bool delete_side_line(chess::NodeId node);

    // Live evaluation of the shown position.
    void request_live_eval();
    void retry_live_eval(); // after the hint switch: clears a failure first
    void stop_live_eval();
    bool live_running() const { return live_.running(); }
    bool live_failed() const { return live_failed_; }
    // How many engine lines the live evaluation reports (1 to LIVE_LINES_MAX).
    static constexpr int LIVE_LINES_MAX = 5;
    void set_live_lines(int lines);
    int live_lines() const { return live_lines_; }
    qint64 live_token() const { return live_token_; }

    // The reviewed main line as annotated PGN (labels as NAGs, evaluations, the best lines,
    // the player's side lines, each side's accuracy); empty without a review.
    QString annotated_pgn() const;
    // Writes that text to `path` off the GUI thread; the outcome comes as status_changed.
    // Refused (false) without a review or while a save runs.
    bool save_annotated(const QString& path);

    // For closing: every holder this controller owns.
    QList<WorkerHolder*> holders() { return {&reviews_, &live_, &files_, &saves_}; }
    // Nothing starts any more and nothing reports.
    void shut_down();

    // State.
    bool has_game() const { return has_game_; }
    const chess::Game& game() const { return game_; }
    chess::NodeId node() const { return node_; }
    const QString& game_text() const { return game_text_; }
    std::optional<chess::Color> player_side() const { return player_side_; }
    const ReviewView& review() const { return review_; }
    std::vector<chess::Move> shown_line() const;
    int index() const { return game_.ply(node_); }
    bool on_side_line() const { return !game_.on_main_line(node_); }
    QString shown_fen() const;
    // Where the shown side line leaves the main line (a ply), when one is shown.
    std::optional<int> side_line_from() const;
    // Names a game by its start, tags and main line (the profile's key for it).
    static QString game_key(const chess::Game& game);

signals:
    // Another game (or none) is in the module, or its tree changed; the editor shows `pgn`.
    void game_changed(const QString& pgn);
    // The board shows `moves` from `start_fen` (empty: the standard start) at `index`.
    void line_shown(const QString& start_fen, const std::vector<chess::Move>& moves, int index);
    // The shown ply moved along the same line; `step` animates a single step.
    void index_changed(int index, bool animate);
    void status_changed(const QString& text);
    void review_running_changed(bool running);
    void review_progress(int percent);
    void review_changed(const tarnwick::gui::ReviewView& review);
    // A finished review (not a stopped one): the coach starts a conversation about it.
    void game_reviewed(const tarnwick::gui::ReviewedGame& game);
    void live_evaluated(const QString& fen, const QList<tarnwick::engine::LiveLine>& lines,
                        std::optional<int> depth);
    void live_cleared();
    // A file or paste of several games: the picker opens and lists games_listed as they come.
    void game_choice_started();
    void games_listed(const QList<tarnwick::analysis::PgnIndexEntry>& games);
    void listing_progress(int percent);
    void listing_finished(int games);
    // The picker goes (a game was chosen, the choice was cancelled, another file came).
    void game_choice_ended();
    // A file's (or a paste's) road ended: a game was taken, or not.
    void file_finished(bool taken);
    // The Position tab and the Analysis module should be in front.
    void position_tab_requested();
    void module_requested();

private:
    void take_game(const GameInput& input);
    void clear_review();
    void show_line();
    void tree_changed();
    // The nodes of the shown line, from the first move on.
    std::vector<chess::NodeId> line_nodes() const;
    void on_move_done(int index, int total);
    void show_review_status(int percent);
    void on_review_done(const QList<engine::AnalysisResult>& records, double accuracy);
    void on_review_finished();
    void ensure_live_worker();
    void on_live_eval(const engine::LiveEvaluation& result);
    void on_live_failed();
    void start_listing(Worker* worker, LoadSource source);
    void on_games_found(const QList<analysis::PgnIndexEntry>& games);
    void on_listing_done(int games);
    void end_listing(bool taken);

    Preferences& preferences_;
    std::optional<QString> engine_path_;
    std::optional<QString> book_path_;
    std::optional<int> depth_override_;

    bool has_game_ = false;
    chess::Game game_;
    chess::NodeId node_ = chess::Game::ROOT;
    QString game_text_;
    std::optional<chess::Color> player_side_;
    ReviewView review_;

    WorkerHolder reviews_{this};
    bool stop_asked_ = false;
    bool follow_review_ = true;       // the board follows the analysed move until the player steps
    std::optional<int> seconds_left_; // the run's estimate, once a search has been timed
    WorkerHolder live_{this};
    WorkerHolder saves_{this};
    qint64 live_token_ = 0;
    QString live_fen_;
    bool live_failed_ = false;
    int live_lines_ = EVAL_MULTIPV;
    bool shut_down_ = false;

    WorkerHolder files_{this};
    LoadSource file_source_ = LoadSource::file;
    QList<analysis::PgnIndexEntry> entries_; // of the file being read or chosen from
    bool choosing_ = false;
    bool listing_ = false; // from the start of a reading to its game's load or refusal
};

} // namespace tarnwick::gui
