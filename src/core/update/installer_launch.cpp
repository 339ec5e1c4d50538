/*
 * Starts the installer detached from this program and, on Unix, marks inherited descriptors to
 * close when it takes over.
 */
#include "core/update/installer_launch.h"

#include <QProcess>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarnwick::update {

std::optional<QString> launch_installer(const QString& path) {
    QProcess process;
    process.setProgram(path);
#ifdef Q_OS_UNIX
    // Marked rather than closed: the launcher's own report pipe must live until exec.
    process.setChildProcessModifier([] {
        const long open_max = ::sysconf(_SC_OPEN_MAX);
        // An unlimited (-1) or very high limit becomes 65536, which bounds the loop; 1024 is used
        // as it is.
        const long limit = open_max > 0 && open_max < 65536 ? open_max : 65536;
        for (int fd = 3; fd < limit; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            // A negative answer means that this number is not open.
            if (flags >= 0) {
                ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
            }
        }
    });
#endif
    if (!process.startDetached()) {
        return process.errorString();
    }
    return std::nullopt;
}

} // namespace tarnwick::update
