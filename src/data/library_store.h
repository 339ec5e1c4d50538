#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tarnwick {

inline constexpr const char* LIBRARY_FILE_NAME = "library.sqlite";
// Raised by every change of the tables; a file of a higher number is left alone.
inline constexpr int LIBRARY_SCHEMA_VERSION = 2;

// Why the library could not do what was asked. `code` is a catalogue key
// ("library_disk_full", "library_damaged", "library_newer", "library_failed"); `detail`
// is SQLite's own text or the path concerned.
struct LibraryError {
    QString code;
    QString detail;
    bool operator==(const LibraryError&) const = default;
};

template <class T> using LibraryResult = std::variant<T, LibraryError>;

// One stored game: its tags, start and main line, and whose side the player had.
struct LibraryGame {
    qint64 id = 0;
    QString hash; // of the start, the moves and the roster tags: one game is stored once
    QList<QPair<QString, QString>> tags; // in file order
    QString white;
    QString black;
    QString result; // "1-0", "0-1", "1/2-1/2", "*"
    QString date;   // the PGN's "2026.03.14", "" when unknown
    QString event;
    QString time_control; // the PGN's TimeControl tag
    QString opening;      // catalogue name of the deepest matching line, "" when none
    QString opening_family;
    QString start_fen;   // "" for the standard start
    QStringList moves;   // main line in UCI
    QString player_side; // "white", "black" or ""
    QString pgn;         // the game as read
    QString added_at;    // local time "yyyy-MM-dd HH:mm:ss"
    // From the current review; absent before the first one.
    std::optional<qint64> review_id;
    std::optional<double> accuracy; // the player's side, or both sides when it is unknown
    QString counts;                 // label counts of that side as JSON ({"Blunder": 1, ...})
};

// One analysed ply of a review. Evaluations are White's; `loss` is the win points the
// mover gave up (0 for book and best moves); `phase` 0 opening, 1 middlegame, 2 endgame.
struct LibraryPly {
    int ply = 0; // from 1
    QString san;
    QString uci;
    QString label; // "" when none
    bool book = false;
    double move_score = 0.0;
    std::optional<int> before_cp;
    std::optional<int> before_mate;
    std::optional<int> after_cp;
    std::optional<int> after_mate;
    QString best_move;    // UCI, "" when none
    QString engine_score; // "" absent, "-35", "Checkmate in 3"
    QString lines;        // the candidate lines as JSON
    int phase = 0;
    double loss = 0.0;
    int side = 0; // 0 White moved, 1 Black
    bool operator==(const LibraryPly&) const = default;
};

// The player's plies of one review in one phase (both sides' when the side is unknown).
struct PhaseFigures {
    int phase = 0;
    int plies = 0;
    double score = 0.0; // sum of move scores
    int inaccuracies = 0;
    int mistakes = 0;
    int misses = 0;
    int blunders = 0;
    bool operator==(const PhaseFigures&) const = default;
};

struct LibraryReview {
    qint64 id = 0;
    qint64 game_id = 0;
    std::optional<int> depth; // absent for a figure kept from the profile's history
    QString engine;
    QString reviewed_at;            // "yyyy-MM-dd HH:mm:ss"
    std::optional<double> accuracy; // both sides
    std::optional<double> white_accuracy;
    std::optional<double> black_accuracy;
    QString counts;          // {"white": {...}, "black": {...}}
    QList<LibraryPly> plies; // only the current review keeps its plies
    QList<PhaseFigures> phases;
};

// What the review queue holds for one game.
struct QueueEntry {
    qint64 game_id = 0;
    int depth = 0;
    QString state; // "pending", "done", "failed"
    QString error;
};

struct QueueCounts {
    int pending = 0;
    int done = 0;
    int failed = 0;
    int total() const { return pending + done + failed; }
};

// The game library: a SQLite file in the data directory holding games, their reviews with
// per-ply records, the review queue and the position cache. Every write is one
// transaction, so a full disk or a killed process leaves the file as it was before it. A
// store is used on the thread that opened it; each thread opens its own (the file is in
// WAL mode, so readers never wait for the writer).
class LibraryStore {
public:
    // Opens (creating or upgrading) the library at `path`, by default library.sqlite in
    // the data directory. A file that is not a readable database is moved aside as
    // "<name>.corrupt-<time>" and a new one made; `notice` then says so (code
    // "library_damaged", detail the kept file's path).
    static LibraryResult<std::unique_ptr<LibraryStore>>
    open(const QString& path = {}, std::optional<LibraryError>* notice = nullptr);
    static QString default_path();

    ~LibraryStore();
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    const QString& path() const { return path_; }
    // For read-only queries of the list and the dashboard on this thread.
    QSqlDatabase database() const;

    // Games. `add_games` stores those not yet stored (by hash) in one transaction and
    // answers, per game, its id and whether it was new.
    struct Added {
        qint64 id = 0;
        bool is_new = false;
    };
    LibraryResult<QList<Added>> add_games(const QList<LibraryGame>& games);
    std::optional<LibraryGame> game(qint64 id) const;
    std::optional<qint64> game_by_hash(const QString& hash) const;
    int game_count() const;
    // Ids in the order they were stored.
    QList<qint64> game_ids() const;
    std::optional<LibraryError> remove_games(const QList<qint64>& ids);
    std::optional<LibraryError> set_player_side(qint64 id, const QString& side);

    // Reviews. A new review becomes the game's current one (and keeps the plies) unless the
    // current one is deeper; the figures of every review stay in the history.
    LibraryResult<qint64> add_review(const LibraryReview& review, const QString& list_counts,
                                     std::optional<double> list_accuracy);
    std::optional<LibraryReview> current_review(qint64 game_id) const;
    QList<LibraryReview> review_history(qint64 game_id) const; // oldest first, no plies

    // The review queue, in the order games were queued.
    std::optional<LibraryError> enqueue(const QList<qint64>& game_ids, int depth);
    // The first pending entry, passing over the game `skip` (0: none).
    std::optional<QueueEntry> next_pending(qint64 skip = 0) const;
    // The first `count` pending entries, in queue order.
    QList<QueueEntry> pending_entries(int count) const;
    std::optional<LibraryError> finish_queued(qint64 game_id, const QString& error = {});
    std::optional<LibraryError> clear_queue(); // drops pending and finished entries alike
    QueueCounts queue_counts() const;

    // Position searches by key (engine, depth and position), kept across games and runs.
    std::optional<QByteArray> cached_search(const QString& key) const;
    std::optional<LibraryError> cache_searches(const QList<QPair<QString, QByteArray>>& searches);
    int cache_size() const;

    // Small values: the schema's, the profile migration's, the queue's pause.
    std::optional<QString> meta(const QString& key) const;
    std::optional<LibraryError> set_meta(const QString& key, const QString& value);

    // Runs `body` in one write transaction; rolled back when it answers an error.
    std::optional<LibraryError> write(const std::function<std::optional<LibraryError>()>& body);

private:
    LibraryStore(QString path, QString connection);
    std::optional<LibraryError> migrate();

    QString path_;
    QString connection_;
};

// An error from SQLite as the player reads it: a full disk gets its own code.
LibraryError library_error(const class QSqlError& error);

} // namespace tarnwick
