/*
 * Picks out board pictures by file suffix, from an open dialog or from a drop on a window. The
 * drop filter is installed on the window it is given and puts drag and drop events through one
 * check, so a drag shown as acceptable is judged the same way when dropped. The path then leaves
 * by signal.
 */
#include "gui/analysis/image_files.h"

#include "app/i18n.h"
#include "gui/dialogs/message_box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace tarnwick::gui {

bool is_picture_name(const QString& path) {
    static const QStringList suffixes = {QStringLiteral("png"), QStringLiteral("jpg"),
                                         QStringLiteral("jpeg"), QStringLiteral("bmp"),
                                         QStringLiteral("webp")};
    // Takes what follows the last dot in lower case, so "Board.PNG" passes, while a name with no
    // dot has an empty suffix and fails. The content is not looked at.
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

std::optional<QString> choose_board_image(QWidget* parent, const QString& language) {
    const QString path = choose_open_file(parent, t(QStringLiteral("action_open_image"), language),
                                          t(QStringLiteral("image_filter"), language));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> dropped_image_file(const QMimeData* data) {
    // Two or more files are refused as a whole; the first is not taken on its own.
    if (!data || !data->hasUrls() || data->urls().size() != 1) {
        return std::nullopt;
    }
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile() || !is_picture_name(url.toLocalFile())) {
        return std::nullopt;
    }
    return url.toLocalFile();
}

// The window becomes the filter's parent and must not be null.
ImageDropFilter::ImageDropFilter(QWidget* window) : QObject(window) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool ImageDropFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Enter and move events both derive from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        if (dropped_image_file(drag->mimeData())) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (const auto path = dropped_image_file(drop->mimeData())) {
            drop->acceptProposedAction();
            emit image_dropped(*path);
            return true;
        }
        return false;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace tarnwick::gui
