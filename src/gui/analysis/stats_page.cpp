/*
 * Builds a page with a name line, three figure cards, a history table and a delete button, and
 * fills it from a profile. Fixed wording is set by retranslate() and values by refresh(), which
 * also uses the language that retranslate() stored. The page keeps no copy of the profile, so a
 * changed history shows only after another refresh().
 */
#include "gui/analysis/stats_page.h"

#include "app/i18n.h"
#include "gui/analysis/accuracy_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace tarnwick::gui {

namespace {

// Indexes values_ and captions_; the caption keys in retranslate() have to stay in this order.
enum Figure { GAMES, AVERAGE, LATEST };

// Leaves out the editable flag, so the cell can be selected but not changed. The table takes
// ownership once the item is passed to setItem().
QTableWidgetItem* centred_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

StatsPage::StatsPage(QWidget* parent)
    : QWidget(parent), language_(QString::fromLatin1(DEFAULT_LANGUAGE)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    username_label_ = new QLabel(this);
    username_label_->setObjectName("mutedLabel");
    layout->addWidget(username_label_);

    auto* cards = new QHBoxLayout();
    cards->setSpacing(10);
    for (int i = 0; i < 3; ++i) {
        auto* card = new QFrame(this);
        card->setObjectName("statCard");
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(14, 12, 14, 12);
        card_layout->setSpacing(2);
        values_[i] = new QLabel(NO_VALUE, card);
        values_[i]->setObjectName("statValue");
        captions_[i] = new QLabel(card);
        captions_[i]->setObjectName("statCaption");
        captions_[i]->setWordWrap(true);
        card_layout->addWidget(values_[i]);
        card_layout->addWidget(captions_[i]);
        // A caption that wraps in a narrow panel must not push its neighbours' lines apart.
        card_layout->addStretch(1);
        // Equal stretch factors share the width evenly between the three cards.
        cards->addWidget(card, 1);
    }
    layout->addLayout(cards);

    no_data_label_ = new QLabel(this);
    no_data_label_->setObjectName("mutedLabel");
    no_data_label_->setWordWrap(true);
    layout->addWidget(no_data_label_);

    table_ = new QTableWidget(0, 2, this);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->verticalHeader()->hide();
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    delete_button_ = new QPushButton(this);
    delete_button_->setEnabled(false);
    footer->addWidget(delete_button_);
    layout->addLayout(footer);

    // The click is passed on as a signal and nothing is deleted here; the table keeps its rows
    // until refresh() is called with the new profile.
    connect(delete_button_, &QPushButton::clicked, this, &StatsPage::history_cleared);
    // Both calls use the widgets made above, so they come last. The first supplies the captions
    // and headers, the second puts the page in its empty state.
    retranslate(language_);
    refresh(std::nullopt);
}

void StatsPage::refresh(const std::optional<Profile>& profile) {
    // Dropping the rows deletes their old items, so the early return below leaves an empty table.
    table_->setRowCount(0);
    if (!profile) {
        for (QLabel* value : values_) {
            value->setText(NO_VALUE);
        }
        no_data_label_->show();
        delete_button_->setEnabled(false);
        return;
    }
    username_label_->setText(t("stat_username", language_, {{"username", profile->username}}));

    QList<double> accuracies;
    for (const HistoryEntry& entry : profile->history) {
        accuracies << entry.accuracy;
    }
    // The count comes from the profile's own total, not from the history, so it can differ from
    // the number of rows.
    values_[GAMES]->setText(QString::number(profile->total_games));
    const std::optional<QString> mean = mean_one_decimal(accuracies);
    values_[AVERAGE]->setText(mean ? *mean + "%" : NO_VALUE);
    // An absent value and a NaN or infinite one both end up as the dash.
    const std::optional<double> latest = profile->latest_accuracy;
    values_[LATEST]->setText(latest && std::isfinite(*latest) ? one_decimal(*latest) + "%"
                                                              : NO_VALUE);

    // The rows must exist before setItem() can place anything in them.
    table_->setRowCount(int(profile->history.size()));
    int row = 0;
    // Walks the history backwards: entries A, B, C land in rows 0, 1, 2 as C, B, A.
    for (auto entry = profile->history.crbegin(); entry != profile->history.crend(); ++entry) {
        // An accuracy that is not finite leaves this cell blank, but the game still gets its row
        // and date.
        const QString performance = std::isfinite(entry->accuracy)
                                        ? performance_word(entry->accuracy, language_) + " (" +
                                              one_decimal(entry->accuracy) + "%)"
                                        : QString();
        table_->setItem(row, 0, centred_item(entry->date));
        table_->setItem(row, 1, centred_item(performance));
        ++row;
    }
    no_data_label_->setVisible(profile->history.isEmpty());
    delete_button_->setEnabled(!profile->history.isEmpty());
}

// The name line and the performance words are written by refresh() in the stored language, so they
// take up a new one at the next refresh().
void StatsPage::retranslate(const QString& language) {
    language_ = language;
    // Same order as Figure, since position i here labels the value in values_[i].
    const char* captions[] = {"stat_games_caption", "stat_avg_caption", "stat_latest_caption"};
    for (int i = 0; i < 3; ++i) {
        captions_[i]->setText(t(captions[i], language));
    }
    no_data_label_->setText(t("stat_no_data", language));
    table_->setHorizontalHeaderLabels({t("hist_date", language), t("hist_performance", language)});
    table_->setAccessibleName(t("a11y_history_table", language));
    delete_button_->setText(t("stat_clear_history", language));
    delete_button_->setAccessibleName(delete_button_->text());
}

// Returns the text as displayed, so it is NO_VALUE rather than "0" before a profile has been
// shown.
QString StatsPage::games_text() const {
    return values_[GAMES]->text();
}

// Includes the percent sign, or is NO_VALUE when there is no mean.
QString StatsPage::average_text() const {
    return values_[AVERAGE]->text();
}

QString StatsPage::latest_text() const {
    return values_[LATEST]->text();
}

} // namespace tarnwick::gui
