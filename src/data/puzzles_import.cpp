#include "data/puzzles.h"
#include "data/puzzles_csv.h"
#include "data/puzzles_pgn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace tarnwick {

namespace {

constexpr std::size_t WRITE_CHUNK = 1 << 20;

// Collects output lines and hands them to the file in large blocks; the file is a
// QSaveFile, so the collection appears under its own name only once complete.
class CollectionWriter {
public:
    CollectionWriter(QSaveFile& file, const ImportProgressCallback& progress)
        : file_(file), progress_(progress) {
        buffer_.reserve(WRITE_CHUNK + 4096);
    }

    void add_line() {
        buffer_.push_back('\n');
        ++count_;
        if (buffer_.size() >= WRITE_CHUNK) {
            flush();
        }
        if (progress_ && count_ % PUZZLE_IMPORT_PROGRESS_EVERY == 0) {
            progress_(count_);
        }
    }

    void flush() {
        if (buffer_.empty()) {
            return;
        }
        if (file_.write(buffer_.data(), qint64(buffer_.size())) != qint64(buffer_.size())) {
            throw PuzzleImportError("read_error", file_.errorString());
        }
        buffer_.clear();
    }

    std::string& buffer() { return buffer_; }
    qint64 count() const { return count_; }

private:
    QSaveFile& file_;
    const ImportProgressCallback& progress_;
    std::string buffer_;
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
    if (!target.open(QIODevice::WriteOnly)) {
        throw PuzzleImportError("read_error", target.errorString());
    }
    // The QSaveFile discards its temporary file on every way out that does not commit.
    CollectionWriter writer(target, progress);
    try {
        if (format == "csv") {
            read_csv(path, writer);
        } else {
            read_pgn(path, writer);
        }
        writer.flush();
    } catch (const PuzzleImportError&) {
        throw;
    } catch (const std::exception& error) {
        throw PuzzleImportError("read_error", QString::fromUtf8(error.what()));
    }
    if (writer.count() == 0) {
        throw PuzzleImportError("empty");
    }
    if (!target.commit()) {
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
        throw PuzzleImportError("read_error", QString::fromUtf8(error.what()));
    }
    if (progress) {
        progress(writer.count());
    }
    return descriptor;
}

} // namespace tarnwick
