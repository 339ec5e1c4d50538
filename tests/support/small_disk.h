#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tarnwick::test {

// A real, small file system of its own: a tmpfs mounted over a temporary folder for as
// long as this lives (root only). Tests of a full disk fill it to an exact free space and
// watch what the program's writers do; where it cannot be mounted they skip, saying why.
class SmallDisk {
public:
    explicit SmallDisk(int size_kb);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString why_not() const { return why_not_; }
    QString path() const { return dir_.path(); }

    qint64 free_bytes() const;
    // Writes a filler file so that exactly `free_kb` kB stay free (tmpfs counts whole
    // 4 kB pages); false when the disk already holds more than that allows.
    bool fill_to(int free_kb);
    void unfill();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_not_;
};

} // namespace tarnwick::test

#define TW_REQUIRE_SMALL_DISK(disk)                                                                \
    do {                                                                                           \
        if (!(disk).mounted())                                                                     \
            QSKIP(qPrintable("no small file system for a full-disk test: " + (disk).why_not()));   \
    } while (false)
