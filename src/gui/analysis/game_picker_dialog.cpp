/*
 * Lets the player pick one game of a PGN file while the file is still being read. Batches of
 * entries go into GameListModel, GameFilter searches and sorts them, and the table shows the
 * filter's rows, so a table row must be mapped back before it can index the entries. The answer
 * leaves as the game's number through game_chosen, or as a rejected dialog. attach_game_picker
 * ties this to the AnalysisController, whose signals open, fill, finish and close the dialog and
 * which receives the answer.
 */
#include "gui/analysis/game_picker_dialog.h"

#include "app/i18n.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/preferences.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

namespace tarnwick::gui {

namespace {

// The order is the order on screen, and HEADER_KEYS follows it entry by entry. COLUMNS must stay
// last, because it serves as the count.
enum Column { NUMBER, WHITE, BLACK, RESULT, DATE, MOVES, EVENT, COLUMNS };

constexpr const char* HEADER_KEYS[COLUMNS] = {
    "game_picker_number", "game_picker_white", "game_picker_black", "game_picker_result",
    "game_picker_date",   "game_picker_moves", "game_picker_event",
};

// PGN itself writes "?" for an unknown name. Sorting uses the same text, so nameless players sort
// under "?".
QString or_unknown(const QString& text) {
    return text.isEmpty() ? QStringLiteral("?") : text;
}

} // namespace

// The entries in file order; the filter above it sorts and searches.
class GameListModel : public QAbstractTableModel {
public:
    explicit GameListModel(QObject* parent) : QAbstractTableModel(parent) {}

    void set_language(const QString& language) {
        language_ = language;
        emit headerDataChanged(Qt::Horizontal, 0, COLUMNS - 1);
    }
    // beginInsertRows takes the last row inclusively: 50 games added to 100 are rows 100 to 149.
    // An empty batch would give a last row before the first, hence the early return. The filter
    // learns of the rows from these calls and sorts and filters them in as they arrive.
    void append(const QList<analysis::PgnIndexEntry>& games) {
        if (games.isEmpty()) {
            return;
        }
        beginInsertRows({}, int(entries_.size()), int(entries_.size() + games.size() - 1));
        entries_.append(games);
        endInsertRows();
    }
    // Takes a row of this model, unchecked, and not a row of the table.
    const analysis::PgnIndexEntry& entry(int row) const { return entries_[row]; }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(entries_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : COLUMNS;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= entries_.size()) {
            return {};
        }
        const analysis::PgnIndexEntry& e = entries_[index.row()];
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case NUMBER:
                return e.number;
            case WHITE:
                return or_unknown(e.white);
            case BLACK:
                return or_unknown(e.black);
            case RESULT:
                return e.result;
            case DATE:
                return e.date;
            case MOVES:
                return e.moves;
            case EVENT:
                return e.event;
            default:
                return {};
            }
        }
        // Compared as text, 10 would come before 9.
        if (role == Qt::UserRole) {
            // Sorting: numbers as numbers, the rest as shown.
            return index.column() == NUMBER  ? QVariant(e.number)
                   : index.column() == MOVES ? QVariant(e.moves)
                                             : data(index, Qt::DisplayRole);
        }
        if (role == Qt::ToolTipRole && !e.problem.isEmpty()) {
            return e.problem;
        }
        if (role == Qt::TextAlignmentRole &&
            (index.column() == NUMBER || index.column() == MOVES)) {
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < COLUMNS) {
            return t(HEADER_KEYS[section], language_);
        }
        return {};
    }

private:
    QString language_;
    QList<analysis::PgnIndexEntry> entries_;
};

namespace {

class GameFilter : public QSortFilterProxyModel {
public:
    GameFilter(GameListModel* source, QObject* parent)
        : QSortFilterProxyModel(parent), source_(source) {
        setSourceModel(source);
        setSortRole(Qt::UserRole);
    }
    void set_query(const QString& query) {
        query_ = query.trimmed();
        invalidateFilter();
    }

protected:
    // Qt passes a row of the source model here, so it fits entry() without mapping. An empty
    // query, or one of spaces alone after trimming, accepts every game.
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        return query_.isEmpty() || source_->entry(row).matches(query_);
    }

private:
    GameListModel* source_;
    QString query_;
};

} // namespace

