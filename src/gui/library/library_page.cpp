/*
 * Builds the library screen, turns filter edits, header clicks and button presses into signals,
 * and shows the answers. A changed filter ends in request_list, which stores the query in
 * requested_ and emits it; the reply reaches show_list, which drops it unless it still equals
 * requested_. The count and the button states follow from the model and the table's selection.
 * show_queue keeps its last arguments so that retranslate can word them again in another language.
 * No list is asked for until set_library has been given a library with a store.
 */
#include "gui/library/library_page.h"

#include "app/i18n.h"
#include "gui/library/library_controller.h"
#include "gui/library/library_model.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

// The label doubles as the accessible name, so a button whose text changes, such as pause turning
// into resume, is announced by its current word.
void set_text(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(text);
}

void set_placeholder(QLineEdit* edit, const QString& text) {
    edit->setPlaceholderText(text);
    edit->setAccessibleName(text);
}

// The combo's item texts again, keeping the choice (its data).
void set_items(QComboBox* box, const QList<QPair<QString, QString>>& items) {
    const QString chosen = box->currentData().toString();
    // Clearing and refilling would otherwise fire currentIndexChanged and run request_list on a
    // half-filled combo. The silence also covers a choice that gets lost, so a caller whose items
    // can shrink has to ask for the list itself, as show_list does.
    box->blockSignals(true);
    box->clear();
    for (const auto& [text, value] : items) {
        box->addItem(text, value);
    }
    const int index = box->findData(chosen);
    // A value that is gone gives -1 from findData and falls back to entry 0, which is the "any"
    // entry in the lists passed here.
    box->setCurrentIndex(index >= 0 ? index : 0);
    box->blockSignals(false);
}

} // namespace

LibraryPage::LibraryPage(QWidget* parent)
    : QWidget(parent), language_(DEFAULT_LANGUAGE), theme_(QStringLiteral("light")),
      model_(new LibraryModel(this)), filter_delay_(new QTimer(this)) {
    filter_delay_->setSingleShot(true);
    filter_delay_->setInterval(FILTER_DELAY_MS);
    // build creates the widgets that retranslate writes to, so the two cannot be swapped.
    // language_ is already set by then because build ends with show_queue, which translates.
    build();
    retranslate(language_);
}

