#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QButtonGroup;
class QPushButton;

namespace tarnwick::gui {

// A row of exclusive checkable buttons that the shared style sheet draws as one control.
// Button ids are their positions.
class SegmentedControl : public QFrame {
    Q_OBJECT
public:
    SegmentedControl(int count, QWidget* parent = nullptr);

    QPushButton* button(int id) const { return buttons_.value(id); }
    int count() const { return int(buttons_.size()); }
    void set_text(int id, const QString& text);
    // Checks one button without reporting a click.
    void set_checked(int id);
    int checked() const;

signals:
    // The player clicked a button (also the one already checked).
    void clicked(int id);

private:
    QButtonGroup* group_;
    QList<QPushButton*> buttons_;
};

} // namespace tarnwick::gui
