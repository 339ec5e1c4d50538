#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace tarnwick::gui {

// The row above the analysis board: the hint box, the evaluation value, and the depth of
// the live evaluation. Only the player's own changes are signalled.
class EvalControls : public QWidget {
    Q_OBJECT
public:
    explicit EvalControls(QWidget* parent = nullptr);

    void set_hint_checked(bool checked);
    // Selects the depth's item; false (and nothing changes) when it is not offered.
    bool select_depth(int depth);
    int selected_depth() const;
    // Shows the value, or hides the label when `text` is empty.
    void set_value_text(const QString& text);
    QString value_text() const;
    void retranslate(const QString& language);

    QCheckBox* hint_box() const { return hint_box_; }
    QComboBox* depth_box() const { return depth_box_; }
    QLabel* value_label() const { return value_label_; }

signals:
    void hint_toggled(bool enabled);
    void depth_chosen(int depth);

protected:
    void changeEvent(QEvent* event) override;

private:
    void keep_value_height();

    QCheckBox* hint_box_;
    QLabel* value_label_;
    QLabel* depth_label_;
    QComboBox* depth_box_;
};

} // namespace tarnwick::gui