void LibraryPage::build() {
    setObjectName("libraryPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto* actions = new QHBoxLayout();
    import_button_ = new QPushButton(this);
    import_button_->setObjectName("primaryButton");
    import_review_button_ = new QPushButton(this);
    review_button_ = new QPushButton(this);
    open_button_ = new QPushButton(this);
    delete_button_ = new QPushButton(this);
    delete_button_->setObjectName("dangerButton");
    export_button_ = new QPushButton(this);
    export_annotated_button_ = new QPushButton(this);
    for (QPushButton* button : {import_button_, import_review_button_, review_button_, open_button_,
                                export_button_, export_annotated_button_}) {
        actions->addWidget(button);
    }
    actions->addStretch(1);
    actions->addWidget(delete_button_);
    column->addLayout(actions);

    auto* filters = new QHBoxLayout();
    player_ = new QLineEdit(this);
    colour_ = new QComboBox(this);
    result_ = new QComboBox(this);
    opening_ = new QComboBox(this);
    // With this policy the width follows the 14 characters and not the longest item, so a long
    // opening name arriving with a new list does not widen the filter row.
    opening_->setMinimumContentsLength(14);
    opening_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    date_from_ = new QLineEdit(this);
    date_to_ = new QLineEdit(this);
    for (QLineEdit* date : {date_from_, date_to_}) {
        date->setMaximumWidth(120);
        date->setInputMask(QString());
    }
    text_ = new QLineEdit(this);
    text_->setClearButtonEnabled(true);
    filters->addWidget(player_, 2);
    filters->addWidget(colour_, 1);
    filters->addWidget(result_, 1);
    filters->addWidget(opening_, 2);
    filters->addWidget(date_from_, 1);
    filters->addWidget(date_to_, 1);
    filters->addWidget(text_, 3);
    column->addLayout(filters);

    table_ = new QTableView(this);
    table_->setModel(model_);
    // Turning sorting on and choosing the date column can both make the view call the model's
    // sort. sort_requested is connected further down, so building the page does not run
    // request_list.
    table_->setSortingEnabled(true);
    table_->sortByColumn(int(library::ListColumn::date), Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    // Fixed row heights: the view never asks every row for its size.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->setColumnWidth(int(library::ListColumn::date), 100);
    table_->setColumnWidth(int(library::ListColumn::white), 170);
    table_->setColumnWidth(int(library::ListColumn::black), 170);
    table_->setColumnWidth(int(library::ListColumn::result), 70);
    // Room for the sort arrow beside "Accuracy".
    table_->setColumnWidth(int(library::ListColumn::accuracy), 100);
    table_->setColumnWidth(int(library::ListColumn::opening), 260);
    column->addWidget(table_, 1);

    auto* footer = new QHBoxLayout();
    count_label_ = new QLabel(this);
    count_label_->setObjectName("mutedLabel");
    queue_label_ = new QLabel(this);
    queue_bar_ = new QProgressBar(this);
    queue_bar_->setRange(0, 100);
    queue_bar_->setTextVisible(false);
    queue_bar_->setMaximumWidth(220);
    pause_button_ = new QPushButton(this);
    cancel_button_ = new QPushButton(this);
    footer->addWidget(count_label_);
    footer->addStretch(1);
    footer->addWidget(queue_label_);
    footer->addWidget(queue_bar_);
    footer->addWidget(pause_button_);
    footer->addWidget(cancel_button_);
    column->addLayout(footer);
    notice_label_ = new QLabel(this);
    notice_label_->setObjectName("mutedLabel");
    notice_label_->setWordWrap(true);
    notice_label_->hide();
    column->addWidget(notice_label_);

    connect(import_button_, &QPushButton::clicked, this, [this] { emit import_requested(false); });
    connect(import_review_button_, &QPushButton::clicked, this,
            [this] { emit import_requested(true); });
    connect(review_button_, &QPushButton::clicked, this,
            [this] { emit review_requested(chosen_ids()); });
    connect(open_button_, &QPushButton::clicked, this, [this] {
        // With several rows selected only one game opens: the first in the order selectedRows
        // gives, which need not be the topmost on screen.
        const QList<qint64> ids = selected_ids();
        if (!ids.isEmpty()) {
            emit open_requested(ids.first());
        }
    });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // An id of 0 stands for a row without a game, here and in selected_ids, and is skipped.
        if (const qint64 id = model_->id_at(index.row())) {
            emit open_requested(id);
        }
    });
    connect(delete_button_, &QPushButton::clicked, this, [this] {
        // Deleting takes selected_ids and not chosen_ids, whose fallback to the whole list would
        // turn a click without a selection into a request to delete every game shown.
        const QList<qint64> ids = selected_ids();
        if (!ids.isEmpty()) {
            emit delete_requested(ids);
        }
    });
    connect(export_button_, &QPushButton::clicked, this,
            [this] { emit export_requested(chosen_ids(), false); });
    connect(export_annotated_button_, &QPushButton::clicked, this,
            [this] { emit export_requested(chosen_ids(), true); });
    connect(pause_button_, &QPushButton::clicked, this, [this] {
        // The click does not flip queue_paused_; only show_queue does. Until the new state is
        // reported back, a second click sends the same request again.
        if (queue_paused_) {
            emit resume_requested();
        } else {
            emit pause_requested();
        }
    });
    connect(cancel_button_, &QPushButton::clicked, this, &LibraryPage::cancel_requested);
    // Typed filters wait for a pause in the typing; a choice asks at once.
    for (QLineEdit* edit : {player_, date_from_, date_to_, text_}) {
        // Starting a running timer restarts it, so keys at 0, 100 and 200 ms lead to one request
        // at about 450 ms. The empty qOverload picks the start that takes no interval and keeps
        // FILTER_DELAY_MS.
        connect(edit, &QLineEdit::textChanged, filter_delay_, qOverload<>(&QTimer::start));
    }
    connect(filter_delay_, &QTimer::timeout, this, &LibraryPage::request_list);
    for (QComboBox* box : {colour_, result_, opening_}) {
        connect(box, &QComboBox::currentIndexChanged, this, &LibraryPage::request_list);
    }
    connect(model_, &LibraryModel::sort_requested, this, &LibraryPage::request_list);
    // A reset clears the table's selection without emitting selectionChanged, so the buttons have
    // to be refreshed from here as well.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        update_count();
        update_buttons();
    });
    // setModel gives the view a new selection model, so this connection holds only for the one
    // made above; setting another model later would need it again.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LibraryPage::update_buttons);
    update_buttons();
    show_queue({}, false, false);
}

