/*
 * Creates the update prompts and the image drop filter, and connects their signals to closing the
 * window and to reading the dropped picture.
 */
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/image_files.h"
#include "gui/main_window.h"
#include "gui/updates/update_prompts.h"

namespace tarnwick::gui {

void MainWindow::connect_updates_and_images() {
    updates_ = new UpdatePrompts(this);
    updates_->set_language(preferences_->language());
    connect(updates_, &UpdatePrompts::close_requested, this, [this] {
        // Set before close(), which delivers the close event before it returns.
        installing_update_ = true;
        close();
    });

    auto* drops = new ImageDropFilter(this);
    connect(drops, &ImageDropFilter::image_dropped, this, [this](const QString& path) {
        if (!welcome_shown()) {
            show_analysis();
            analysis_view_->read_picture(path);
        }
    });
}

} // namespace tarnwick::gui
