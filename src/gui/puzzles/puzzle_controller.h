#pragma once

#include "chess/types.h"
#include "core/puzzles/answer_check_worker.h"
#include "core/puzzles/game_positions.h"
#include "core/puzzles/puzzle_session.h"
#include "core/puzzles/training.h"
#include "core/worker_holder.h"
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "data/puzzles_record.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::gui {

inline constexpr int PUZZLE_REPLY_DELAY_MS = 220;
inline constexpr int PUZZLE_SHUTDOWN_WAIT_MS = 5000;
// How long the reply that refutes a wrong move stays on the board before the retry.
inline constexpr int PUZZLE_REFUTATION_MS = 1500;

// Where a position of the player's own games came from, told once it is solved or missed.
struct PuzzleStory {
    QStringList lines;
    bool can_open = false; // the game is kept and can be opened at the move
};

// One entry of the collection list: its id and the text "name (count)".
struct CollectionRow {
    QString id;
    QString text;
};

// What the page's buttons and jump box show; rebuilt from the state on every change.
struct PuzzleControls {
    bool collection_selected = false; // navigation, jump box and solving row visible
    bool hint = false;
    bool retry = false;
    bool favorite = false;
    bool remove = false;
    bool previous = false;
    bool next = false;
    bool is_favorite = false; // the shown puzzle is among the favourites
    bool jump = false;
    QString jump_text;  // the shown puzzle's number, or empty
    QString jump_total; // "/size", or empty
    bool import = true;
    bool import_running = false; // the progress bar and its Cancel show
    int import_permille = 0;     // how much of the source has been read
    bool due_training = false;   // serving due positions: Next goes to the next due one
    int due = 0;
    bool include_favorites = false;
};

// The state of the Puzzles module: the collections, the selected one, the shown puzzle and
// its session, favourites and the running import. Speaks in plain values so that it can
// be driven without a screen; the page only shows what it says and reports the player.
class PuzzleController : public QObject {
    Q_OBJECT
public:
    explicit PuzzleController(QObject* parent = nullptr);
    ~PuzzleController() override;

    void set_language(const QString& language);
    QString language() const { return language_; }

    // Rebuilds the list from the store, dropping the selection; selects `select_id` after.
    void refresh_collections(const QString& select_id = {});
    // Loads the collection with this id; an empty or unknown id forgets the selection.
    void select_collection(const QString& id);

    // The player's move, with the promotion piece already chosen. Ignored unless the
    // solver is to move and the move is legal.
    void play_move(chess::Move move);
    // Whether a move from `from` to `to` needs a promotion piece in the shown position.
    bool needs_promotion(int from, int to) const;
    bool accepts_moves() const;

    void hint();
    void retry();
    void previous();
    void next();
    void jump(const QString& text);
    void toggle_favorite();

    // False when an import is already running.
    bool start_import(const QString& path);
    bool import_running() const;
    // Stops the running import; nothing of it is kept.
    void cancel_import();
    // Deletes (or, for the built-in sample, hides) the collection with this id, then
    // refreshes the list. The id is the caller's, taken before any question was asked.
    void delete_collection(const QString& id);
    // Stops a running import and the answer checks, waiting for them; the page is going away.
    void shutdown();
    // Every holder this controller owns, for a close that waits for all of them at once.
    QList<WorkerHolder*> holders() { return {&imports_, &checks_}; }

    // A move other than the solution's is put to a quick engine check and accepted when it
    // is as good; off, such a move is simply wrong.
    void set_answer_checks(bool enabled);
    void set_engine_path(const QString& path) { engine_path_ = path; }
    bool checking() const { return checking_; }
    // The time the schedule is kept by; the system clock unless a test sets one.
    void set_clock(std::function<QDateTime()> clock);

    // Serves the due positions one after another (Next goes to the next) until none is left.
    void start_due_training();
    bool due_training() const { return due_training_; }
    void set_due_includes_favorites(bool include);
    int due_count() const { return due_count_; }
    // Reads the schedule again (a review added positions, the day changed).
    void refresh_due();
    puzzles::Retention retention() const { return retention_; }

    // A review has finished: its positions join "From my games".
    void add_reviewed_game(const puzzles::ReviewedGame& game);
    // The game is gone: its positions go too, unless trained.
    void remove_game(const QString& game_id);

