/*
 * Mounts a tmpfs of a chosen size over a temporary folder and controls how much of it is free. The
 * constructor either mounts it or keeps the reason why not, and a filler file takes up the surplus
 * on request.
 */
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace tarnwick::test {

namespace {

constexpr const char* FILLER = ".filler";

} // namespace

SmallDisk::SmallDisk(int size_kb) {
#if defined(Q_OS_LINUX)
    if (geteuid() != 0) {
        why_not_ = QStringLiteral("mounting a tmpfs needs root");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(size_kb) + "k,mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                options.constData()) != 0) {
        why_not_ = QStringLiteral("mount -t tmpfs failed: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mounted_ = true;
#else
    Q_UNUSED(size_kb);
    why_not_ = QStringLiteral("a tmpfs can be mounted on Linux only");
#endif
}

SmallDisk::~SmallDisk() {
#if defined(Q_OS_LINUX)
    // This runs before dir_ removes its folder. MNT_DETACH lets the unmount go through even while
    // a file there is still open.
    if (mounted_) {
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
#endif
}

qint64 SmallDisk::free_bytes() const {
    QStorageInfo storage(dir_.path());
    storage.refresh();
    return storage.bytesAvailable();
}

bool SmallDisk::fill_to(int free_kb) {
    // The old filler goes first, so that its space counts as free: with 1000 kB free and 100
    // wanted, the new one takes 900.
    unfill();
    const qint64 extra = free_bytes() - qint64(free_kb) * 1024;
    if (extra < 0) {
        return false;
    }
    QFile filler(QDir(dir_.path()).filePath(FILLER));
    if (!filler.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray block(64 * 1024, 'x');
    qint64 left = extra;
    while (left > 0) {
        const qint64 piece = std::min<qint64>(left, block.size());
        if (filler.write(block.constData(), piece) != piece) {
            return false;
        }
        left -= piece;
    }
    if (!filler.flush()) {
        return false;
    }
    filler.close();
    // Space goes in whole pages, so a target of 6 kB on 4 kB pages cannot be met and gives false.
    return free_bytes() == qint64(free_kb) * 1024;
}

void SmallDisk::unfill() {
    QFile::remove(QDir(dir_.path()).filePath(FILLER));
}

} // namespace tarnwick::test
