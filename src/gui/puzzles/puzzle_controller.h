#pragma once

#include "chess/types.h"
#include "core/puzzles/puzzle_session.h"
#include "core/worker_holder.h"
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "data/puzzles_record.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::gui {

inline constexpr int PUZZLE_REPLY_DELAY_MS = 220;
inline constexpr int PUZZLE_SHUTDOWN_WAIT_MS = 5000;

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
    // Stops a running import and waits for it; the page is going away.
    void shutdown();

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
};

} // namespace tarnwick::gui
