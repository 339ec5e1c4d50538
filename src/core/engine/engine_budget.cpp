/*
 * Fits a review's engines to the machine. The setting and the core count give the wished number of
 * engines, and the two memory functions hold that wish to a quarter of the free memory, one by
 * dropping engines, the other by shrinking hashes. The free memory comes from the operating
 * system, and when it is unknown neither function cuts anything.
 */
#include "core/engine/engine_budget.h"

#include <QFile>
#include <algorithm>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <mach/mach.h>
#include <unistd.h>
#endif

namespace tarnwick::engine {

int analysis_engine_count(int setting, int cores) {
    return std::max(1, setting > 0 ? setting : cores);
}

int analysis_engines_in_memory(int engines, std::optional<qint64> free_mb) {
    engines = std::max(1, engines);
    if (!free_mb) {
        return engines;
    }
    // With 8 engines and 1000 MB free, 1000 / 4 / 64 gives 3; with 100 MB it gives 0, which the
    // clamp lifts to 1.
    return int(std::clamp<qint64>(*free_mb / 4 / ANALYSIS_HASH_MB, 1, engines));
}

int analysis_hash_mb(int engines, std::optional<qint64> free_mb) {
    qint64 each = ANALYSIS_HASH_MB;
    if (free_mb) {
        // For 8 engines and 1000 MB free, each gets 250 / 8 = 31 MB.
        each = std::min(each, *free_mb / 4 / std::max(1, engines));
    }
    return int(std::max<qint64>(1, each));
}

std::optional<qint64> free_memory_mb() {
#if defined(Q_OS_WIN)
    MEMORYSTATUSEX status{};
    // Windows requires the size to be filled in before the call, which fails otherwise.
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status)) {
        return qint64(status.ullAvailPhys / (1024 * 1024));
    }
    return std::nullopt;
#elif defined(Q_OS_MACOS)
    vm_statistics64_data_t stats{};
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    if (host_statistics64(mach_host_self(), HOST_VM_INFO64, host_info64_t(&stats), &count) !=
        KERN_SUCCESS) {
        return std::nullopt;
    }
    const qint64 pages = qint64(stats.free_count) + qint64(stats.inactive_count);
    return pages * qint64(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
#else
    // MemAvailable counts the caches the kernel would give back, unlike MemFree.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Read whole: a /proc file has no size, so it is always "at its end".
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            // Skips the 13 characters of the label, then takes the number before the unit: 8192000
            // kB becomes 8000 MB.
            const qint64 kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? std::optional<qint64>(kb / 1024) : std::nullopt;
        }
    }
    return std::nullopt;
#endif
}

} // namespace tarnwick::engine
