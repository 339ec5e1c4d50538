/*
 * Builds and runs the row with the hint box, the evaluation value and the depth choice. Changes
 * made by the user leave as hint_toggled and depth_chosen, while the setters called from code stay
 * silent. The value label keeps a constant place in the row: it retains its space when hidden, and
 * keep_value_height measures it again whenever the font, style or language changes.
 */
#include "gui/board/eval_controls.h"

#include "app/analysis_limits.h"
#include "app/i18n.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace tarnwick::gui {

EvalControls::EvalControls(QWidget* parent)
    : QWidget(parent), hint_box_(new QCheckBox(this)), value_label_(new QLabel(this)),
      depth_label_(new QLabel(this)), depth_box_(new QComboBox(this)) {
    setObjectName("evalControls");
    // The style sheet's background needs a styled widget, not a bare container.
    setAttribute(Qt::WA_StyledBackground, true);
    value_label_->setObjectName("evalValue");
    // Keeping its room while empty keeps the row's height, so the board never jumps.
    QSizePolicy keep = value_label_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    value_label_->setSizePolicy(keep);
    value_label_->hide();
    for (const int depth : EVAL_DEPTH_OPTIONS) {
        // The depth is stored as item data beside its text, and select_depth, selected_depth and
        // depth_chosen work with that number, not with the row.
        depth_box_->addItem(QString::number(depth), depth);
    }
    depth_label_->setBuddy(depth_box_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 8, 3);
    row->setSpacing(8);
    row->addWidget(hint_box_);
    row->addWidget(value_label_);
    row->addStretch(1);
    row->addWidget(depth_label_);
    row->addWidget(depth_box_);

    keep_value_height();
    connect(hint_box_, &QCheckBox::toggled, this, &EvalControls::hint_toggled);
    // activated is emitted only for a choice made by the user, whereas toggled above also fires on
    // setChecked, which is why set_hint_checked needs its blocker.
    connect(depth_box_, &QComboBox::activated, this,
            [this](int row) { emit depth_chosen(depth_box_->itemData(row).toInt()); });
}

void EvalControls::set_hint_checked(bool checked) {
    const QSignalBlocker quiet(hint_box_);
    hint_box_->setChecked(checked);
}

bool EvalControls::select_depth(int depth) {
    const int row = depth_box_->findData(depth);
    // findData gives -1 for a depth that is not in the list.
    if (row < 0) {
        return false;
    }
    const QSignalBlocker quiet(depth_box_);
    depth_box_->setCurrentIndex(row);
    return true;
}

int EvalControls::selected_depth() const {
    return depth_box_->currentData().toInt();
}

void EvalControls::set_value_text(const QString& text) {
    value_label_->setText(text);
    value_label_->setVisible(!text.isEmpty());
}

QString EvalControls::value_text() const {
    return value_label_->text();
}

void EvalControls::retranslate(const QString& language) {
    hint_box_->setText(t("hint_toggle", language));
    hint_box_->setAccessibleName(hint_box_->text());
    depth_label_->setText(t("eval_depth", language));
    depth_box_->setAccessibleName(depth_label_->text());
    keep_value_height();
}

void EvalControls::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        keep_value_height();
    }
}

// The row is as tall with a value as without one, so the board does not move when the first
// evaluation arrives.
void EvalControls::keep_value_height() {
    // The text is swapped for a sample value, measured and put back. Writing to the label directly
    // leaves its visibility alone, which set_value_text would change.
    const QString text = value_label_->text();
    value_label_->setMinimumHeight(0);
    value_label_->setText(QStringLiteral("+0.00"));
    // Applies any pending style first, so that the size hint is taken with the final font.
    value_label_->ensurePolished();
    const int height = value_label_->sizeHint().height();
    value_label_->setText(text);
    value_label_->setMinimumHeight(height);
}

} // namespace tarnwick::gui
