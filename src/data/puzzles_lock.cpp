#include "data/puzzles_lock.h"

#include "data/paths.h"
#include "data/puzzles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QStorageInfo>
#include <QThread>
#include <map>
#include <memory>
#include <mutex>

namespace tarnwick {

namespace {

constexpr qint64 MIN_FREE_FOR_LOCK = 4096;
constexpr unsigned long LOCK_RETRY_MS = 5;

struct Held {
    std::unique_ptr<QLockFile> file;
    int depth = 0;
};

// One mutex for the whole process: held from the first lock of a thread to its last
// release, so the per-folder counts below are only ever touched by the holder.
std::recursive_mutex& process_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::map<QString, Held>& held_locks() {
    static std::map<QString, Held> locks;
    return locks;
}

// QLockFile's own waiting doubles its pauses up to seconds; every hold here is short, so
// it is asked again at short, even intervals.
bool take(QLockFile& file) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (file.tryLock(std::chrono::milliseconds(0))) {
            return true;
        }
        if (file.error() != QLockFile::LockFailedError || waited.elapsed() >= PUZZLE_LOCK_WAIT_MS) {
            return false;
        }
        QThread::msleep(LOCK_RETRY_MS);
    }
}

} // namespace

// QLockFile names no cause when it cannot write its own small file; on a full disk that
// is the first write of a change to fail.
WriteError lock_failure(QLockFile::LockError error, const QString& dir) {
    if (error == QLockFile::LockFailedError) {
        return {WriteError::Kind::busy,
                QStringLiteral("the puzzle store stays locked by another process")};
    }
    const QStorageInfo storage(dir);
    if (error == QLockFile::UnknownError && storage.isValid() &&
        storage.bytesAvailable() < MIN_FREE_FOR_LOCK) {
        return {WriteError::Kind::disk_full, dir + QStringLiteral(": no space for the lock file")};
    }
    return WriteError::other(QStringLiteral("cannot lock the puzzle store in ") + dir);
}

PuzzleStoreLock::PuzzleStoreLock(const QString& base)
    : dir_(QDir(base.isEmpty() ? puzzle_dir() : base).absolutePath()) {
    process_mutex().lock();
    Held& held = held_locks()[dir_];
    if (held.depth == 0) {
        if (!ensure_puzzle_dir(base)) {
            held_locks().erase(dir_);
            process_mutex().unlock();
            throw PuzzleStoreError(WriteError::other(QStringLiteral("cannot create ") + dir_));
        }
        held.file = std::make_unique<QLockFile>(
            QDir(dir_).filePath(QString::fromLatin1(PUZZLE_LOCK_FILE_NAME)));
        held.file->setStaleLockTime(std::chrono::milliseconds(PUZZLE_LOCK_STALE_MS));
        if (!take(*held.file)) {
            const WriteError error = lock_failure(held.file->error(), dir_);
            held_locks().erase(dir_);
            process_mutex().unlock();
            throw PuzzleStoreError(error);
        }
    }
    ++held.depth;
}

PuzzleStoreLock::~PuzzleStoreLock() {
    Held& held = held_locks()[dir_];
    if (--held.depth == 0) {
        held.file->unlock();
        held_locks().erase(dir_);
    }
    process_mutex().unlock();
}

} // namespace tarnwick