    // Absent until the shown position from the player's games is solved or missed.
    std::optional<PuzzleStory> story() const;
    void open_story_game();

    QList<CollectionRow> rows() const;
    QString row_text(const QString& id) const;
    QString display_name(const QString& id) const;
    QString selected_id() const;
    QStringList info_lines() const;
    QString status_text() const;
    PuzzleControls controls() const;

    qint64 index() const { return index_; }
    qint64 size() const;
    const std::optional<PuzzleRecord>& puzzle() const { return puzzle_; }
    const std::optional<puzzles::PuzzleSession>& session() const { return session_; }
    // Changes whenever a session starts or is dropped, so that a caller that waited (the
    // promotion pop-up) can tell whether the puzzle it asked about is still the one shown.
    quint64 session_serial() const { return session_serial_; }
    QSet<qint64> solved() const { return solved_; }

signals:
    void collections_reset();             // rows() changed; nothing selected
    void collection_selected(QString id); // the list should show this row selected
    void row_changed(QString id);         // this row's text changed
    void view_changed();                  // status, information lines or controls changed
    void board_cleared();
    void puzzle_shown(QString fen, tarnwick::chess::Color solver,
                      std::vector<tarnwick::chess::Move> moves);
    void moves_played(std::vector<tarnwick::chess::Move> moves); // animate the last one
    void hint_shown(QString uci);
    // A wrong move and the reply that refutes it, shown for a moment before the retry.
    void refutation_shown(std::vector<tarnwick::chess::Move> moves);
    void due_count_changed(int count);
    // Open this game in the Analysis module at this ply (the board's index after the move).
    void open_game_requested(QString pgn, int ply);

private:
    PuzzleCollection* current() const;
    void forget_selection();
    void load_collection(int row);
    void load_puzzle(qint64 index);
    void drop_puzzle();
    void play_reply(quint64 serial);
    void mark_shown_solved();
    void add_missed_to_favorites();
    void refresh_favorites_row();
    void set_status(const QString& key, const QVariantMap& values = {});
    void on_import_done(const CollectionDescriptor& descriptor, const ImportSummary& summary);
    void show_store_error(const PuzzleStoreError& error);
    bool solvable(qint64 index);
    std::optional<qint64> next_solvable(qint64 from, int step);
    void on_import_failed(const Failure& failure);
    void on_import_finished();
    qint64 solved_below_size() const;
    void after_verdict(puzzles::Verdict verdict, const QString& correct_key);
    void on_wrong(std::optional<chess::Move> move, const QStringList& refutation);
    void start_check(chess::Move move);
    void on_checked(const puzzles::AnswerCheck& check);
    void on_check_failed(const Failure& failure);
    void end_refutation(quint64 serial);
    bool is_scheduled() const;
    void record_attempt(bool first_try);
    void load_item(const QString& collection_id, qint64 index);
    QDateTime now() const;
    std::optional<GamePosition> shown_position() const;

    QString language_;
    std::vector<std::unique_ptr<PuzzleCollection>> collections_;
    int current_ = -1;
    QSet<qint64> solved_;
    qint64 index_ = 0;
    std::optional<PuzzleRecord> puzzle_;
    std::optional<puzzles::PuzzleSession> session_;
    quint64 session_serial_ = 0;
    QSet<QString> favorite_keys_;
    WorkerHolder imports_{this};
    QString status_key_;
    QVariantMap status_values_;
    std::optional<ImportSummary> status_summary_; // shown instead of the key when set
    int import_permille_ = 0;

    bool answer_checks_ = false;
    QString engine_path_;
    WorkerHolder checks_{this};
    qint64 check_token_ = 0;
    bool checking_ = false;
    chess::Move checking_move_{};
    bool refuting_ = false;
    bool missed_ = false; // this attempt had a wrong move
    bool hinted_ = false;
    bool recorded_ = false; // this attempt's result is in the schedule
    std::function<QDateTime()> clock_;
    bool due_training_ = false;
    bool due_favorites_ = false;
    QSet<QString> due_passed_; // keys skipped with Next in this round
    int due_count_ = 0;
    puzzles::Retention retention_;
    QList<GamePosition> mine_; // the player's own positions, as last read
};

} // namespace tarnwick::gui
