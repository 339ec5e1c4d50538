#pragma once

#include "core/update/updater.h"

#include <QString>

class QWidget;

namespace tarnwick::gui {

// The offer of `info`. Answers true when the player chose to download. Without in-app
// updating, accepting opens the release's address in the browser first; an address that
// is not https offers no download at all.
bool show_update_dialog(QWidget* parent, const QString& language, const update::UpdateInfo& info,
                        bool in_app);

// Whether to start the downloaded installer now.
bool confirm_update_install(QWidget* parent, const QString& language);

// An information or warning box with one button, for the outcomes of checks, downloads
// and launches. `title` and `text` are ready texts.
enum class NoticeKind { information, warning };
void show_update_notice(QWidget* parent, const QString& language, NoticeKind kind,
                        const QString& title, const QString& text);

} // namespace tarnwick::gui
