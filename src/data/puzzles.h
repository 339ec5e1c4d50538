#pragma once

#include "data/atomic_file.h"
#include "data/puzzles_record.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <stdexcept>

namespace tarnwick {

inline constexpr const char* PUZZLES_DIR_NAME = "puzzles";
inline constexpr const char* PUZZLE_INDEX_FILE_NAME = "index.json";
inline constexpr const char* PUZZLE_PROGRESS_FILE_NAME = "progress.json";
inline constexpr const char* PUZZLE_FAVORITES_FILE_NAME = "favorites.jsonl";
inline constexpr const char* BUILTIN_COLLECTION_ID = "builtin-lichess-sample";
inline constexpr const char* BUILTIN_COLLECTION_NAME = "Lichess Sample";
inline constexpr const char* BUILTIN_COLLECTION_SOURCE = "https://database.lichess.org/#puzzles";
inline constexpr const char* BUILTIN_PUZZLES_RELATIVE = "assets/puzzles/lichess_sample.jsonl";
inline constexpr const char* FAVORITES_COLLECTION_ID = "favorites";
inline constexpr const char* PUZZLE_LOCK_FILE_NAME = "index.json.lock";
inline constexpr const char* PUZZLE_IMPORT_LOCK_SUFFIX = ".import.lock"; // after the new id
inline constexpr int PUZZLE_IMPORT_PROGRESS_EVERY = 200;
// How long a change waits for another process's change of the store, and after how long a
// lock whose holder still seems alive counts as abandoned (a holder that died frees it at
// once). Every hold is a few small reads and writes, so both are generous.
inline constexpr int PUZZLE_LOCK_WAIT_MS = 15000;
inline constexpr int PUZZLE_LOCK_STALE_MS = 30000;

// A store file could not be written (full disk, no permission) or the store stayed locked
// by another process. The file is then as it was. Reads never fail: a missing or damaged
// file reads as empty and the next write replaces it.
class PuzzleStoreError : public std::runtime_error {
public:
    explicit PuzzleStoreError(WriteError error);
    WriteError error;
};

// An import that could not be completed. `code` is "unsupported_format", "empty",
// "read_error", "disk_full", "busy" or "write_error"; the page shows the message
// puzzle_import_error_<code>, with `detail` as its {error}.
class PuzzleImportError : public std::runtime_error {
public:
    explicit PuzzleImportError(QString code, QString detail = {});
    QString code;
    QString detail;
};

using PuzzleProgress = QMap<QString, QList<qint64>>;

struct ImportProgress {
    qint64 written = 0;    // puzzles written so far
    qint64 bytes_read = 0; // of the source
    qint64 bytes_total = 0;
};
using ImportProgressCallback = std::function<void(const ImportProgress&)>;

// What an import left out: source lines (CSV rows, PGN games) that could not be read or
// whose FEN does not parse, with the line of the first; and how many puzzles were kept
// but flagged because their line does not play from their FEN.
struct ImportSummary {
    qint64 imported = 0;
    qint64 skipped = 0;
    qint64 first_skipped_line = 0;
    qint64 flagged = 0;
    bool operator==(const ImportSummary&) const = default;
};

// Every function takes the puzzle directory as `base`; empty means the folder "puzzles" in
// the data directory. Readers never create it; writers do.
QString puzzle_dir();
QString builtin_puzzles_file();
// Makes the folder (and the data directory above the default one) the owner's alone.
bool ensure_puzzle_dir(const QString& base = {});

QList<CollectionDescriptor> load_index(const QString& base = {});
void save_index(const QList<CollectionDescriptor>& entries, const QString& base = {});

PuzzleProgress load_progress(const QString& base = {});
void save_progress(const PuzzleProgress& progress, const QString& base = {});
QSet<qint64> solved_indices(const QString& collection_id, const QString& base = {});
void mark_solved(const QString& collection_id, qint64 index, const QString& base = {});
// Adds several at once: what the window solved while the disk refused to take it.
void mark_solved(const QString& collection_id, const QSet<qint64>& indices,
                 const QString& base = {});
bool clear_progress(const QString& collection_id, const QString& base = {});

QList<PuzzleRecord> load_favorites(const QString& base = {});
void save_favorites(const QList<PuzzleRecord>& entries, const QString& base = {});
QSet<QString> favorite_keys(const QString& base = {});
bool is_favorite(const PuzzleRecord& puzzle, const QString& base = {});
bool add_favorite(const PuzzleRecord& puzzle, const std::optional<QString>& source_id = {},
                  const QString& base = {});
bool remove_favorite(const PuzzleRecord& puzzle, const QString& base = {});
bool toggle_favorite(const PuzzleRecord& puzzle, const std::optional<QString>& source_id = {},
                     const QString& base = {});

CollectionDescriptor builtin_collection();
CollectionDescriptor favorites_collection(const QString& base = {});
QList<CollectionDescriptor> list_collections(const QString& base = {});
bool is_builtin_hidden(const QString& base = {});

// Streams a CSV (Lichess layout) or PGN file into a new collection and adds it to the
// index. Throws PuzzleImportError; on failure no collection file is left and the index
// is unchanged. May run on a worker thread, and beside imports of other processes.
CollectionDescriptor import_collection(const QString& path, const QString& name = {},
                                       const ImportProgressCallback& progress = {},
                                       const QString& base = {}, ImportSummary* summary = nullptr);
bool delete_collection(const QString& collection_id, const QString& base = {});
// "N puzzles imported, M lines skipped (first at line L)." or "Imported N puzzles.", with
// the flagged puzzles named after it.
QString import_summary_text(const ImportSummary& summary, const QString& language);

// A file of the puzzle directory, and its checked atomic rewrite (the directory is made
// first; PuzzleStoreError on failure, the old file kept).
QString puzzle_file(const QString& base, const char* name);
void write_puzzle_file(const QString& base, const char* name, const std::string& content);

// Clears what an import or a write cut short by a crash left behind: temporary files
// ("<file>.XXXXXX") and collection files or offset tables that no index entry names.
// Files of an import still running in any process are left alone. Call it when a front
// end opens the store; returns how many files it removed. Never throws.
int tidy_puzzle_store(const QString& base = {});

// Held for every read-modify-write of the store's files: a lock file beside the index
// shared with every other process, and within this process a mutex, so that the window,
// its import worker and any `tarnwick-cli puzzles` run cannot drop each other's changes.
// Reentrant within a thread. Throws PuzzleStoreError (busy) when the store stays locked.
class PuzzleStoreLock {
public:
    explicit PuzzleStoreLock(const QString& base = {});
    ~PuzzleStoreLock();
    PuzzleStoreLock(const PuzzleStoreLock&) = delete;
    PuzzleStoreLock& operator=(const PuzzleStoreLock&) = delete;

private:
    QString dir_;
};

} // namespace tarnwick
