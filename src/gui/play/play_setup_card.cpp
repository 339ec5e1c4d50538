/*
 * Lays out the card a player fills in before a game and gives the page narrow setters for the
 * parts that change. The constructor builds the widgets from top to bottom without any text;
 * retranslate() fills the fixed captions, while show_rating(), show_mode() and show_opening()
 * bring in values the page holds. No signal is connected here, so dragging the slider leaves the
 * number above it unchanged until the page answers with show_rating().
 */
#include "gui/play/play_setup_card.h"

#include "app/i18n.h"
#include "app/play_strength.h"
#include "gui/play/segmented_control.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

QLabel* field_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName("fieldLabel");
    return label;
}

} // namespace

// The opening card and the endgame list both start unhidden and no segment starts checked, so
// show_mode() has to run before the card is first shown. Both combo boxes are left empty for the
// page to fill.
PlaySetupCard::PlaySetupCard(QWidget* parent) : QFrame(parent) {
    setObjectName("panelCard");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    title_ = new QLabel(this);
    title_->setObjectName("setupTitle");
    layout->addWidget(title_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    side_label_ = field_label(this);
    time_label_ = field_label(this);
    side_ = new SegmentedControl(2, this);
    time_combo_ = new QComboBox(this);
    time_combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(side_label_, 0, 0);
    grid->addWidget(time_label_, 0, 1);
    grid->addWidget(side_, 1, 0);
    grid->addWidget(time_combo_, 1, 1);
    layout->addLayout(grid);

    auto* level_row = new QHBoxLayout;
    level_label_ = field_label(this);
    rating_ = new QLabel(this);
    rating_->setMinimumWidth(44);
    rating_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    level_row->addWidget(level_label_);
    level_row->addStretch(1);
    level_row->addWidget(rating_);
    layout->addLayout(level_row);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(PLAY_RATING_MIN, PLAY_RATING_MAX);
    // The steps govern keys and wheel only. A drag can stop on any whole number in the range, so a
    // value read from the slider need not be a multiple of PLAY_RATING_STEP.
    slider_->setSingleStep(PLAY_RATING_STEP);
    slider_->setPageStep(2 * PLAY_RATING_STEP);
    layout->addWidget(slider_);

    start_label_ = field_label(this);
    layout->addWidget(start_label_);
    modes_ = new SegmentedControl(3, this);
    layout->addWidget(modes_);

    opening_card_ = new QFrame(this);
    opening_card_->setObjectName("positionCard");
    auto* card = new QHBoxLayout(opening_card_);
    card->setContentsMargins(12, 10, 12, 10);
    card->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    opening_name_ = new QLabel(opening_card_);
    opening_name_->setObjectName("positionName");
    opening_name_->setWordWrap(true);
    opening_meta_ = new QLabel(opening_card_);
    opening_meta_->setObjectName("positionMeta");
    opening_meta_->setWordWrap(true);
    texts->addWidget(opening_name_);
    texts->addWidget(opening_meta_);
    choose_button_ = new QPushButton(opening_card_);
    choose_button_->setIconSize(QSize(14, 14));
    choose_button_->setAutoDefault(false);
    card->addLayout(texts, 1);
    card->addWidget(choose_button_, 0, Qt::AlignVCenter);
    layout->addWidget(opening_card_);

    endgame_combo_ = new QComboBox(this);
    endgame_combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(endgame_combo_);

    start_button_ = new QPushButton(this);
    start_button_->setObjectName("primaryButton");
    start_button_->setIconSize(QSize(16, 16));
    layout->addWidget(start_button_);
}

void PlaySetupCard::retranslate(const QString& language) {
    title_->setText(t("play_setup_title", language));
    side_label_->setText(t("play_side_label", language));
    time_label_->setText(t("play_time_label", language));
    level_label_->setText(t("play_level_label", language));
    start_label_->setText(t("play_start_position_label", language));
    // These ids are the segments' positions and must stay below the counts given in the
    // constructor, two sides and three modes; show_mode() relies on the same mode numbers.
    side_->set_text(0, t("play_side_white", language));
    side_->set_text(1, t("play_side_black", language));
    modes_->set_text(0, t("play_start_standard", language));
    modes_->set_text(1, t("play_start_opening", language));
    modes_->set_text(2, t("play_start_endgame", language));
    // Combo boxes and sliders carry no caption of their own, so assistive tools get the text of
    // the label beside them.
    time_combo_->setAccessibleName(t("play_time_label", language));
    slider_->setAccessibleName(t("play_level_label", language));
    endgame_combo_->setAccessibleName(t("play_endgame_label", language));
    choose_button_->setText(t("play_choose_opening", language));
    choose_button_->setAccessibleName(t("play_choose_opening", language));
    start_button_->setText(t("play_start", language));
    start_button_->setAccessibleName(t("play_start", language));
}

void PlaySetupCard::show_rating(int rating) {
    {
        // Without the blocker a page that answers valueChanged would take this update for the
        // player's own. The rating must lie within the slider's range: setValue() clamps it, while
        // the label prints it as given.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(rating);
    }
    rating_->setText(QString::number(rating));
}

// Mode 0 hides both extras, 1 shows the opening card and 2 the endgame list. The check is silent,
// so calling this from a handler of the modes' clicked() does not set it off again.
void PlaySetupCard::show_mode(int mode) {
    modes_->set_checked(mode);
    opening_card_->setVisible(mode == 1);
    endgame_combo_->setVisible(mode == 2);
}

void PlaySetupCard::show_opening(const QString& name, const QString& meta) {
    opening_name_->setText(name);
    opening_meta_->setText(meta);
    // The card keeps the height it had for the old texts unless told its own changed.
    opening_card_->updateGeometry();
}

} // namespace tarnwick::gui
