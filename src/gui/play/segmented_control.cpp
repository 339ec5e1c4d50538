/*
 * Builds a row of equally wide checkable buttons whose group keeps one checked at a time, passing
 * clicks on while checks made by code stay silent.
 */
#include "gui/play/segmented_control.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace tarnwick::gui {

SegmentedControl::SegmentedControl(int count, QWidget* parent)
    : QFrame(parent), group_(new QButtonGroup(this)) {
    setObjectName("segmentedControl");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    group_->setExclusive(true);
    for (int id = 0; id < count; ++id) {
        auto* button = new QPushButton(this);
        button->setObjectName("segmentButton");
        button->setCheckable(true);
        button->setAutoDefault(false);
        group_->addButton(button, id);
        layout->addWidget(button, 1);
        buttons_.append(button);
    }
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::clicked);
}

void SegmentedControl::set_text(int id, const QString& text) {
    // An id outside the row gives a null button, so the call does nothing.
    if (QPushButton* b = button(id)) {
        b->setText(text);
        b->setAccessibleName(text);
    }
}

void SegmentedControl::set_checked(int id) {
    // The group still unchecks the previous button while its signals are blocked.
    const QSignalBlocker blocker(group_);
    if (QPushButton* b = button(id)) {
        b->setChecked(true);
    }
}

// Gives -1 until a button has been checked, since the constructor checks none.
int SegmentedControl::checked() const {
    return group_->checkedId();
}

} // namespace tarnwick::gui
