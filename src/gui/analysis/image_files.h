#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QMimeData;
class QWidget;

namespace tarnwick::gui {

// Asks for a board picture ("action_open_image", "image_filter"); absent when none chosen.
std::optional<QString> choose_board_image(QWidget* parent, const QString& language);

// The one local picture file among dragged data, by its suffix; absent otherwise.
std::optional<QString> dropped_image_file(const QMimeData* data);
// Whether a file name is a picture's, by its suffix.
bool is_picture_name(const QString& path);

// Lets a window take picture files dropped on it: it makes the window accept drops and
// watches its drag events, accepts a drag of one picture file and reports its path on
// the drop. Children that take drops themselves (text editors) keep doing so.
class ImageDropFilter : public QObject {
    Q_OBJECT
public:
    explicit ImageDropFilter(QWidget* window);

signals:
    void image_dropped(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tarnwick::gui