// A null library, or one without a store, changes nothing. Each successful call adds another pair
// of connections, so calling it twice with one library would send every request twice.
void LibraryPage::set_library(LibraryController* library) {
    if (!library || !library->store()) {
        return;
    }
    has_library_ = true;
    model_->set_database(library->store()->database());
    connect(this, &LibraryPage::list_requested, library, &LibraryController::request_list);
    connect(library, &LibraryController::list_ready, this, &LibraryPage::show_list);
    // This comes last: refresh emits only once has_library_ is set, and the request and its answer
    // both need the connections above.
    refresh();
}

// Unlike request_list this asks even when the query is unchanged, since the stored games may
// differ under the same filter. The pending timer is stopped because wanted_query already reads
// the newest text.
void LibraryPage::refresh() {
    filter_delay_->stop();
    requested_ = wanted_query();
    if (has_library_) {
        emit list_requested(requested_);
    }
}

void LibraryPage::request_list() {
    const library::ListQuery query = wanted_query();
    filter_delay_->stop();
    // Typing a letter and removing it within the delay ends with the same query, and no request
    // goes out.
    if (query == requested_) {
        return;
    }
    // Stored before the emit, so that an answer delivered during the emit already matches in
    // show_list. It is stored without a library too; set_library then sends the current query
    // through refresh.
    requested_ = query;
    if (has_library_) {
        emit list_requested(requested_);
    }
}

// The combos give their data and not their visible text, so a change of language leaves the query
// equal. The sort comes from what the header click asked for, because model_->query() still
// describes the list on screen until the answer arrives.
library::ListQuery LibraryPage::wanted_query() const {
    library::ListQuery query;
    query.player = player_->text();
    query.colour = colour_->currentData().toString();
    query.result = result_->currentData().toString();
    query.opening = opening_->currentData().toString();
    query.date_from = date_from_->text().trimmed();
    query.date_to = date_to_->text().trimmed();
    query.text = text_->text();
    query.sort = model_->wanted_sort();
    query.descending = model_->wanted_descending();
    return query;
}

void LibraryPage::show_list(const library::ListResult& result) {
    // If query A is followed by B before A is answered, A's late result stops here and cannot
    // replace B's filters or rows.
    if (!(result.query == requested_)) {
        return;
    }
    // Set before the model is touched: a reset inside model_->show_list runs update_count at once,
    // and that reads both values.
    answered_ = true;
    total_ = result.total;
    QList<QPair<QString, QString>> openings{{t("library_any_opening", language_), QString()}};
    for (const QString& family : result.openings) {
        openings.append({family, family});
    }
    set_items(opening_, openings);
    model_->show_list(result.query, result.ids);
    // Repeated because showing the same ids again need not reset the model, while the total may
    // still have changed.
    update_count();
    update_buttons();
    // The chosen family is no longer stored: the filter falls back to any opening.
    request_list();
}

void LibraryPage::update_count() {
    // Before the first answer the label stays blank, so that an unread library is not reported as
    // empty.
    if (!answered_) {
        count_label_->clear();
        return;
    }
    // The total decides the wording and the row count gives the number: with a total of 12 and a
    // filter that matches nothing, the text is the count message with 0, not the empty one.
    count_label_->setText(total_ == 0
                              ? t("library_empty", language_)
                              : t("library_count", language_, {{"count", model_->rowCount()}}));
}

void LibraryPage::update_buttons() {
    const bool selected = !selected_ids().isEmpty();
    open_button_->setEnabled(selected);
    delete_button_->setEnabled(selected);
    // Review and export need only a row in the list, since chosen_ids falls back to all of them;
    // open and delete need a selection.
    const bool any = model_->rowCount() > 0;
    review_button_->setEnabled(any);
    export_button_->setEnabled(any);
    export_annotated_button_->setEnabled(any);
}

QList<qint64> LibraryPage::selected_ids() const {
    QList<qint64> ids;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        if (const qint64 id = model_->id_at(index.row())) {
            ids.append(id);
        }
    }
    return ids;
}

QList<qint64> LibraryPage::chosen_ids() const {
    const QList<qint64> selected = selected_ids();
    // The model's ids cover the whole list, including games whose rows have not been read yet.
    return selected.isEmpty() ? model_->ids() : selected;
}

