#pragma once

#include "core/library/library_stats.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

class QChartView;

namespace tarnwick::gui {

// The Statistics tab: how the player plays, over the reviewed games of the library. An
// accuracy trend, accuracy and costly labels by phase, by opening family, colour and
// result, and the moves that cost most (each a click away). Every chart carries its figures
// as text too (its accessible description and tooltip). It only shows what it is given and
// reports the filters and the clicks.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    // The most games the trend chart draws one by one.
    static constexpr qsizetype TREND_POINTS = 2000;

    explicit DashboardPage(QWidget* parent = nullptr);

    void show_dashboard(const tarnwick::library::Dashboard& board);
    void retranslate(const QString& language);
    void set_theme(const QString& theme);
    library::StatsFilter filter() const;

    QString summary_text() const;
    QChartView* trend_view() const { return trend_; }
    QChartView* phase_view() const { return phases_; }
    QChartView* split_view() const { return split_; }
    QListWidget* costly_list() const { return costly_; }
    QComboBox* colour_filter() const { return colour_; }

signals:
    void filter_changed(const tarnwick::library::StatsFilter& filter);
    // A costly move was clicked: open that game at that ply.
    void move_requested(qint64 game_id, int ply);

private:
    void build();
    void redraw();

    QString language_;
    QString theme_;
    library::Dashboard board_;
    QLineEdit* date_from_;
    QLineEdit* date_to_;
    QComboBox* colour_;
    QComboBox* time_control_;
    QLabel* summary_;
    QLabel* trend_title_;
    QChartView* trend_;
    QLabel* phase_title_;
    QChartView* phases_;
    QLabel* split_title_;
    QChartView* split_;
    QLabel* openings_title_;
    QLabel* openings_;
    QLabel* costly_title_;
    QListWidget* costly_;
};

} // namespace tarnwick::gui
