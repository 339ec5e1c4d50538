/*
 * Turns a CSV or PGN source into a stored collection: a file with one JSON line per puzzle and a
 * table with the byte offset of each line. import_collection claims a fresh id, opens a writer for
 * both files and runs read_csv or read_pgn, which put a line's text into the CollectionWriter's
 * buffer and then call add_line(). Full blocks go out on the way, and finish() must come last, as
 * it ends the table with the line count and text size. Only then, under the store lock, do the
 * files take their names and the index its entry.
 */
#include "data/paths.h"
#include "data/puzzle_line.h"
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "data/puzzles_csv.h"
#include "data/puzzles_lock.h"
#include "data/puzzles_pgn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>
#include <QtEndian>
#include <filesystem>
#include <fstream>

namespace tarnwick {

namespace {

constexpr std::size_t WRITE_CHUNK = 1 << 20;
constexpr qint64 READ_CHUNK = 1 << 20;

// Turns a failed write into the import's own error code and keeps the detail. Every path throws,
// so callers such as new_collection_id need no return after it; the kind other leaves the switch
// for the throw below.
[[noreturn]] void fail_write(const WriteError& error) {
    switch (error.kind) {
    case WriteError::Kind::disk_full:
        throw PuzzleImportError(QStringLiteral("disk_full"), error.detail);
    case WriteError::Kind::busy:
        throw PuzzleImportError(QStringLiteral("busy"), error.detail);
    case WriteError::Kind::other:
        break;
    }
    throw PuzzleImportError(QStringLiteral("write_error"), error.detail);
}

// Collects output lines and hands them to the file in large blocks, with the offset of
// each line to the offset table. Both files are written beside their names and appear
// under them only once the import is complete.
class CollectionWriter {
public:
    CollectionWriter(AtomicFileWriter& file, AtomicFileWriter& table,
                     const ImportProgressCallback& progress, qint64 bytes_total)
        : file_(file), table_(table), progress_(progress) {
        buffer_.reserve(WRITE_CHUNK + 4096);
        offsets_.reserve(WRITE_CHUNK / 8 + 8);
        report_.bytes_total = bytes_total;
    }

    // Call it after the line's text has been appended to buffer(). The offset stored is where this
    // line began; the next start is then worked out. With a first line of 300 bytes, offset 0 is
    // stored, the line feed makes it 301 and line_start_ becomes 301. A flush moves those 301
    // bytes from buffer_ to flushed_, so the sum stays right.
    void add_line() {
        char offset[8];
        qToLittleEndian<qint64>(line_start_, offset);
        offsets_.append(offset, 8);
        buffer_.push_back('\n');
        line_start_ = flushed_ + qint64(buffer_.size());
        ++count_;
        if (buffer_.size() >= WRITE_CHUNK || offsets_.size() >= WRITE_CHUNK) {
            flush();
        }
        if (progress_ && count_ % PUZZLE_IMPORT_PROGRESS_EVERY == 0) {
            report();
        }
    }

    void flush() {
        write(file_, buffer_);
        flushed_ += qint64(buffer_.size());
        buffer_.clear();
        write(table_, offsets_);
        offsets_.clear();
    }

    void finish() {
        // The trailer carries flushed_ as the size of the text, so the last partial block has to
        // go out first.
        flush();
        const QByteArray trailer = offset_table_trailer(count_, flushed_);
        write(table_, std::string(trailer.constData(), std::size_t(trailer.size())));
    }

    void report() {
        report_.written = count_;
        progress_(report_);
    }

    void set_bytes_read(qint64 bytes) { report_.bytes_read = bytes; }
    std::string& buffer() { return buffer_; }
    qint64 count() const { return count_; }

private:
    static void write(AtomicFileWriter& file, const std::string& bytes) {
        if (bytes.empty()) {
            return;
        }
        if (auto error = file.write(bytes.data(), qint64(bytes.size()))) {
            fail_write(*error);
        }
    }

