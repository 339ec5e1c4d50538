#include "app/i18n.h"
#include "chess/pgn_reader.h"
#include "chess/position.h"
#include "core/coach/chat_worker.h"
#include "core/engine/analysis_worker.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_workspace.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/image_files.h"
#include "gui/analysis/image_read_controller.h"
#include "gui/board/board_widget.h"
#include "gui/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTabWidget>

namespace tarnwick::gui {

namespace {

// The one local .pgn file a drop carries, or empty.
QString dropped_pgn(const QMimeData* mime) {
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
    module_ = QStringLiteral("analysis");
    show_module();
    workspace_->open_pgn_file_dialog();
}

void MainWindow::paste_game() {
    if (welcome_shown()) {
        return;
    }
    take_game_text(QApplication::clipboard()->text());
}

bool MainWindow::take_game_text(const QString& text) {
    const QString trimmed = text.trimmed();
    module_ = QStringLiteral("analysis");
    show_module();
    side_tabs_->setCurrentWidget(analysis_page_);

    // Whatever else the clipboard holds must not replace the editor's text.
    const std::string utf8 = trimmed.toStdString();
    const auto position = chess::Position::from_fen(utf8);
    const bool is_fen = position && position->is_valid();
    const auto game = is_fen ? std::nullopt : chess::read_game(utf8);
    if (!is_fen && (!game || game->main_line().empty())) {
        analysis_page_->set_status(t("paste_no_game", language_));
        return false;
    }
    return workspace_->paste_text(trimmed);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!welcome_shown() && !dropped_pgn(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = dropped_pgn(event->mimeData());
    if (welcome_shown() || path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    open_dropped_file(path);
}

void MainWindow::open_path(const QString& path) {
    if (welcome_shown()) {
        pending_open_ = path;
        return;
    }
    pending_open_.clear();
    if (is_picture_name(path)) {
        module_ = QStringLiteral("analysis");
        show_module();
        image_reader_->read_image(path, board_->is_editing());
        return;
    }
    open_dropped_file(path);
}

bool MainWindow::open_dropped_file(const QString& path) {
    module_ = QStringLiteral("analysis");
    show_module();
    return workspace_->open_pgn_file(path);
}

} // namespace tarnwick::gui
