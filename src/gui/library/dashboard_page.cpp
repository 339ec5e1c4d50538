/*
 * Draws a page of game statistics from one library::Dashboard and reports the player's filter
 * choices and clicks on costly moves as signals. The constructor first builds the widgets and then
 * calls retranslate, which fills in the texts. Data enters through show_dashboard, which keeps a
 * copy in board_; a new language or theme draws again from that copy. redraw replaces the charts
 * and texts as a whole, so it depends only on board_, language_, theme_ and the section titles.
 * Filter changes are only announced, and the page shows new figures when show_dashboard is called
 * again.
 */
#include "gui/library/dashboard_page.h"

#include "app/i18n.h"
#include "core/play/openings.h"
#include "gui/look/theme.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QScatterSeries>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace tarnwick::gui {

namespace {

constexpr int CHART_HEIGHT = 210;
// Item data of a costly-move row: the game's id here and the half-move within it below. The click
// handler reads them back to say which position to open.
constexpr int GameRole = Qt::UserRole + 1;
constexpr int PlyRole = Qt::UserRole + 2;

// One decimal, so 87 becomes "87.0"; a missing value shows a dash, which keeps it apart from a
// real zero.
QString number(std::optional<double> value) {
    return value ? QString::number(*value, 'f', 1) : QStringLiteral("—");
}

// Family names are shown as they come, except in Chinese, where the name is looked up through
// make_opening.
QString family_text(const QString& family, const QString& language) {
    if (language != QLatin1String(LANGUAGE_ZH)) {
        return family;
    }
    return play::make_opening(family, {}).family_zh;
}

QChartView* make_view(QWidget* parent) {
    // The empty chart is a placeholder that fresh_chart later replaces and deletes.
    auto* view = new QChartView(new QChart(), parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(CHART_HEIGHT);
    // Lets the keyboard reach the chart, so that the description set by describe() can be read
    // out.
    view->setFocusPolicy(Qt::StrongFocus);
    return view;
}

// A new chart in the theme's colours for `view`; the old one and its series and axes go.
// Series colours are set after this, since a chart theme overrides them.
QChart* fresh_chart(QChartView* view, const QString& theme) {
    auto* chart = new QChart();
    // Applied first, because setting a chart theme overwrites the colours and brushes chosen
    // below.
    chart->setTheme(is_dark(theme) ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(8);
    chart->setBackgroundBrush(token_color(theme, "surface"));
    chart->setBackgroundPen(QPen(token_color(theme, "border")));
    chart->legend()->setLabelColor(token_color(theme, "text"));
    // setChart releases the old chart to the caller instead of deleting it. It is fetched before
    // the swap and deleted after it; otherwise each redraw would leak a chart.
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
    return chart;
}

// Reaches only axes already added to the chart, so callers run it after addAxis.
void style_axes(QChart* chart, const QString& theme) {
    for (QAbstractAxis* axis : chart->axes()) {
        axis->setLabelsColor(token_color(theme, "text_muted"));
        axis->setGridLineColor(token_color(theme, "border"));
        axis->setLinePenColor(token_color(theme, "border_strong"));
    }
}

// Gives the chart a text form, the same for screen readers and for the tooltip.
void describe(QChartView* view, const QString& title, const QString& text) {
    view->setAccessibleName(title);
    view->setAccessibleDescription(text);
    view->setToolTip(text);
}

QLabel* title_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName("sectionTitle");
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

DashboardPage::DashboardPage(QWidget* parent)
    : QWidget(parent), language_(DEFAULT_LANGUAGE), theme_(QStringLiteral("light")) {
    build();
    // Fills the captions and, through show_dashboard, draws the still empty board_, so the page
    // shows its "no games" texts until data arrives.
    retranslate(language_);
}

void DashboardPage::build() {
    setObjectName("dashboardPage");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setObjectName("dashboardContent");
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(8);

    auto* filters = new QHBoxLayout();
    date_from_ = new QLineEdit(content);
    date_to_ = new QLineEdit(content);
    colour_ = new QComboBox(content);
    time_control_ = new QComboBox(content);
    filters->addWidget(date_from_, 1);
    filters->addWidget(date_to_, 1);
    filters->addWidget(colour_, 1);
    filters->addWidget(time_control_, 1);
    column->addLayout(filters);

    summary_ = new QLabel(content);
    summary_->setObjectName("mutedLabel");
    summary_->setWordWrap(true);
    column->addWidget(summary_);

    trend_title_ = title_label(content);
    column->addWidget(trend_title_);
    trend_ = make_view(content);
    column->addWidget(trend_);
    phase_title_ = title_label(content);
    column->addWidget(phase_title_);
    phases_ = make_view(content);
    column->addWidget(phases_);
    split_title_ = title_label(content);
    column->addWidget(split_title_);
    split_ = make_view(content);
    column->addWidget(split_);
    openings_title_ = title_label(content);
    column->addWidget(openings_title_);
    openings_ = new QLabel(content);
    openings_->setWordWrap(true);
    openings_->setTextFormat(Qt::PlainText);
    column->addWidget(openings_);
    costly_title_ = title_label(content);
    column->addWidget(costly_title_);
    costly_ = new QListWidget(content);
    costly_->setMinimumHeight(180);
    costly_->setWordWrap(true);
    costly_->setResizeMode(QListView::Adjust);
    costly_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(costly_);
    column->addStretch(1);

    // Sends the complete filter whichever control changed, so a listener need not remember the
    // other three.
    const auto changed = [this] { emit filter_changed(filter()); };
    // Fires when editing ends, by Return or by leaving the field, so half-typed dates do not each
    // start a new filter.
    connect(date_from_, &QLineEdit::editingFinished, this, changed);
    connect(date_to_, &QLineEdit::editingFinished, this, changed);
    connect(colour_, &QComboBox::currentIndexChanged, this, changed);
    connect(time_control_, &QComboBox::currentIndexChanged, this, changed);
    const auto open = [this](QListWidgetItem* item) {
        // The "no games" row carries no game id and reads as 0, so clicking it does nothing.
        if (item && item->data(GameRole).toLongLong() > 0) {
            emit move_requested(item->data(GameRole).toLongLong(), item->data(PlyRole).toInt());
        }
    };
    connect(costly_, &QListWidget::itemActivated, this, open);
    connect(costly_, &QListWidget::itemClicked, this, open);
}

// Dates go out as trimmed text without being parsed here. The "any" entries of both combo boxes
// carry an empty string as data, so an unset filter is an empty field.
library::StatsFilter DashboardPage::filter() const {
    library::StatsFilter filter;
    filter.date_from = date_from_->text().trimmed();
    filter.date_to = date_to_->text().trimmed();
    filter.colour = colour_->currentData().toString();
    filter.time_control = time_control_->currentData().toString();
    return filter;
}

QString DashboardPage::summary_text() const {
    return summary_->text();
}

void DashboardPage::show_dashboard(const library::Dashboard& board) {
    board_ = board;
    // Remembered by value, not by index, since the new board may list the time controls in another
    // order.
    const QString chosen = time_control_->currentData().toString();
    // Clearing and refilling moves the current index. Unblocked, that would emit filter_changed,
    // and a listener answering with a new board would land here again.
    time_control_->blockSignals(true);
    time_control_->clear();
    time_control_->addItem(t("dash_any_time_control", language_), QString());
    for (const QString& control : board.time_controls) {
        time_control_->addItem(control, control);
    }
    // findData gives -1 when the earlier choice is no longer listed; max turns that into 0, the
    // "any" entry.
    time_control_->setCurrentIndex(std::max(0, time_control_->findData(chosen)));
    time_control_->blockSignals(false);
    redraw();
}

void DashboardPage::redraw() {
    const library::Dashboard& board = board_;
    QString summary = board.games == 0
                          ? t("dash_no_games", language_)
                          : t("dash_summary", language_,
                              {{"games", board.games}, {"accuracy", number(board.accuracy)}});
    // Added only when there are games, because the note qualifies the figures before it.
    if (!board.player_known && board.games > 0) {
        summary += QLatin1Char(' ') + t("dash_both_sides", language_);
    }
    summary_->setText(summary);
    summary_->setAccessibleName(summary);

    // Trend: each game's accuracy and the moving average, in date order.
    {
        QChart* chart = fresh_chart(trend_, theme_);
        auto* games = new QScatterSeries();
        games->setName(t("dash_trend_game", language_));
        games->setMarkerSize(7);
        auto* average = new QLineSeries();
        average->setName(t("dash_trend_average", language_, {{"count", library::TREND_WINDOW}}));
        // The chart is a few hundred pixels wide: past a few thousand games every k-th one
        // draws the same picture, and a hundred thousand markers took a second to paint.
        const qsizetype stride =
            std::max<qsizetype>(1, (board.trend.size() + TREND_POINTS - 1) / TREND_POINTS);
        // The stride rounds up, so the loop draws at most TREND_POINTS games. If TREND_POINTS were
        // 400, 1001 games would give (1001 + 399) / 400 = 3 and the loop would visit indices 0, 3,
        // 6 up to 999.
        QList<QPointF> dots;
        QList<QPointF> line;
        for (qsizetype i = 0; i < board.trend.size(); i += stride) {
            // The position comes from the index in the full trend, so skipping games does not
            // shift the others.
            dots.append({double(i + 1), board.trend[i].accuracy});
            line.append({double(i + 1), board.trend[i].average});
        }
        // The last game is drawn even when the stride steps over it, since the text below quotes
        // its figures. With a stride of 3 and 1001 games, 1000 % 3 is 1, so index 1000 is added.
        // An empty trend has a stride of 1 and skips this.
        if (stride > 1 && (board.trend.size() - 1) % stride != 0) {
            const qsizetype last = board.trend.size() - 1;
            dots.append({double(last + 1), board.trend[last].accuracy});
            line.append({double(last + 1), board.trend[last].average});
        }
        games->replace(dots);
        average->replace(line);
        chart->addSeries(games);
        chart->addSeries(average);
        auto* x = new QValueAxis();
        const int count = int(board.trend.size());
        // A game's place in the trend; a margin of one keeps the end points inside.
        x->setRange(0, count + 1);
        x->setLabelFormat("%d");
        // The range from 0 to count + 1 holds count + 2 whole numbers, one tick each while they
        // fit: 3 games give ticks at 0 to 4. No games give 2 ticks, and long trends stop at 7 so
        // the labels do not crowd.
        x->setTickCount(std::clamp(count + 2, 2, 7));
        auto* y = new QValueAxis();
        y->setRange(0, 100);
        y->setLabelFormat("%d");
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        // Both series and both axes must already belong to the chart before they can be attached;
        // without this the series would not follow the ranges set above.
        for (QAbstractSeries* series : chart->series()) {
            series->attachAxis(x);
            series->attachAxis(y);
        }
        QString text = t("dash_no_games", language_);
        // first() and last() need a non-empty list, so an empty trend keeps the "no games" text.
        if (!board.trend.isEmpty()) {
            text = t("dash_trend_text", language_,
                     {{"count", board.trend.size()},
                      {"first", board.trend.first().date},
                      {"last", board.trend.last().date},
                      {"latest", number(board.trend.last().accuracy)},
                      {"average", number(board.trend.last().average)},
                      {"window", library::TREND_WINDOW}});
        }
        describe(trend_, trend_title_->text(), text);
        // Colours come last, once the series and axes are in the chart, because the chart's theme
        // styles them as they are added.
        style_axes(chart, theme_);
        games->setColor(token_color(theme_, "text_muted"));
        games->setBorderColor(token_color(theme_, "text_muted"));
        average->setPen(QPen(token_color(theme_, "accent"), 2));
    }

    const auto group_text = [this](const library::GroupFigures& row, const QString& name) {
        return t("dash_group_text", language_,
                 {{"name", name},
                  {"accuracy", number(row.accuracy)},
                  {"games", row.games},
                  {"inaccuracies", row.inaccuracies},
                  {"mistakes", row.mistakes},
                  {"blunders", row.blunders},
                  {"misses", row.misses}});
    };
    const auto bar_chart = [this](QChartView* view, const QStringList& categories,
                                  const QList<double>& accuracy, const QList<double>& costly) {
        QChart* chart = fresh_chart(view, theme_);
        auto* accuracy_set = new QBarSet(t("dash_accuracy", language_));
        auto* costly_set = new QBarSet(t("dash_costly_per_100", language_));
        for (qsizetype i = 0; i < categories.size(); ++i) {
            // value() yields 0.0 past the end of a list, so a short list gives an empty bar
            // instead of an invalid read.
            accuracy_set->append(accuracy.value(i));
            costly_set->append(costly.value(i));
        }
        auto* series = new QBarSeries();
        series->append(accuracy_set);
        series->append(costly_set);
        chart->addSeries(series);
        auto* x = new QBarCategoryAxis();
        // Bars and categories are matched by position only, so they must stay in the same order.
        x->append(categories);
        auto* y = new QValueAxis();
        // One scale serves both bars: accuracy as a percentage and costly moves as a rate per
        // hundred.
        y->setRange(0, 100);
        y->setLabelFormat("%d");
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        style_axes(chart, theme_);
        accuracy_set->setColor(token_color(theme_, "accent"));
        accuracy_set->setBorderColor(token_color(theme_, "accent"));
        costly_set->setColor(token_color(theme_, "danger"));
        costly_set->setBorderColor(token_color(theme_, "danger"));
    };
    // Mistakes, misses and blunders per hundred of the player's moves, so that phases of
    // different length compare.
    const auto costly_rate = [](const library::GroupFigures& row) {
        // For example, 2 mistakes, 1 blunder and 1 miss in 40 plies give 100 * 4 / 40 = 10. A
        // group without plies gives 0 and avoids the division by zero.
        return row.plies > 0 ? 100.0 * (row.mistakes + row.blunders + row.misses) / row.plies : 0.0;
    };

    // One bar chart's groups: their names, figures and the text that stands for the chart.
    struct Bars {
        QStringList categories;
        QList<double> accuracy;
        QList<double> costly;
        QStringList lines;
    };
    const auto add_group = [&](Bars& bars, const library::GroupFigures& row, const QString& name) {
        bars.categories.append(name);
        // A bar needs a number, so a missing accuracy is drawn as 0; the text line built from the
        // same row shows a dash instead.
        bars.accuracy.append(row.accuracy.value_or(0.0));
        bars.costly.append(costly_rate(row));
        bars.lines.append(group_text(row, name));
    };
    const auto show_bars = [&](QChartView* view, const QString& title, const Bars& bars) {
        bar_chart(view, bars.categories, bars.accuracy, bars.costly);
        describe(view, title,
                 bars.lines.isEmpty() ? t("dash_no_games", language_) : bars.lines.join('\n'));
    };

    Bars phases;
    for (const library::GroupFigures& row : board.phases) {
        // The row's key completes the message key, so a new phase also needs a catalogue entry of
        // that name.
        add_group(phases, row, t("dash_phase_" + row.key, language_));
    }
    show_bars(phases_, phase_title_->text(), phases);

    // Colours and results share one chart, colours first, so the bars follow the order of these
    // two loops.
    Bars split;
    for (const library::GroupFigures& row : board.colours) {
        // A key other than "white" is labelled as black.
        const bool white = row.key == QLatin1String("white");
        add_group(split, row, t(white ? "library_as_white" : "library_as_black", language_));
    }
    for (const library::GroupFigures& row : board.results) {
        add_group(split, row, t("dash_result_" + row.key, language_));
    }
    show_bars(split_, split_title_->text(), split);
    {
        QStringList lines;
        const auto add = [&](const QString& heading, const QList<library::GroupFigures>& rows) {
            // A group without rows loses its heading too, so lines stays empty when both groups
            // are empty and the "no games" text appears.
            if (rows.isEmpty()) {
                return;
            }
            lines.append(heading);
            for (const library::GroupFigures& row : rows) {
                lines.append(QStringLiteral("  ") + t("dash_opening_row", language_,
                                                      {{"name", family_text(row.key, language_)},
                                                       {"accuracy", number(row.accuracy)},
                                                       {"games", row.games}}));
            }
        };
        add(t("dash_openings_best", language_), board.best_openings);
        add(t("dash_openings_worst", language_), board.worst_openings);
        openings_->setText(lines.isEmpty() ? t("dash_no_games", language_) : lines.join('\n'));
        openings_->setAccessibleName(openings_title_->text());
        openings_->setAccessibleDescription(openings_->text());
    }
    // Also deletes the old items, so pointers to them must not be kept across a redraw.
    costly_->clear();
    for (const library::CostlyMove& move : board.costly) {
        // The move number comes from the half-move count, which starts at 1: plies 1 and 2 give
        // move 1, and ply 3 gives move 2.
        const QString text = t("dash_costly_row", language_,
                               {{"white", move.white},
                                {"black", move.black},
                                {"date", move.date},
                                {"move", (move.ply + 1) / 2},
                                {"san", move.san},
                                {"label", move.label},
                                {"loss", QString::number(move.loss, 'f', 1)}});
        // Passing the list as parent appends the item and hands it over to the list.
        auto* item = new QListWidgetItem(text, costly_);
        item->setData(GameRole, move.game_id);
        item->setData(PlyRole, move.ply);
        item->setToolTip(text);
    }
    if (board.costly.isEmpty()) {
        // Added as plain text without item data, which is how the click handler tells it from a
        // real move.
        costly_->addItem(t("dash_no_games", language_));
    }
}

void DashboardPage::retranslate(const QString& language) {
    language_ = language;
    date_from_->setPlaceholderText(t("library_filter_from", language_));
    date_from_->setAccessibleName(t("library_filter_from", language_));
    date_to_->setPlaceholderText(t("library_filter_to", language_));
    date_to_->setAccessibleName(t("library_filter_to", language_));
    // The combo box is rebuilt for its captions, so the choice is kept by its data, which does not
    // change with the language. On the first call the box is empty, and the "any" entry gets
    // selected.
    const QString colour = colour_->currentData().toString();
    // Keeps the rebuild from being announced as a filter change by the player.
    colour_->blockSignals(true);
    colour_->clear();
    colour_->addItem(t("library_any_colour", language_), QString());
    colour_->addItem(t("library_as_white", language_), QStringLiteral("white"));
    colour_->addItem(t("library_as_black", language_), QStringLiteral("black"));
    colour_->setCurrentIndex(std::max(0, colour_->findData(colour)));
    colour_->blockSignals(false);
    colour_->setAccessibleName(t("library_filter_colour", language_));
    time_control_->setAccessibleName(t("dash_time_control", language_));
    trend_title_->setText(t("dash_trend", language_));
    phase_title_->setText(t("dash_phases", language_));
    split_title_->setText(t("dash_split", language_));
    openings_title_->setText(t("dash_openings", language_));
    costly_title_->setText(t("dash_costly", language_));
    costly_->setAccessibleName(t("dash_costly", language_));
    // Must come last: it rebuilds the time controls with the new "any" caption, and redraw reuses
    // the section titles set above as accessible names.
    show_dashboard(board_);
}

void DashboardPage::set_theme(const QString& theme) {
    theme_ = theme;
    // Enough for a theme change, since the colours are looked up anew on each redraw and the
    // filter captions do not depend on them.
    redraw();
}

} // namespace tarnwick::gui
