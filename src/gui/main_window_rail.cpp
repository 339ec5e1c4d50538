/*
 * Implements the module strip at the window's edge and the side panel's full-width tabs.
 * ModuleRail keeps one entry per module in entries_, and its methods look modules up there by id.
 * A click emits module_selected, while set_active moves the check mark without emitting it, so the
 * owner can answer a click by calling set_active. Labels start empty and are filled by
 * retranslate. SideTabBar takes its width from its parent and divides it among the tabs.
 */
#include "gui/main_window_rail.h"

#include "app/i18n.h"
#include "gui/look/icons.h"

#include <QButtonGroup>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick::gui {

ModuleRail::ModuleRail(QWidget* parent) : QWidget(parent) {
    setObjectName("moduleRail");
    // The sheet paints the rail's background only on a styled widget.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(RAIL_WIDTH);
    setAccessibleName(QStringLiteral("moduleRail"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, 14, 8, 14);
    layout_->setSpacing(4);
    // This stretch must stay the last item of the layout: add_module counts on it when it works
    // out where to insert.
    layout_->addStretch(1);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
}

// The button belongs to the rail. Its icon uses the current theme, and the id serves as its
// accessible name until retranslate sets the label.
QToolButton* ModuleRail::add_module(const QString& module_id, const QString& label_key,
                                    const QString& icon_name) {
    auto* button = new QToolButton(this);
    button->setObjectName("railModule");
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(20, 20));
    button->setFixedHeight(40);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(rail_icon(theme_, icon_name));
    button->setAccessibleName(module_id);
    group_->addButton(button);
    // Buttons stand above the stretch that fills the rest of the rail.
    layout_->insertWidget(layout_->count() - 1, button);
    entries_.append({module_id, label_key, icon_name, button, nullptr});
    // clicked does not fire on setChecked, so set_active cannot set off another selection.
    connect(button, &QToolButton::clicked, this,
            [this, module_id] { emit module_selected(module_id); });
    return button;
}

// The label is created on first use and then reused. An unknown id changes nothing.
void ModuleRail::set_note(const QString& module_id, const QString& text) {
    for (Entry& entry : entries_) {
        if (entry.id != module_id) {
            continue;
        }
        if (!entry.note) {
            entry.note = new QLabel(this);
            entry.note->setObjectName("mutedLabel");
            entry.note->setAlignment(Qt::AlignCenter);
            entry.note->setWordWrap(true);
            // Placed by the button's own position, so notes under earlier modules do not shift it
            // to the wrong place.
            layout_->insertWidget(layout_->indexOf(entry.button) + 1, entry.note);
        }
        entry.note->setText(text);
        entry.note->setAccessibleName(text);
        entry.note->setVisible(!text.isEmpty());
        entry.button->setAccessibleDescription(text);
    }
}

QString ModuleRail::note(const QString& module_id) const {
    for (const Entry& entry : entries_) {
        // isHidden reports an explicit hide. isVisible would also be false while the window itself
        // is not shown, and the note would seem to be missing.
        if (entry.id == module_id && entry.note && !entry.note->isHidden()) {
            return entry.note->text();
        }
    }
    return {};
}

void ModuleRail::set_theme(const QString& theme) {
    theme_ = theme;
    for (const Entry& entry : entries_) {
        entry.button->setIcon(rail_icon(theme_, entry.icon_name));
    }
}

// An id without a button leaves the whole rail unchecked, just like an absent one.
void ModuleRail::set_active(const std::optional<QString>& module_id) {
    // An exclusive group refuses to uncheck its last checked button.
    group_->setExclusive(false);
    for (const Entry& entry : entries_) {
        entry.button->setChecked(module_id && entry.id == *module_id);
    }
    group_->setExclusive(true);
}

void ModuleRail::retranslate(const QString& language) {
    for (const Entry& entry : entries_) {
        const QString text = t(entry.label_key, language);
        entry.button->setText(text);
        entry.button->setAccessibleName(text);
    }
}

QToolButton* ModuleRail::button(const QString& module_id) const {
    for (const Entry& entry : entries_) {
        if (entry.id == module_id) {
            return entry.button;
        }
    }
    return nullptr;
}

std::optional<QString> ModuleRail::active() const {
    for (const Entry& entry : entries_) {
        if (entry.button->isChecked()) {
            return entry.id;
        }
    }
    return std::nullopt;
}

SideTabBar::SideTabBar(QWidget* parent) : QTabBar(parent) {
    setExpanding(true);
    setCursor(Qt::PointingHandCursor);
}

// Asks for the parent's full width when the tabs alone need less, so the bar has room to share
// out.
QSize SideTabBar::sizeHint() const {
    QSize hint = QTabBar::sizeHint();
    if (parentWidget() && parentWidget()->width() > hint.width()) {
        hint.setWidth(parentWidget()->width());
    }
    return hint;
}

QSize SideTabBar::minimumSizeHint() const {
    // The captions must stay readable: the bar never gets narrower than all of them.
    int width = 0;
    for (int i = 0; i < count(); ++i) {
        // Uses the base class's hint on purpose. Three captions of 70 in a bar of 300 give a
        // minimum of 210; the stretched tabs of 100 would give 300, and the bar could not shrink
        // again.
        width += QTabBar::tabSizeHint(i).width();
    }
    return {width, QTabBar::minimumSizeHint().height()};
}

QSize SideTabBar::tabSizeHint(int index) const {
    QSize hint = QTabBar::tabSizeHint(index);
    if (count() > 0) {
        // With a width of 300 and three tabs each gets at least 100, while a caption that needs
        // 130 keeps 130. The check above avoids dividing by zero.
        hint.setWidth(std::max(hint.width(), width() / count()));
    }
    return hint;
}

SideTabs::SideTabs(QWidget* parent) : QTabWidget(parent) {
    // Qt requires the bar to be replaced before the first tab is added.
    setTabBar(new SideTabBar(this));
}

} // namespace tarnwick::gui
