/*
 * Keeps the collection index, the solved progress and the favourites as files in one folder, where
 * an empty `base` means the default folder. Loading takes no lock and treats a missing or
 * malformed file as empty. A change takes the PuzzleStoreLock, reads the current file, and
 * replaces it whole; a failed write is thrown as PuzzleStoreError. Functions that hold the lock
 * call others that take it again, so the lock has to allow nesting within a thread. The last part
 * clears leftovers of interrupted writes and imports out of the folder.
 */
#include "data/puzzles.h"

#include "app/i18n.h"
#include "data/atomic_file.h"
#include "data/paths.h"
#include "data/puzzles_collection.h"
#include "data/puzzles_mine.h"
#include "data/puzzles_schedule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <algorithm>

namespace tarnwick {

namespace {

using Json = nlohmann::ordered_json;

QString dir_or_default(const QString& base) {
    return base.isEmpty() ? puzzle_dir() : base;
}

QString file_in(const QString& base, const char* name) {
    return QDir(dir_or_default(base)).filePath(QString::fromLatin1(name));
}

// Turns the false of ensure_puzzle_dir into an exception, so writers need no check of their own.
QString ensure_dir(const QString& base) {
    if (!ensure_puzzle_dir(base)) {
        throw PuzzleStoreError(
            WriteError::other(QStringLiteral("cannot create ") + dir_or_default(base)));
    }
    return dir_or_default(base);
}

// Takes no lock itself. A caller that builds `content` from what the file held must hold the lock
// from its read until this returns, or a change made in between is lost.
void write_store_file(const QString& base, const char* name, const std::string& content) {
    ensure_dir(base);
    const QString path = file_in(base, name);
    if (auto error = write_file_atomically(path, QByteArray::fromStdString(content),
                                           FileAccess::owner_only)) {
        throw PuzzleStoreError(std::move(*error));
    }
}

std::optional<QByteArray> read_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Missing, unreadable and malformed files all come back as null, so a caller needs only one test
// for the array or object it expects.
Json read_json(const QString& path) {
    const auto bytes = read_bytes(path);
    if (!bytes) {
        return Json();
    }
    Json value = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    return value.is_discarded() ? Json() : value;
}

// progress.json as read: a change to one collection writes every other entry back exactly
// as the file held it, whatever it holds.
Json read_progress_object(const QString& base) {
    Json value = read_json(file_in(base, PUZZLE_PROGRESS_FILE_NAME));
    return value.is_object() ? value : Json::object();
}

} // namespace

QString puzzle_file(const QString& base, const char* name) {
    return file_in(base, name);
}

void write_puzzle_file(const QString& base, const char* name, const std::string& content) {
    write_store_file(base, name, content);
}

// The base class is initialised before the member, so the message is taken from `error_` before it
// is moved from.
PuzzleStoreError::PuzzleStoreError(WriteError error_)
    : std::runtime_error(error_.detail.toStdString()), error(std::move(error_)) {}

// The message is "code: detail", or the code alone without a detail. It is built before the
// members, so moving the arguments into them afterwards is fine.
PuzzleImportError::PuzzleImportError(QString code_, QString detail_)
    : std::runtime_error(detail_.isEmpty() ? code_.toStdString()
                                           : (code_ + ": " + detail_).toStdString()),
      code(std::move(code_)), detail(std::move(detail_)) {}

// The data directory is made first because ensure_private_dir narrows only the last folder of a
// path; parents that it creates on the way keep the default permissions.
bool ensure_puzzle_dir(const QString& base) {
    if (base.isEmpty()) {
        ensure_data_dir();
    }
    return ensure_private_dir(dir_or_default(base));
}

QString puzzle_dir() {
    return QDir(data_dir()).filePath(QString::fromLatin1(PUZZLES_DIR_NAME));
}

// Entries that do not parse are left out, so a caller that saves the returned list writes the
// index without them.
QList<CollectionDescriptor> load_index(const QString& base) {
    QList<CollectionDescriptor> out;
    const Json value = read_json(file_in(base, PUZZLE_INDEX_FILE_NAME));
    if (!value.is_array()) {
        return out;
    }
    for (const Json& entry : value) {
        if (auto descriptor = CollectionDescriptor::from_json(entry)) {
            out.append(*descriptor);
        }
    }
    return out;
}

void save_index(const QList<CollectionDescriptor>& entries, const QString& base) {
    Json array = Json::array();
    for (const CollectionDescriptor& entry : entries) {
        array.push_back(entry.to_json());
    }
    // Covers only the write. A caller that loaded the index in order to change it must already
    // hold the lock since that load, as delete_collection does.
    PuzzleStoreLock lock(base);
    write_store_file(base, PUZZLE_INDEX_FILE_NAME, dump_indented(array));
}

// Items that are not integers are skipped. A collection whose value is not an array still appears,
// with an empty list.
PuzzleProgress load_progress(const QString& base) {
    PuzzleProgress out;
    const Json value = read_json(file_in(base, PUZZLE_PROGRESS_FILE_NAME));
    if (!value.is_object()) {
        return out;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        QList<qint64> indices;
        if (it.value().is_array()) {
            for (const Json& item : it.value()) {
                if (item.is_number_integer()) {
                    indices.append(item.get<qint64>());
                }
            }
        }
        out.insert(QString::fromStdString(it.key()), indices);
    }
    return out;
}

// Replaces the whole file with `progress`, so a collection absent from it loses its entry.
// mark_solved and clear_progress change a single entry instead.
void save_progress(const PuzzleProgress& progress, const QString& base) {
    Json object = Json::object();
    for (auto it = progress.begin(); it != progress.end(); ++it) {
        Json list = Json::array();
        for (qint64 index : it.value()) {
            list.push_back(index);
        }
        object[it.key().toStdString()] = std::move(list);
    }
    PuzzleStoreLock lock(base);
    write_store_file(base, PUZZLE_PROGRESS_FILE_NAME, dump_indented(object));
}

QSet<qint64> solved_indices(const QString& collection_id, const QString& base) {
    const QList<qint64> list = load_progress(base).value(collection_id);
    return QSet<qint64>(list.begin(), list.end());
}

void mark_solved(const QString& collection_id, qint64 index, const QString& base) {
    mark_solved(collection_id, QSet<qint64>{index}, base);
}

// Adds to what is stored and never unmarks: with [3, 5] in the file and {5, 2} given, the entry
// becomes [2, 3, 5]. Only this collection's list is rebuilt, which drops items in it that are not
// integers.
void mark_solved(const QString& collection_id, const QSet<qint64>& solved, const QString& base) {
    if (collection_id.isEmpty()) {
        return;
    }
    PuzzleStoreLock lock(base);
    Json progress = read_progress_object(base);
    const std::string key = collection_id.toStdString();
    std::vector<qint64> indices(solved.begin(), solved.end());
    if (const auto it = progress.find(key); it != progress.end() && it->is_array()) {
        for (const Json& item : *it) {
            if (item.is_number_integer()) {
                indices.push_back(item.get<qint64>());
            }
        }
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    progress[key] = indices;
    write_store_file(base, PUZZLE_PROGRESS_FILE_NAME, dump_indented(progress));
}

// Answers whether the collection had an entry; without one the file is not rewritten.
bool clear_progress(const QString& collection_id, const QString& base) {
    PuzzleStoreLock lock(base);
    Json progress = read_progress_object(base);
    if (progress.erase(collection_id.toStdString()) == 0) {
        return false;
    }
    write_store_file(base, PUZZLE_PROGRESS_FILE_NAME, dump_indented(progress));
    return true;
}

QList<PuzzleRecord> load_favorites(const QString& base) {
    QList<PuzzleRecord> out;
    const auto bytes = read_bytes(file_in(base, PUZZLE_FAVORITES_FILE_NAME));
    if (!bytes) {
        return out;
    }
    // One JSON record per line. A line that gives no record costs only itself, and the empty piece
    // after the final newline is skipped as blank.
    for (const QByteArray& line : bytes->split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const Json value = Json::parse(line.begin(), line.end(), nullptr, false);
        if (auto record = PuzzleRecord::from_json(value)) {
            out.append(*record);
        }
    }
    return out;
}

// Rewrites the whole file, so `entries` must be the complete list. As with the index, the lock
// taken here does not cover the caller's earlier load.
void save_favorites(const QList<PuzzleRecord>& entries, const QString& base) {
    std::string content;
    for (const PuzzleRecord& entry : entries) {
        content += entry.to_json_line();
        content += '\n';
    }
    PuzzleStoreLock lock(base);
    write_store_file(base, PUZZLE_FAVORITES_FILE_NAME, content);
}

QSet<QString> favorite_keys(const QString& base) {
    QSet<QString> keys;
    for (const PuzzleRecord& entry : load_favorites(base)) {
        keys.insert(puzzle_key(entry));
    }
    return keys;
}

// Reads and parses the favourites file on each call; to test many puzzles, fetch favorite_keys
// once. A puzzle with an empty key is never a favourite.
bool is_favorite(const PuzzleRecord& puzzle, const QString& base) {
    const QString key = puzzle_key(puzzle);
    return !key.isEmpty() && favorite_keys(base).contains(key);
}

// False means that nothing was added: the puzzle has no key or is already there.
bool add_favorite(const PuzzleRecord& puzzle, const std::optional<QString>& source_id,
                  const QString& base) {
    const QString key = puzzle_key(puzzle);
    if (key.isEmpty()) {
        return false;
    }
    // Held from the load to the save, so that a favourite added by another process in between is
    // not overwritten.
    PuzzleStoreLock lock(base);
    QList<PuzzleRecord> entries = load_favorites(base);
    for (const PuzzleRecord& entry : entries) {
        if (puzzle_key(entry) == key) {
            return false;
        }
    }
    PuzzleRecord copy = puzzle;
    // Without a given source the copy keeps the one the puzzle already carries.
    if (source_id) {
        copy.source_id = source_id;
    }
    entries.append(copy);
    save_favorites(entries, base);
    return true;
}

// Removes every entry with the same key, should the file hold duplicates, and writes only if there
// was one.
bool remove_favorite(const PuzzleRecord& puzzle, const QString& base) {
    const QString key = puzzle_key(puzzle);
    if (key.isEmpty()) {
        return false;
    }
    PuzzleStoreLock lock(base);
    QList<PuzzleRecord> entries = load_favorites(base);
    const auto removed =
        entries.removeIf([&key](const PuzzleRecord& entry) { return puzzle_key(entry) == key; });
    if (removed == 0) {
        return false;
    }
    save_favorites(entries, base);
    return true;
}

// Answers whether the puzzle is a favourite afterwards. The outer lock makes the test and the
// change one step; with a lock only in the inner calls, another process could change the list
// between them.
bool toggle_favorite(const PuzzleRecord& puzzle, const std::optional<QString>& source_id,
                     const QString& base) {
    PuzzleStoreLock lock(base);
    if (is_favorite(puzzle, base)) {
        remove_favorite(puzzle, base);
        return false;
    }
    return add_favorite(puzzle, source_id, base);
}

CollectionDescriptor builtin_collection() {
    CollectionDescriptor out;
    out.id = BUILTIN_COLLECTION_ID;
    out.name = BUILTIN_COLLECTION_NAME;
    out.file = builtin_puzzles_file();
    out.format = "jsonl";
    out.builtin = true;
    out.source = BUILTIN_COLLECTION_SOURCE;
    return out;
}

CollectionDescriptor favorites_collection(const QString& base) {
    CollectionDescriptor out;
    out.id = FAVORITES_COLLECTION_ID;
    out.name = PUZZLE_FAVORITES_FILE_NAME;
    out.file = file_in(base, PUZZLE_FAVORITES_FILE_NAME);
    out.format = "jsonl";
    out.favorite = true;
    return out;
}

// Hiding is recorded as an index entry with the built-in id and the hidden flag, the one
// delete_collection writes.
bool is_builtin_hidden(const QString& base) {
    const auto index = load_index(base);
    return std::any_of(index.begin(), index.end(), [](const CollectionDescriptor& entry) {
        return entry.id == BUILTIN_COLLECTION_ID && entry.hidden;
    });
}

// The special collections belong to the default folder only; another `base` lists just its index.
// Favourites are listed even before their file exists, while the others need a file on disk.
QList<CollectionDescriptor> list_collections(const QString& base) {
    QList<CollectionDescriptor> out;
    if (base.isEmpty()) {
        // The player's own positions come first once a review has given any.
        const CollectionDescriptor mine = my_games_collection();
        if (QFileInfo(mine.file).isFile()) {
            out.append(mine);
        }
        out.append(favorites_collection());
        const CollectionDescriptor builtin = builtin_collection();
        if (!is_builtin_hidden() && QFileInfo(builtin.file).isFile()) {
            out.append(builtin);
        }
    }
    for (const CollectionDescriptor& entry : load_index(base)) {
        // This also keeps the marker that hides the built-in collection out of the list, as it has
        // no file.
        if (!entry.file.isEmpty() && QFileInfo(entry.file).isFile()) {
            out.append(entry);
        }
    }
    return out;
}

bool delete_collection(const QString& collection_id, const QString& base) {
    // The player's own positions leave with their games, not as a collection.
    if (collection_id == FAVORITES_COLLECTION_ID || collection_id == MY_GAMES_COLLECTION_ID) {
        return false;
    }
    PuzzleStoreLock lock(base);
    QList<CollectionDescriptor> index = load_index(base);
    std::optional<CollectionDescriptor> removed;
    // The predicate also copies the entry out, because its file name is still needed after it has
    // left the index.
    index.removeIf([&](const CollectionDescriptor& entry) {
        if (entry.id != collection_id) {
            return false;
        }
        removed = entry;
        return true;
    });
    // The built-in file itself is not deleted. Earlier entries of this id were removed above, so
    // deleting it twice still leaves one marker.
    if (collection_id == BUILTIN_COLLECTION_ID) {
        CollectionDescriptor hiding;
        hiding.id = BUILTIN_COLLECTION_ID;
        hiding.builtin = true;
        hiding.hidden = true;
        index.append(hiding);
        save_index(index, base);
        clear_progress(collection_id, base);
        return true;
    }
    if (!removed) {
        return false;
    }
    // The index goes first: if the process stops after this, the leftover files are unlisted and
    // tidy_puzzle_store can remove them. In the other order the index would name files that are
    // gone.
    save_index(index, base);
    clear_progress(collection_id, base);
    if (!removed->file.isEmpty()) {
        QFile::remove(removed->file);
        QFile::remove(offset_table_file(removed->file));
    }
    return true;
}

// The skipped count and the first skipped line are mentioned only if something was skipped. The
// flagged sentence is appended to either form, with a space before it except in LANGUAGE_ZH.
QString import_summary_text(const ImportSummary& summary, const QString& language) {
    QString text = summary.skipped > 0 ? t(QStringLiteral("puzzle_import_summary"), language,
                                           {{"count", summary.imported},
                                            {"skipped", summary.skipped},
                                            {"line", summary.first_skipped_line}})
                                       : t(QStringLiteral("puzzle_status_imported"), language,
                                           {{"count", summary.imported}});
    if (summary.flagged > 0) {
        text +=
            (language == QLatin1String(LANGUAGE_ZH) ? QString() : QStringLiteral(" ")) +
            t(QStringLiteral("puzzle_import_flagged"), language, {{"flagged", summary.flagged}});
    }
    return text;
}

namespace {

// Group 1 is the collection id, group 3 the ending of a temporary file. "0123456789ab.jsonl"
// leaves group 3 empty; "0123456789ab.jsonl.aB3xY9" fills it with ".aB3xY9".
const QRegularExpression
    COLLECTION_FILE(QStringLiteral("^([0-9a-f]{12})\\.(jsonl|offsets)(\\.[A-Za-z0-9]{6})?$"));

// An import holds this lock from before its first file exists until it is listed.
bool import_running(const QString& dir, const QString& id) {
    QLockFile lock(QDir(dir).filePath(id + QString::fromLatin1(PUZZLE_IMPORT_LOCK_SUFFIX)));
    // With zero, a lock never goes stale by age, so a long import keeps its own; one left by a
    // process that has died is still recognised.
    lock.setStaleLockTime(std::chrono::milliseconds(0));
    if (!lock.tryLock(std::chrono::milliseconds(0))) {
        // Only LockFailedError means that somebody holds the lock; another error counts as no
        // running import.
        return lock.error() == QLockFile::LockFailedError;
    }
    lock.unlock();
    return false;
}

} // namespace

int tidy_puzzle_store(const QString& base) {
    const QString dir = dir_or_default(base);
    // Leaving early keeps this from creating the folder just to tidy it.
    if (!QFileInfo(dir).isDir()) {
        return 0;
    }
    int removed = 0;
    try {
        PuzzleStoreLock lock(base);
        ensure_puzzle_dir(base);
        // A damaged index names nothing, and then no collection file is taken for an orphan:
        // the player may still mend the index by hand.
        const QString index_path = file_in(base, PUZZLE_INDEX_FILE_NAME);
        // A missing index counts as a known, empty one, so unlisted collection files are then
        // orphans.
        const bool index_known = !QFileInfo::exists(index_path) || read_json(index_path).is_array();
        QSet<QString> listed;
        for (const CollectionDescriptor& entry : load_index(base)) {
            if (!entry.file.isEmpty()) {
                // Only file names are compared, since the loop below sees names within this one
                // folder. The offset table is listed beside its puzzle file so that it is kept
                // too.
                listed.insert(QFileInfo(entry.file).fileName());
                listed.insert(QFileInfo(offset_table_file(entry.file)).fileName());
            }
        }
        QDir folder(dir);
        // The names are collected before the loop starts, so removing files inside it does not
        // disturb the iteration.
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
            bool orphan = false;
            for (const char* small :
                 {PUZZLE_INDEX_FILE_NAME, PUZZLE_PROGRESS_FILE_NAME, PUZZLE_FAVORITES_FILE_NAME,
                  PUZZLE_SCHEDULE_FILE_NAME, MY_GAMES_FILE_NAME, MY_GAMES_GAMES_FILE_NAME}) {
                // Written only under the lock we hold, so no writer is using it now.
                orphan = orphan || is_temporary_of(name, QString::fromLatin1(small));
            }
            const QString suffix = QString::fromLatin1(PUZZLE_IMPORT_LOCK_SUFFIX);
            if (name.endsWith(suffix)) {
                // Looking at a dead import's lock frees it, which removes the file.
                if (!import_running(dir, name.chopped(suffix.size())) && !folder.exists(name)) {
                    ++removed;
                }
                // Lock files end here, so the orphan and permission steps below never touch one,
                // least of all that of a running import.
                continue;
            }
            const auto match = COLLECTION_FILE.match(name);
            // A running import's files are not in the index yet and would look like orphans, so
            // they are spared. Otherwise a temporary file goes even when the index is damaged, but
            // a finished one only when the index is readable and does not list it.
            if (match.hasMatch() && !import_running(dir, match.captured(1))) {
                const bool temporary = !match.captured(3).isEmpty();
                orphan = orphan || temporary || (index_known && !listed.contains(name));
            }
            // An orphan that cannot be removed is not counted and stays for a later run.
            if (orphan && folder.remove(name)) {
                ++removed;
            } else if (!orphan && (match.hasMatch() || name.startsWith(QLatin1String("index.")) ||
                                   name.startsWith(QLatin1String("progress.")) ||
                                   name.startsWith(QLatin1String("favorites.")))) {
                // Older versions left the store readable by everyone.
                QFile::setPermissions(folder.filePath(name),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
        }
    } catch (const std::exception&) {
        // Another process holds the store; its own next start tidies instead.
    }
    // After an exception this still counts the files removed before it.
    return removed;
}

} // namespace tarnwick