GamePickerDialog::GamePickerDialog(const QString& language, QWidget* parent)
    : QDialog(parent), language_(language), model_(new GameListModel(this)) {
    setObjectName(QStringLiteral("gamePickerDialog"));
    resize(760, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    search_ = new QLineEdit(this);
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);

    filter_ = new GameFilter(model_, this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("gamePickerTable"));
    table_->setModel(filter_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(true);
    table_->sortByColumn(NUMBER, Qt::AscendingOrder);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(true);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(WHITE, QHeaderView::Stretch);
    header->setSectionResizeMode(BLACK, QHeaderView::Stretch);
    header->setSectionResizeMode(EVENT, QHeaderView::Stretch);
    header->resizeSection(NUMBER, 56);
    header->resizeSection(RESULT, 72);
    header->resizeSection(DATE, 96);
    header->resizeSection(MOVES, 72);
    layout->addWidget(table_, 1);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("mutedLabel"));
    row->addWidget(status_, 1);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(110);
    row->addWidget(progress_);
    cancel_ = new QPushButton(this);
    row->addWidget(cancel_);
    open_ = new QPushButton(this);
    open_->setObjectName(QStringLiteral("primaryButton"));
    // As the default button it answers Enter from the search field; it stays disabled until a game
    // is selected.
    open_->setDefault(true);
    open_->setEnabled(false);
    row->addWidget(open_);
    layout->addLayout(row);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        static_cast<GameFilter*>(filter_)->set_query(text);
        // If the search left no current row but has matches, the first one is selected, so Open
        // and Enter have a game to act on.
        if (!table_->currentIndex().isValid() && filter_->rowCount() > 0) {
            table_->selectRow(0);
        }
        update_status();
    });
    connect(table_, &QTableView::doubleClicked, this, [this] { choose(); });
    // setModel gives the table a new selection model, so this connection must come after it.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { open_->setEnabled(selected_number() > 0); });
    connect(open_, &QPushButton::clicked, this, &GamePickerDialog::choose);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the texts and the status, so it needs the widgets above to exist.
    retranslate(language);
}

GamePickerDialog::~GamePickerDialog() = default;

void GamePickerDialog::add_games(const QList<analysis::PgnIndexEntry>& games) {
    // Only the first batch selects a row; later ones must not move a choice the player has already
    // made.
    const bool first = model_->rowCount({}) == 0;
    model_->append(games);
    if (first && filter_->rowCount() > 0) {
        table_->selectRow(0);
    }
    open_->setEnabled(selected_number() > 0);
    update_status();
}

void GamePickerDialog::set_progress(int percent) {
    // Kept as well as shown, because update_status writes it again after a change of language.
    percent_ = percent;
    progress_->setValue(percent);
    update_status();
}

void GamePickerDialog::set_finished() {
    finished_ = true;
    progress_->hide();
    update_status();
}

void GamePickerDialog::retranslate(const QString& language) {
    language_ = language;
    setWindowTitle(t("game_picker_title", language));
    search_->setPlaceholderText(t("game_picker_search", language));
    search_->setAccessibleName(t("game_picker_search", language));
    table_->setAccessibleName(t("game_picker_table", language));
    progress_->setAccessibleName(t("game_picker_table", language));
    open_->setText(t("btn_open_game", language));
    open_->setAccessibleName(open_->text());
    cancel_->setText(t("btn_cancel_pick", language));
    cancel_->setAccessibleName(cancel_->text());
    model_->set_language(language);
    update_status();
}

int GamePickerDialog::game_count() const {
    return model_->rowCount({});
}

int GamePickerDialog::shown_count() const {
    return filter_->rowCount();
}

