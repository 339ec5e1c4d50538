/*
 * Brings games and pictures into the analysis view from the file dialog, the clipboard, drag and
 * drop, and a path handed to the window. While the welcome page is shown these entry points do
 * nothing, except that open_path keeps its path in pending_open_. Otherwise the analysis page is
 * brought up first, then analysis_view_ gets the input, with a LoadSource for PGN files.
 */
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/image_files.h"
#include "gui/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>

namespace tarnwick::gui {

namespace {

// The one local .pgn file a drop carries, or empty.
QString dropped_pgn(const QMimeData* mime) {
    // Two files dropped together give an empty result; neither is picked.
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) {
        return {};
    }
    const QUrl url = mime->urls().constFirst();
    if (!url.isLocalFile()) {
        return {};
    }
    const QString path = url.toLocalFile();
    return path.endsWith(QLatin1String(".pgn"), Qt::CaseInsensitive) ? path : QString();
}

} // namespace

void MainWindow::open_pgn_file() {
    if (welcome_shown()) {
        return;
    }
    show_analysis();
    analysis_view_->open_file_dialog();
}

// Tries the richest content first: image data, an image file, a PGN file, then text. The first
// kind found decides the result, even when reading it fails.
bool MainWindow::paste_clipboard() {
    if (welcome_shown()) {
        return false;
    }
    show_analysis();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (mime && mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        // Image data that cannot be converted falls through to the other kinds.
        if (!image.isNull()) {
            return analysis_view_->read_picture(image);
        }
    }
    if (const auto picture = dropped_image_file(mime)) {
        return analysis_view_->read_picture(*picture);
    }
    if (const QString pgn = dropped_pgn(mime); !pgn.isEmpty()) {
        return analysis_view_->open_file(pgn, LoadSource::paste);
    }
    return take_game_text(mime ? mime->text() : QString());
}

bool MainWindow::take_game_text(const QString& text) {
    show_analysis();
    return analysis_view_->paste_text(text);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!welcome_shown() && !dropped_pgn(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = dropped_pgn(event->mimeData());
    // Asked again here, because the welcome page may have appeared since the drag entered.
    if (welcome_shown() || path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    open_dropped_file(path);
}

void MainWindow::open_path(const QString& path) {
    if (welcome_shown()) {
        // One path is kept, so a later one replaces it.
        pending_open_ = path;
        return;
    }
    pending_open_.clear();
    show_analysis();
    if (is_picture_name(path)) {
        analysis_view_->read_picture(path);
        return;
    }
    open_dropped_file(path);
}

bool MainWindow::open_dropped_file(const QString& path) {
    show_analysis();
    return analysis_view_->open_file(path, LoadSource::drop);
}

} // namespace tarnwick::gui
