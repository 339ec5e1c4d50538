#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_workspace.h"
#include "gui/analysis/image_files.h"
#include "gui/analysis/image_read_controller.h"
#include "gui/board/board_widget.h"
#include "gui/main_window.h"
#include "gui/updates/update_prompts.h"

#include <QTabWidget>

namespace tarnwick::gui {

void MainWindow::connect_updates_and_images() {
    updates_ = new UpdatePrompts(this);
    updates_->set_language(language_);
    connect(updates_, &UpdatePrompts::close_requested, this, [this] {
        installing_update_ = true;
        close();
    });

    image_reader_ = new ImageReadController(this);
    image_reader_->set_language(language_);
    connect(analysis_page_, &AnalysisPage::image_requested, this,
            [this] { ask_and_read_image(this, language_, *image_reader_, board_->is_editing()); });
    auto* drops = new ImageDropFilter(this);
    connect(drops, &ImageDropFilter::image_dropped, this, [this](const QString& path) {
        if (!welcome_shown()) {
            image_reader_->read_image(path, board_->is_editing());
        }
    });
    // An analysis asked for after the picture wins: the reading is dropped.
    connect(analysis_page_, &AnalysisPage::analyze_requested, image_reader_,
            &ImageReadController::drop_reading);
    // Opened in the board's editor even when doubtful (two kings, say): the status line
    // warns, the unsure squares are outlined, and the player says who is to move, which
    // applies it.
    connect(image_reader_, &ImageReadController::position_read, this,
            [this](const QString& fen, bool turned, const QList<int>& doubtful) {
                module_ = QStringLiteral("analysis");
                show_module();
                side_tabs_->setCurrentWidget(analysis_page_);
                analysis_page_->show_editor();
                board_->review_reading(fen, turned, doubtful);
            });
    connect(image_reader_, &ImageReadController::status_changed, analysis_page_,
            &AnalysisPage::set_status);
}

} // namespace tarnwick::gui
