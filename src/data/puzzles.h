#pragma once

#include "data/puzzles_record.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <mutex>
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
inline constexpr int PUZZLE_IMPORT_PROGRESS_EVERY = 200;

// A small store file could not be written (full disk, no permission). Reads never fail:
// a missing or damaged file reads as empty and the next write replaces it.
class PuzzleStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An import that could not be completed. `code` is "unsupported_format", "empty" or
// "read_error"; the page shows the message puzzle_import_error_<code>.
class PuzzleImportError : public std::runtime_error {
public:
    explicit PuzzleImportError(QString code, QString detail = {});
    QString code;
    QString detail;
};

using PuzzleProgress = QMap<QString, QList<qint64>>;
using ImportProgressCallback = std::function<void(qint64 written)>;

// Every function takes the puzzle directory as `base`; empty means the folder "puzzles" in
// the data directory. Readers never create it; writers do.
QString puzzle_dir();
QString builtin_puzzles_file();

QList<CollectionDescriptor> load_index(const QString& base = {});
void save_index(const QList<CollectionDescriptor>& entries, const QString& base = {});

PuzzleProgress load_progress(const QString& base = {});
void save_progress(const PuzzleProgress& progress, const QString& base = {});
QSet<qint64> solved_indices(const QString& collection_id, const QString& base = {});
void mark_solved(const QString& collection_id, qint64 index, const QString& base = {});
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
// is unchanged. May run on a worker thread.
CollectionDescriptor import_collection(const QString& path, const QString& name = {},
                                       const ImportProgressCallback& progress = {},
                                       const QString& base = {});
bool delete_collection(const QString& collection_id, const QString& base = {});

// Held by every read-modify-write of a store file.
std::recursive_mutex& puzzle_store_mutex();

} // namespace tarnwick
