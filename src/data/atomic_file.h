#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarnwick {

// Who may read a file the program writes. Files that may hold anything of the player's
// own (settings, profile, puzzle store) are the owner's alone.
enum class FileAccess { usual, owner_only };

// Why a file could not be written. A full disk (or quota) has its own kind, so that every
// front end can say so in the player's language; anything else carries the system's text.
struct WriteError {
    enum class Kind { disk_full, busy, other };
    Kind kind = Kind::other;
    QString detail; // the system's own text, with the file it concerns

    static WriteError other(QString detail) { return {Kind::other, std::move(detail)}; }
    bool disk_full() const { return kind == Kind::disk_full; }
    // What the player reads: "No space left on the disk", the busy store, or the detail.
    QString text(const QString& language) const;
};

using WriteResult = std::optional<WriteError>;

// Writes a file through a temporary one beside it ("<name>.XXXXXX"): every write and the
// close are checked and the data is synced to the disk before the temporary file is
// renamed over the target, so that a crash or a full disk leaves the old file whole. Any
// failure removes the temporary file and leaves the target as it was. Nothing is
// buffered here: each write reaches the system at once, so its failure is seen at once.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(QString path, FileAccess access = FileAccess::owner_only);
    ~AtomicFileWriter(); // discards whatever was not committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    WriteResult open();
    WriteResult write(const char* data, qint64 size);
    WriteResult write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Syncs and closes the temporary file; the target is not touched yet.
    WriteResult finish();
    // Renames the finished temporary file over the target.
    WriteResult replace();
    WriteResult commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

    QString path() const { return path_; }
    QString temporary_path() const { return temporary_; }

private:
    WriteError failure(int code, const QString& what) const;

    QString path_;
    FileAccess access_;
    QString temporary_;
    qintptr handle_ = -1;
    bool finished_ = false;
};

// The whole of `content` through an AtomicFileWriter; nothing on success.
WriteResult write_file_atomically(const QString& path, const QByteArray& content,
                                  FileAccess access = FileAccess::owner_only);

// Whether `name` is a temporary file that a writer left for `target_name`.
bool is_temporary_of(const QString& name, const QString& target_name);

} // namespace tarnwick
