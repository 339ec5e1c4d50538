/*
 * Replaces a file in one step by filling a new temporary file in the same folder and renaming it
 * over the target. The calls must come as open(), write() any number of times, finish(), then
 * replace(); commit() joins the last two. handle_ tells whether the temporary file is open,
 * temporary_ whether there is one to remove, and finished_ whether it may be renamed. A failed
 * step calls discard(), which resets all three, so a writer can be opened again afterwards.
 */
#include "data/atomic_file.h"

#include "app/i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

constexpr int TEMPORARY_TRIES = 100;
constexpr qint64 WRITE_PIECE = qint64(1) << 30; // one system call never takes more

bool is_disk_full(int code) {
#ifdef EDQUOT
    // A used-up quota counts as a full disk; the guard is for systems whose errno has no such
    // code.
    if (code == EDQUOT) {
        return true;
    }
#endif
    return code == ENOSPC;
}

QString random_suffix() {
    static constexpr char LETTERS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < 6; ++i) {
        // The bound is exclusive: 26 + 26 + 10 characters give indices 0 to 61, so the terminating
        // null is never picked. is_temporary_of() depends on this alphabet and on the length of
        // six.
        out += QLatin1Char(LETTERS[QRandomGenerator::global()->bounded(62)]);
    }
    return out;
}

int open_new(const QString& path, FileAccess access) {
    const int mode = access == FileAccess::owner_only ? 0600 : 0644;
#if defined(Q_OS_WIN)
    Q_UNUSED(mode);
    // Exclusive creation fails with EEXIST instead of opening a file that is already there, which
    // open() needs for its retry. Binary mode keeps newlines from being translated.
    return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                  _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    // The umask may widen nothing but may narrow, so owner-only is set again below.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  mode);
#endif
}

// May take fewer bytes than asked for; the caller loops over the rest.
qint64 write_some(int fd, const char* data, qint64 size) {
#if defined(Q_OS_WIN)
    return _write(fd, data, unsigned(std::min<qint64>(size, WRITE_PIECE)));
#else
    return ::write(fd, data, std::size_t(std::min<qint64>(size, WRITE_PIECE)));
#endif
}

int sync_file(int fd) {
#if defined(Q_OS_WIN)
    return _commit(fd);
#else
    return ::fsync(fd);
#endif
}

int close_file(int fd) {
#if defined(Q_OS_WIN)
    return _close(fd);
#else
    return ::close(fd);
#endif
}

