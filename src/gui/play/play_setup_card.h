#pragma once

#include <QFrame>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tarnwick::gui {

class SegmentedControl;

// The Play page's setup card: side, clock, level, starting position and the start button.
// It only shows; the page reads its controls' signals and fills it.
class PlaySetupCard : public QFrame {
    Q_OBJECT
public:
    explicit PlaySetupCard(QWidget* parent = nullptr);

    // Texts that depend on nothing but the language.
    void retranslate(const QString& language);
    // Shows the rating on the slider (without signalling) and as a number.
    void show_rating(int rating);
    // Checks the mode's button and shows the opening card or the endgame list with it.
    void show_mode(int mode);
    void show_opening(const QString& name, const QString& meta);

    SegmentedControl* side() const { return side_; }
    QComboBox* time_combo() const { return time_combo_; }
    QSlider* level_slider() const { return slider_; }
    QLabel* rating_label() const { return rating_; }
    SegmentedControl* modes() const { return modes_; }
    QFrame* opening_card() const { return opening_card_; }
    QLabel* opening_name() const { return opening_name_; }
    QLabel* opening_meta() const { return opening_meta_; }
    QPushButton* choose_opening_button() const { return choose_button_; }
    QComboBox* endgame_combo() const { return endgame_combo_; }
    QPushButton* start_button() const { return start_button_; }

private:
    QLabel* title_;
    QLabel* side_label_;
    QLabel* time_label_;
    QLabel* level_label_;
    QLabel* start_label_;
    SegmentedControl* side_;
    QComboBox* time_combo_;
    QLabel* rating_;
    QSlider* slider_;
    SegmentedControl* modes_;
    QFrame* opening_card_;
    QLabel* opening_name_;
    QLabel* opening_meta_;
    QPushButton* choose_button_;
    QComboBox* endgame_combo_;
    QPushButton* start_button_;
};

} // namespace tarnwick::gui