// The current table row is a row of the filter. Sorted by White, the top row may be row 41 of the
// model, so mapToSource comes first. 0 means that nothing is selected, so game numbers have to
// start at 1.
int GamePickerDialog::selected_number() const {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        return 0;
    }
    return model_->entry(filter_->mapToSource(current).row()).number;
}

// A double-click and the Open button both end here. accept() closes the dialog without emitting
// rejected, so a chosen game is not also taken as cancelled.
void GamePickerDialog::choose() {
    const int number = selected_number();
    if (number <= 0) {
        return;
    }
    emit game_chosen(number);
    accept();
}

// While the file is being read the text gives percent and count, even with a search active. After
// that, 35 hits among 1200 games give the matches text, and a search that hides nothing gives the
// plain count.
void GamePickerDialog::update_status() {
    const int count = game_count();
    QString text;
    if (!finished_) {
        text = t("game_picker_reading", language_,
                 {{QStringLiteral("percent"), percent_}, {QStringLiteral("count"), count}});
    } else if (shown_count() < count) {
        text = t("game_picker_matches", language_,
                 {{QStringLiteral("shown"), shown_count()}, {QStringLiteral("count"), count}});
    } else {
        text = t("game_picker_count", language_, {{QStringLiteral("count"), count}});
    }
    status_->setText(text);
}

// The connections last as long as both their sender and parent live. preferences is held by
// reference and must last as long as a choice can start.
void attach_game_picker(AnalysisController& controller, QWidget& parent,
                        const Preferences& preferences) {
    // The handlers copy the shared pointer and so see the same QPointer, which turns null by
    // itself when the dialog is deleted.
    auto dialog = std::make_shared<QPointer<GamePickerDialog>>();
    AnalysisController* c = &controller;
    QObject::connect(c, &AnalysisController::game_choice_started, &parent,
                     [=, &parent, &preferences] {
                         // A choice started while an older dialog is open replaces it. Cutting its
                         // link to the controller first keeps it from cancelling the new choice.
                         if (*dialog) {
                             (*dialog)->disconnect(c);
                             (*dialog)->deleteLater();
                         }
                         auto* picker = new GamePickerDialog(preferences.language(), &parent);
                         *dialog = picker;
                         picker->setAttribute(Qt::WA_DeleteOnClose);
                         QObject::connect(picker, &GamePickerDialog::game_chosen, c,
                                          &AnalysisController::choose_game);
                         // rejected covers the Cancel button, Escape and the window's close button
                         // alike.
                         QObject::connect(picker, &QDialog::rejected, c,
                                          &AnalysisController::cancel_game_choice);
                         // open() shows the dialog as window modal and returns at once, so this
                         // handler does not hold up the controller's signal.
                         picker->open();
                     });
    QObject::connect(c, &AnalysisController::games_listed, &parent,
                     [=](const QList<analysis::PgnIndexEntry>& games) {
                         if (*dialog) {
                             (*dialog)->add_games(games);
                         }
                     });
    QObject::connect(c, &AnalysisController::listing_progress, &parent, [=](int percent) {
        if (*dialog) {
            (*dialog)->set_progress(percent);
        }
    });
    QObject::connect(c, &AnalysisController::listing_finished, &parent, [=] {
        if (*dialog) {
            (*dialog)->set_finished();
        }
    });
    QObject::connect(&preferences, &Preferences::language_changed, &parent,
                     [=](const QString& language) {
                         if (*dialog) {
                             (*dialog)->retranslate(language);
                         }
                     });
    QObject::connect(c, &AnalysisController::game_choice_ended, &parent, [=] {
        if (GamePickerDialog* picker = *dialog) {
            // Cleared before closing, so a signal raised meanwhile finds no dialog to talk to; the
            // local pointer still reaches it.
            dialog->clear();
            // Already answered: closing it must not answer again.
            picker->disconnect(c);
            picker->close();
        }
    });
}

} // namespace tarnwick::gui
