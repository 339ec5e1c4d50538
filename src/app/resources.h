#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

// True in builds made for installation; false when run from the source tree.
bool is_packaged_build();

// The base directory: the source tree's root in a development build, the directory the
// program was installed into otherwise.
QString base_dir();
// Where the shipped data files live; base_dir() in a development build.
QString resource_root();
// A packaged build's resource root for an executable in `exe_dir`: <prefix>/share/tarnwick
// for an installed <prefix>/bin/tarnwick (or the helper in <prefix>/lib/tarnwick), else
// `exe_dir` itself (an unpacked archive).
QString packaged_resource_root(const QString& exe_dir);
// The executable's directory, also before the application object exists; empty (never the
// working directory) when the system cannot tell.
QString executable_dir();

// The resource root joined with `parts`; the file need not exist.
QString resource_path(const QStringList& parts);
template <typename... Parts> QString resource_path(const Parts&... parts) {
    return resource_path(QStringList{QString(parts)...});
}

std::optional<QString> get_opening_book_path();
std::optional<QString> get_recognizer_model_path();

// The application icon: app.icns on macOS when shipped, otherwise app.ico.
QString app_icon_path();

} // namespace tarnwick
