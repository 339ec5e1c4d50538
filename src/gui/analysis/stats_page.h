#pragma once

#include "data/profile.h"

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tarnwick::gui {

// The Statistics tab: the player's name, games / average / latest accuracy, and the recorded
// games newest first. It only shows the profile it is given; the window deletes the history
// when the page asks.
class StatsPage : public QWidget {
    Q_OBJECT
public:
    // Shown for a figure without a value.
    static inline const QString NO_VALUE = QStringLiteral("\u2014");

    explicit StatsPage(QWidget* parent = nullptr);

    // Shows `profile`; absent leaves the name line and shows the empty state.
    void refresh(const std::optional<Profile>& profile);
    void retranslate(const QString& language);

    QString games_text() const;
    QString average_text() const;
    QString latest_text() const;
    QTableWidget* table() const { return table_; }

signals:
    void history_cleared();

private:
    QString language_;
    QLabel* username_label_;
    std::array<QLabel*, 3> values_{};
    std::array<QLabel*, 3> captions_{};
    QLabel* no_data_label_;
    QTableWidget* table_;
    QPushButton* delete_button_;
};

} // namespace tarnwick::gui