    // The writer owns neither the files nor the callback: they have to outlive it, and committing
    // the files is left to import_collection.
    AtomicFileWriter& file_;
    AtomicFileWriter& table_;
    const ImportProgressCallback& progress_;
    ImportProgress report_;
    std::string buffer_;
    std::string offsets_;
    qint64 flushed_ = 0;
    qint64 line_start_ = 0;
    qint64 count_ = 0;
};

void note_skipped(ImportSummary& summary, qint64 count, qint64 first_line) {
    if (count <= 0) {
        return;
    }
    summary.skipped += count;
    if (first_line > 0 &&
        (summary.first_skipped_line == 0 || first_line < summary.first_skipped_line)) {
        summary.first_skipped_line = first_line;
    }
}

void read_csv(const QString& path, CollectionWriter& writer, ImportSummary& summary) {
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        throw PuzzleImportError("read_error", source.errorString());
    }
    // A row kept in the collection keeps the source's numbering, so one whose line cannot
    // be played from its FEN (or whose FEN cannot be read) is stored flagged, not dropped.
    LichessCsvReader reader([&](const RawPuzzle& puzzle) {
        if (check_puzzle_line(puzzle.fen, puzzle.moves) == PuzzleLineCheck::plays) {
            append_puzzle_json(writer.buffer(), puzzle);
        } else {
            RawPuzzle flagged = puzzle;
            flagged.playable = false;
            append_puzzle_json(writer.buffer(), flagged);
            ++summary.flagged;
        }
        writer.add_line();
    });
    std::string chunk(std::size_t(READ_CHUNK), '\0');
    qint64 bytes_read = 0;
    for (;;) {
        const qint64 got = source.read(chunk.data(), READ_CHUNK);
        if (got < 0) {
            throw PuzzleImportError("read_error", source.errorString());
        }
        if (got == 0) {
            break;
        }
        bytes_read += got;
        // Set before feed(), so a report made while this chunk's rows pass through already counts
        // the whole chunk.
        writer.set_bytes_read(bytes_read);
        reader.feed(std::string_view(chunk.data(), std::size_t(got)));
        if (!reader.error().empty()) {
            break;
        }
    }
    // Does nothing once the reader has failed, so one test after it serves both ways out of the
    // loop.
    reader.finish();
    if (!reader.error().empty()) {
        throw PuzzleImportError("read_error", QString::fromStdString(reader.error()));
    }
    note_skipped(summary, reader.skipped_rows(), reader.first_skipped_line());
}

void read_pgn(const QString& path, CollectionWriter& writer, ImportSummary& summary) {
    std::ifstream source(std::filesystem::path(path.toStdU16String()), std::ios::binary);
    if (!source) {
        // The stream gives no readable cause, so the same path is opened again through Qt for its
        // error text.
        QFile probe(path);
        probe.open(QIODevice::ReadOnly);
        throw PuzzleImportError("read_error", probe.errorString());
    }
    PgnPuzzleSkips skips;
    read_pgn_puzzles(
        source,
        [&](const PuzzleRecord& record) {
            writer.buffer() += record.to_json_line();
            const std::streamoff at = source.tellg();
            // tellg() gives -1 once the stream has failed; the last known position then stands.
            if (at >= 0) {
                writer.set_bytes_read(qint64(at));
            }
            writer.add_line();
        },
        &skips);
    if (source.bad()) {
        throw PuzzleImportError("read_error", QStringLiteral("the file could not be read"));
    }
    note_skipped(summary, skips.count, skips.first_line);
}

// An id is 12 hex digits cut from a random UUID. A new one is drawn when the collection file
// exists or that id's lock is already held; the lock goes back to the caller with the id.
QString new_collection_id(const QString& dir, std::unique_ptr<QLockFile>& lock) {
    for (;;) {
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
        if (QFileInfo::exists(QDir(dir).filePath(id + ".jsonl"))) {
            continue;
        }
        // Held until the collection is listed: the store's tidying leaves its files alone.
        lock = std::make_unique<QLockFile>(
            QDir(dir).filePath(id + QString::fromLatin1(PUZZLE_IMPORT_LOCK_SUFFIX)));
        // Zero turns off expiry by age, so a long import does not lose its claim.
        lock->setStaleLockTime(std::chrono::milliseconds(0));
        if (lock->tryLock(std::chrono::milliseconds(0))) {
            return id;
        }
        // Only a lock held elsewhere is worth another id. Other errors, such as a folder that
        // cannot be written, would tend to meet the next id as well, so they end the import.
        if (lock->error() != QLockFile::LockFailedError) {
            fail_write(lock_failure(lock->error(), dir));
        }
    }
}

} // namespace

