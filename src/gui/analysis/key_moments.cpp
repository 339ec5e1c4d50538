/*
 * Shows a row-wrapped grid of buttons, one for each key moment, under a small heading. A new list
 * of moments goes through rebuild(), which replaces the buttons, and ends in update_texts(), which
 * fills in text, tooltip and icon. Theme and language changes go straight to update_texts() and
 * keep the buttons. A click leaves as a ply number.
 */
#include "gui/analysis/key_moments.h"

#include "app/i18n.h"
#include "gui/look/icons.h"
#include "gui/look/theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::gui {

KeyMoments::KeyMoments(QWidget* parent)
    : QWidget(parent), language_(QString::fromLatin1(DEFAULT_LANGUAGE)), heading_(new QLabel(this)),
      grid_(new QGridLayout) {
    setObjectName(QStringLiteral("keyMoments"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    heading_->setObjectName(QStringLiteral("mutedLabel"));
    layout->addWidget(heading_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(4);
    grid_->setVerticalSpacing(4);
    layout->addLayout(grid_);
    // With no moments yet, this also hides the widget.
    update_texts();
}

void KeyMoments::set_moments(const QList<review::KeyMoment>& moments) {
    // An equal list keeps its buttons, so repeated updates do not recreate them.
    if (moments == moments_) {
        return;
    }
    moments_ = moments;
    rebuild();
}

void KeyMoments::set_theme(const QString& theme) {
    theme_ = normalize_theme(theme);
    update_texts();
}

void KeyMoments::retranslate(const QString& language) {
    language_ = language;
    update_texts();
}

void KeyMoments::rebuild() {
    // Each button leaves the grid before it is deleted, and the vector is emptied afterwards so
    // that no dead pointers remain.
    for (QPushButton* button : buttons_) {
        grid_->removeWidget(button);
        delete button;
    }
    buttons_.clear();
    for (qsizetype i = 0; i < moments_.size(); ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("momentButton"));
        button->setIconSize(QSize(14, 14));
        // The ply is copied into the handler, which therefore does not depend on the list later.
        const int ply = moments_[i].ply;
        connect(button, &QPushButton::clicked, this, [this, ply] { emit ply_selected(ply); });
        // Fills row by row: with three columns, index 4 lands in row 1, column 1.
        grid_->addWidget(button, int(i) / COLUMNS, int(i) % COLUMNS);
        buttons_.push_back(button);
    }
    // All columns get equal stretch even when some are empty, so a single button does not take the
    // whole width.
    for (int column = 0; column < COLUMNS; ++column) {
        grid_->setColumnStretch(column, 1);
    }
    update_texts();
}

void KeyMoments::update_texts() {
    heading_->setText(t("moments_heading", language_));
    setAccessibleName(heading_->text());
    // Relies on buttons_ and moments_ running in parallel, which rebuild() ensures before calling
    // here.
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const review::KeyMoment& moment = moments_[qsizetype(i)];
        QPushButton* button = buttons_[i];
        button->setText(moment.move);
        const QString label = moment.label ? review::to_text(*moment.label) : QString();
        const QString described = t("moments_button", language_,
                                    {{"move", moment.move},
                                     {"label", label},
                                     {"loss", QString::number(moment.swing, 'f', 1)}});
        button->setToolTip(described);
        button->setAccessibleName(described);
        button->setIcon(moment.label
                            ? action_icon(theme_, move_label_icon(*moment.label),
                                          {.size = 14, .color = move_label_color(*moment.label)})
                            : QIcon());
    }
    setVisible(!moments_.isEmpty());
}

} // namespace tarnwick::gui