bool rename_over(const QString& from, const QString& to) {
#if defined(Q_OS_WIN)
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                    reinterpret_cast<const wchar_t*>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    // Callers read errno after a failure, so the Windows error is carried over into it: a full
    // disk keeps its own kind and anything else becomes a plain I/O error.
    errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
    return false;
#else
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// The rename itself lives in the folder; without this a power cut could undo it.
void sync_folder(const QString& folder) {
#if !defined(Q_OS_WIN)
    // Done as far as possible: the rename has already happened, so a folder that cannot be opened
    // or synced is not reported.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

QString WriteError::text(const QString& language) const {
    switch (kind) {
    case Kind::disk_full:
        return t(QStringLiteral("file_error_disk_full"), language);
    case Kind::busy:
        return t(QStringLiteral("file_error_store_busy"), language);
    case Kind::other:
        break;
    }
    return detail;
}

AtomicFileWriter::AtomicFileWriter(QString path, FileAccess access)
    : path_(std::move(path)), access_(access) {}

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

WriteError AtomicFileWriter::failure(int code, const QString& what) const {
    WriteError error;
    error.kind = is_disk_full(code) ? WriteError::Kind::disk_full : WriteError::Kind::other;
    error.detail = QStringLiteral("%1: %2 (%3)")
                       .arg(QDir::toNativeSeparators(path_), what,
                            QString::fromLocal8Bit(std::strerror(code)));
    return error;
}

WriteResult AtomicFileWriter::open() {
    // Opening again first throws away a temporary file left from an earlier round.
    discard();
    finished_ = false;
    // Only a name already taken leads to another try; any other error, such as a missing folder,
    // ends the loop at once.
    for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
        const QString candidate = path_ + QLatin1Char('.') + random_suffix();
        const int fd = open_new(candidate, access_);
        if (fd >= 0) {
            handle_ = fd;
            temporary_ = candidate;
#if !defined(Q_OS_WIN)
            if (access_ == FileAccess::owner_only && ::fchmod(fd, 0600) != 0) {
                // Saved first, because discard() closes and removes the file and may change errno.
                const int code = errno;
                discard();
                return failure(code, QStringLiteral("cannot narrow the temporary file"));
            }
#endif
            return std::nullopt;
        }
        if (errno != EEXIST) {
            return failure(errno, QStringLiteral("cannot create a temporary file"));
        }
    }
    return failure(EEXIST, QStringLiteral("cannot create a temporary file"));
}

WriteResult AtomicFileWriter::write(const char* data, qint64 size) {
    if (handle_ < 0) {
        return failure(EBADF, QStringLiteral("not open"));
    }
    // Each pass moves on by what the system took, so 3 GiB needs at least three passes of up to 1
    // GiB. A size of zero writes nothing and succeeds.
    while (size > 0) {
        const qint64 written = write_some(int(handle_), data, size);
        if (written < 0) {
            // A signal came before any byte was written, so the same piece is tried again.
            if (errno == EINTR) {
                continue;
            }
            // Built before discard(), which may overwrite errno.
            const WriteError error = failure(errno, QStringLiteral("write failed"));
            discard();
            return error;
        }
        if (written == 0) {
            // No progress and no error: treat it as the full disk it almost always is.
            const WriteError error = failure(ENOSPC, QStringLiteral("write failed"));
            discard();
            return error;
        }
        data += written;
        size -= written;
    }
    return std::nullopt;
}

WriteResult AtomicFileWriter::finish() {
    if (handle_ < 0) {
        return failure(EBADF, QStringLiteral("not open"));
    }
    const int fd = int(handle_);
    // EINVAL means that this kind of file cannot be synced at all, which is no reason to refuse
    // the write.
    if (sync_file(fd) != 0 && errno != EINVAL) {
        const WriteError error = failure(errno, QStringLiteral("sync failed"));
        discard();
        return error;
    }
    // Forgotten before the close, so that discard() after a failed close removes the file but does
    // not close the same number twice; by then it could belong to another open file.
    handle_ = -1;
    // Some file systems report a delayed write error only at the close.
    if (close_file(fd) != 0 && errno != EINTR) {
        const WriteError error = failure(errno, QStringLiteral("close failed"));
        discard();
        return error;
    }
    finished_ = true;
    return std::nullopt;
}

WriteResult AtomicFileWriter::replace() {
    if (!finished_ || temporary_.isEmpty()) {
        return failure(EBADF, QStringLiteral("not finished"));
    }
    if (!rename_over(temporary_, path_)) {
        const WriteError error = failure(errno, QStringLiteral("cannot replace the file"));
        discard();
        return error;
    }
    // The temporary name no longer exists after the rename, so the destructor must find nothing to
    // remove.
    temporary_.clear();
    finished_ = false;
    sync_folder(QFileInfo(path_).absolutePath());
    return std::nullopt;
}

WriteResult AtomicFileWriter::commit() {
    // When this fails the rename is never tried, and the target keeps its old content.
    if (auto error = finish()) {
        return error;
    }
    return replace();
}

void AtomicFileWriter::discard() {
    // Closed before the removal, since Windows does not delete a file that is held open this way.
    // Repeated calls do nothing more.
    if (handle_ >= 0) {
        close_file(int(handle_));
        handle_ = -1;
    }
    if (!temporary_.isEmpty()) {
        QFile::remove(temporary_);
        temporary_.clear();
    }
    finished_ = false;
}

WriteResult write_file_atomically(const QString& path, const QByteArray& content,
                                  FileAccess access) {
    AtomicFileWriter writer(path, access);
    if (auto error = writer.open()) {
        return error;
    }
    if (auto error = writer.write(content)) {
        return error;
    }
    return writer.commit();
}

bool is_temporary_of(const QString& name, const QString& target_name) {
    static const QRegularExpression SUFFIX(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    // Seven is the dot plus six characters: "settings.json" has 13 and "settings.json.aB3xY9" has
    // 20. The target name is compared as plain text, so its own dots need no escaping.
    return name.size() == target_name.size() + 7 && name.startsWith(target_name) &&
           SUFFIX.match(QStringView(name).mid(target_name.size())).hasMatch();
}

} // namespace tarnwick