CollectionDescriptor import_collection(const QString& path, const QString& name,
                                       const ImportProgressCallback& progress, const QString& base,
                                       ImportSummary* summary_out) {
    const QFileInfo info(path);
    const QString format = info.suffix().toLower();
    // The suffix alone decides: Games.PGN gives pgn, and txt is read as PGN. Nothing has been
    // created yet when this throws.
    if (format != "csv" && format != "pgn" && format != "txt") {
        throw PuzzleImportError("unsupported_format");
    }
    const QString dir = base.isEmpty() ? puzzle_dir() : base;
    if (!ensure_puzzle_dir(base)) {
        throw PuzzleImportError("write_error", "cannot create " + dir);
    }

    // Declared before the two writers so that it is destroyed after them: their temporary files go
    // while the id is still claimed.
    std::unique_ptr<QLockFile> import_lock;
    CollectionDescriptor descriptor;
    descriptor.id = new_collection_id(dir, import_lock);
    descriptor.file = QDir(dir).absoluteFilePath(descriptor.id + ".jsonl");
    // Both discard their temporary files on every way out that does not commit.
    AtomicFileWriter target(descriptor.file);
    AtomicFileWriter table(offset_table_file(descriptor.file));
    if (auto error = target.open()) {
        fail_write(*error);
    }
    if (auto error = table.open()) {
        fail_write(*error);
    }
    ImportSummary summary;
    CollectionWriter writer(target, table, progress, info.size());
    try {
        if (format == "csv") {
            read_csv(path, writer, summary);
        } else {
            read_pgn(path, writer, summary);
        }
        writer.finish();
    } catch (const PuzzleImportError&) {
        throw;
    } catch (const std::exception& error) {
        throw PuzzleImportError("read_error", QString::fromUtf8(error.what()));
    }
    if (writer.count() == 0) {
        throw PuzzleImportError("empty");
    }
    // The last report comes before anything is listed, so that a caller stopping the
    // import from its callback still leaves nothing behind.
    if (progress) {
        // Brings the figure up to the full size, since the last position noted while reading may
        // lie short of the end.
        writer.set_bytes_read(info.size());
        writer.report();
    }
    if (auto error = table.finish()) {
        fail_write(*error);
    }
    if (auto error = target.finish()) {
        fail_write(*error);
    }

    descriptor.name = name.isEmpty() ? info.completeBaseName() : name;
    descriptor.format = format;
    descriptor.count = writer.count();
    descriptor.source = info.absoluteFilePath();
    summary.imported = writer.count();
    const QString table_file = offset_table_file(descriptor.file);
    try {
        // The files take their names and the index its entry under one hold of the store,
        // so another process never sees a named collection that the index does not list.
        PuzzleStoreLock lock(base);
        // The table first: a collection file never stands without its table.
        if (auto error = table.replace()) {
            fail_write(*error);
        }
        if (auto error = target.replace()) {
            // The table already has its final name, so its writer no longer cleans it up.
            QFile::remove(table_file);
            fail_write(*error);
        }
        QList<CollectionDescriptor> index = load_index(base);
        index.append(descriptor);
        save_index(index, base);
    } catch (const PuzzleStoreError& error) {
        // Reached when the store lock is refused as well, before either file has its name;
        // removing a missing file just returns false.
        QFile::remove(descriptor.file);
        QFile::remove(table_file);
        fail_write(error.error);
    } catch (const PuzzleImportError&) {
        QFile::remove(descriptor.file);
        QFile::remove(table_file);
        throw;
    }
    // Filled in on success only; a failed import leaves the caller's summary as it was.
    if (summary_out) {
        *summary_out = summary;
    }
    return descriptor;
}

} // namespace tarnwick
