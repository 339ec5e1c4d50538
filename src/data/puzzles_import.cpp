#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "data/puzzles_csv.h"
#include "data/puzzles_pgn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <QtEndian>

namespace tarnwick {

namespace {

constexpr std::size_t WRITE_CHUNK = 1 << 20;

// Collects output lines and hands them to the file in large blocks, with the offset of
// each line to the offset table. Both files are QSaveFiles, so they appear under their own
// names only once complete.
class CollectionWriter {
public:
    CollectionWriter(QSaveFile& file, QSaveFile& table, const ImportProgressCallback& progress)
        : file_(file), table_(table), progress_(progress) {
        buffer_.reserve(WRITE_CHUNK + 4096);
        offsets_.reserve(WRITE_CHUNK / 8 + 8);
    }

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
            progress_(count_);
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
        flush();
        const QByteArray trailer = offset_table_trailer(count_, flushed_);
        write(table_, std::string(trailer.constData(), std::size_t(trailer.size())));
    }

    std::string& buffer() { return buffer_; }
    qint64 count() const { return count_; }

private:
    static void write(QSaveFile& file, const std::string& bytes) {
        if (!bytes.empty() &&
            file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            throw PuzzleImportError("read_error", file.errorString());
        }
    }

    QSaveFile& file_;
    QSaveFile& table_;
    const ImportProgressCallback& progress_;
    std::string buffer_;
    std::string offsets_;
    qint64 flushed_ = 0;
    qint64 line_start_ = 0;
    qint64 count_ = 0;
};

QString new_collection_id(const QString& dir) {
    for (;;) {
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
        if (!QFileInfo::exists(QDir(dir).filePath(id + ".jsonl"))) {
            return id;
        }
    }
}

void read_csv(const QString& path, CollectionWriter& writer) {
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        throw PuzzleImportError("read_error", source.errorString());
    }
    LichessCsvReader reader([&writer](const RawPuzzle& puzzle) {
        append_puzzle_json(writer.buffer(), puzzle);
        writer.add_line();
    });
    QString error;
    if (!reader.read_all(source, &error)) {
        throw PuzzleImportError("read_error", error);
    }
}

void read_pgn(const QString& path, CollectionWriter& writer) {
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        throw PuzzleImportError("read_error", source.errorString());
    }
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        throw PuzzleImportError("read_error", source.errorString());
    }
    read_pgn_puzzles(QString::fromUtf8(bytes), [&writer](const PuzzleRecord& record) {
        writer.buffer() += record.to_json_line();
        writer.add_line();
    });
}

} // namespace

CollectionDescriptor import_collection(const QString& path, const QString& name,
                                       const ImportProgressCallback& progress,
                                       const QString& base) {
    const QFileInfo info(path);
    const QString format = info.suffix().toLower();
    if (format != "csv" && format != "pgn" && format != "txt") {
        throw PuzzleImportError("unsupported_format");
    }
    const QString dir = base.isEmpty() ? puzzle_dir() : base;
    if (!QDir().mkpath(dir)) {
        throw PuzzleImportError("read_error", "cannot create " + dir);
    }

    CollectionDescriptor descriptor;
    descriptor.id = new_collection_id(dir);
    descriptor.file = QDir(dir).absoluteFilePath(descriptor.id + ".jsonl");
    QSaveFile target(descriptor.file);
    QSaveFile table(offset_table_file(descriptor.file));
    if (!target.open(QIODevice::WriteOnly)) {
        throw PuzzleImportError("read_error", target.errorString());
    }
    if (!table.open(QIODevice::WriteOnly)) {
        throw PuzzleImportError("read_error", table.errorString());
    }
    // A QSaveFile discards its temporary file on every way out that does not commit.
    CollectionWriter writer(target, table, progress);
    try {
        if (format == "csv") {
            read_csv(path, writer);
        } else {
            read_pgn(path, writer);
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
    // The last report comes before the commit, so that a caller stopping the import from
    // its callback still leaves nothing behind.
    if (progress) {
        progress(writer.count());
    }
    // The table first: a collection file never stands without its table.
    if (!table.commit()) {
        throw PuzzleImportError("read_error", table.errorString());
    }
    if (!target.commit()) {
        QFile::remove(table.fileName());
        throw PuzzleImportError("read_error", target.errorString());
    }

    descriptor.name = name.isEmpty() ? info.completeBaseName() : name;
    descriptor.format = format;
    descriptor.count = writer.count();
    descriptor.source = info.absoluteFilePath();
    try {
        std::lock_guard lock(puzzle_store_mutex());
        QList<CollectionDescriptor> index = load_index(base);
        index.append(descriptor);
        save_index(index, base);
    } catch (const std::exception& error) {
        QFile::remove(descriptor.file);
        QFile::remove(table.fileName());
        throw PuzzleImportError("read_error", QString::fromUtf8(error.what()));
    }
    return descriptor;
}

} // namespace tarnwick