void LibraryPage::show_queue(const library::QueueProgress& progress, bool running, bool paused) {
    progress_ = progress;
    queue_running_ = running;
    queue_paused_ = paused;
    // Unfinished work keeps the bar and its buttons visible even when the queue is neither running
    // nor paused, for example 3 of 8 done.
    const bool active = running || paused || (progress.total > 0 && progress.done < progress.total);
    queue_bar_->setVisible(active);
    pause_button_->setVisible(active);
    cancel_button_->setVisible(active);
    set_text(pause_button_, t(paused ? "library_resume" : "library_pause", language_));
    if (progress.total > 0) {
        // The current game counts as a fraction of one game: 3 of 8 done with 50 percent of the
        // next gives (300 + 50) / 8 = 43. A finished queue still reporting 100 percent would give
        // 900 / 8 = 112, hence the cap. The check on total also prevents a division by zero.
        const int overall = (progress.done * 100 + progress.game_percent) / progress.total;
        queue_bar_->setValue(std::min(100, overall));
    }
    QString text;
    // Paused wins over running, and the finished text appears only when neither holds. In the
    // remaining cases the label is emptied.
    if (paused) {
        text = t("library_queue_paused", language_,
                 {{"done", progress.done}, {"total", progress.total}});
    } else if (running && progress.total > 0) {
        // The game in progress is one past those done, so 3 done of 8 reads as game 4; the limit
        // keeps 8 done from reading as 9.
        text = t("library_queue_running", language_,
                 {{"current", std::min(progress.done + 1, progress.total)},
                  {"total", progress.total},
                  {"percent", progress.game_percent}});
        // A negative value means there is no estimate, and the time is left out.
        if (progress.seconds_left >= 0) {
            text += QStringLiteral(" · ") +
                    t("library_queue_left", language_, {{"seconds", progress.seconds_left}});
        }
    } else if (progress.total > 0 && progress.done >= progress.total) {
        text = t("library_queue_done", language_, {{"total", progress.total}});
    }
    queue_label_->setText(text);
    queue_label_->setAccessibleName(text);
}

void LibraryPage::show_notice(const QString& text) {
    notice_label_->setText(text);
    notice_label_->setVisible(!text.isEmpty());
}

void LibraryPage::retranslate(const QString& language) {
    language_ = language;
    set_text(import_button_, t("library_import", language_));
    set_text(import_review_button_, t("library_import_review", language_));
    set_text(review_button_, t("library_review", language_));
    set_text(open_button_, t("library_open", language_));
    set_text(delete_button_, t("library_delete", language_));
    set_text(export_button_, t("library_export", language_));
    set_text(export_annotated_button_, t("library_export_annotated", language_));
    set_text(cancel_button_, t("library_cancel", language_));
    set_placeholder(player_, t("library_filter_player", language_));
    set_placeholder(date_from_, t("library_filter_from", language_));
    set_placeholder(date_to_, t("library_filter_to", language_));
    set_placeholder(text_, t("library_filter_text", language_));
    set_items(colour_, {{t("library_any_colour", language_), QString()},
                        {t("library_as_white", language_), QStringLiteral("white")},
                        {t("library_as_black", language_), QStringLiteral("black")}});
    // The draw shows as ½-½ but carries 1/2-1/2 as its data, which is the value the query
    // receives.
    set_items(result_, {{t("library_any_result", language_), QString()},
                        {QStringLiteral("1-0"), QStringLiteral("1-0")},
                        {QStringLiteral("0-1"), QStringLiteral("0-1")},
                        {QStringLiteral("½-½"), QStringLiteral("1/2-1/2")},
                        {QStringLiteral("*"), QStringLiteral("*")}});
    colour_->setAccessibleName(t("library_filter_colour", language_));
    result_->setAccessibleName(t("library_filter_result", language_));
    opening_->setAccessibleName(t("library_filter_opening", language_));
    table_->setAccessibleName(t("library_table", language_));
    queue_bar_->setAccessibleName(t("library_queue_progress", language_));
    model_->set_language(language_);
    // The opening families come only with a list, so on the first call the combo is empty and
    // setItemText would have no entry to change. Later calls rename entry 0 and leave the families
    // and the choice alone.
    if (opening_->count() == 0) {
        opening_->addItem(QString(), QString());
    }
    opening_->setItemText(0, t("library_any_opening", language_));
    update_count();
    // Replaying the stored state rewords the pause button and the queue text, which depend on more
    // than the language.
    show_queue(progress_, queue_running_, queue_paused_);
}

void LibraryPage::set_theme(const QString& theme) {
    theme_ = theme;
}

} // namespace tarnwick::gui
