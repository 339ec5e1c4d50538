/*
 * Builds the puzzle page and ties it to its PuzzleController, which makes the decisions. Clicks go
 * to the controller, mostly straight, and through the page where a dialog is needed: importing,
 * deleting and promoting. What comes back splits in two: signals for the list and the board are
 * acted on one by one, while view_changed makes refresh_view() redraw texts, buttons and progress
 * from the controller's current answers. Dialogs let other events run, so ids and serials are
 * taken beforehand and used or compared afterwards. Widgets are made without texts; retranslate()
 * and refresh_view() supply them.
 */
#include "gui/puzzles/puzzle_page.h"

#include "app/i18n.h"
#include "data/puzzles.h"
#include "gui/board/board_widget.h"
#include "gui/dialogs/message_box.h"
#include "gui/look/icons.h"
#include "gui/puzzles/collection_list.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

constexpr int BOARD_WIDTH = 532;
constexpr int PANEL_WIDTH = 390;
constexpr int JUMP_EDIT_WIDTH = 48;
constexpr int JUMP_SPACING = 4;
constexpr int ICON_SIZE = 16;

// The default FileChooser; set_file_chooser() can put another in its place. on_import() takes an
// empty path to mean that nothing was chosen.
QString choose_with_dialog(QWidget* parent, const QString& title, const QString& filter) {
    return choose_open_file(parent, title, filter);
}

// Keeps what a screen reader announces equal to the visible text.
void set_text(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(text);
}

} // namespace

PuzzlePage::PuzzlePage(QWidget* parent)
    : QWidget(parent), language_(DEFAULT_LANGUAGE), theme_("light"),
      choose_file_(choose_with_dialog), controller_(new PuzzleController(this)) {
    // The order matters: the controller's signals need the widgets, and refresh_collections() must
    // come after connect_controller(), or the list would miss collections_reset and stay empty.
    build();
    connect_controller();
    apply_icons();
    retranslate(language_);
    refresh_collections();
}

PuzzlePage::~PuzzlePage() {
    // Done while the child widgets still exist, because the controller may emit view_changed here
    // and refresh_view() then writes to them.
    shutdown();
}

void PuzzlePage::build() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    outer->addWidget(splitter_);

    board_ = new BoardWidget(splitter_);
    board_->set_navigation_visible(false);
    splitter_->addWidget(board_);

    panel_ = new QWidget(splitter_);
    auto* column = new QVBoxLayout(panel_);

    status_ = new QLabel(panel_);
    status_->setObjectName("puzzleStatus");
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->hide();
    column->addWidget(status_);

    collections_label_ = new QLabel(panel_);
    column->addWidget(collections_label_);

    auto* manage = new QHBoxLayout();
    import_ = new QPushButton(panel_);
    delete_ = new QPushButton(panel_);
    manage->addWidget(import_);
    manage->addWidget(delete_);
    column->addLayout(manage);

    import_row_ = new QWidget(panel_);
    auto* progress = new QHBoxLayout(import_row_);
    progress->setContentsMargins(0, 0, 0, 0);
    import_bar_ = new QProgressBar(import_row_);
    // Matches import_permille, so a value of 250 fills a quarter of the bar.
    import_bar_->setRange(0, 1000);
    import_bar_->setTextVisible(false);
    import_cancel_ = new QPushButton(import_row_);
    progress->addWidget(import_bar_, 1);
    progress->addWidget(import_cancel_);
    import_row_->hide();
    column->addWidget(import_row_);

    list_ = new CollectionList(panel_);
    column->addWidget(list_, 1);

    story_card_ = new QWidget(panel_);
    story_card_->setObjectName("panelCard");
    // Lets a plain QWidget draw the style sheet background chosen by its object name.
    story_card_->setAttribute(Qt::WA_StyledBackground, true);
    auto* story = new QVBoxLayout(story_card_);
    story_text_ = new QLabel(story_card_);
    story_text_->setWordWrap(true);
    story_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    open_game_ = new QPushButton(story_card_);
    story->addWidget(story_text_);
    story->addWidget(open_game_, 0, Qt::AlignLeft);
    // Shown by refresh_story() once there is a story to tell.
    story_card_->hide();
    column->addWidget(story_card_);

    nav_row_ = new QWidget(panel_);
    auto* nav = new QHBoxLayout(nav_row_);
    nav->setContentsMargins(0, 0, 0, 0);
    previous_ = new QPushButton(nav_row_);
    next_ = new QPushButton(nav_row_);
    auto* jump = new QHBoxLayout();
    jump->setSpacing(JUMP_SPACING);
    jump_edit_ = new QLineEdit(nav_row_);
    jump_edit_->setFixedWidth(JUMP_EDIT_WIDTH);
    jump_edit_->setAlignment(Qt::AlignCenter);
    jump_total_ = new QLabel(nav_row_);
    jump_total_->setObjectName("mutedLabel");
    go_ = new QPushButton(nav_row_);
    jump->addWidget(jump_edit_);
    jump->addWidget(jump_total_);
    jump->addWidget(go_);
    nav->addWidget(previous_, 1);
    nav->addLayout(jump);
    nav->addWidget(next_, 1);
    column->addWidget(nav_row_);

    solve_row_ = new QWidget(panel_);
    auto* solve = new QHBoxLayout(solve_row_);
    solve->setContentsMargins(0, 0, 0, 0);
    hint_ = new QPushButton(solve_row_);
    retry_ = new QPushButton(solve_row_);
    favorite_ = new QPushButton(solve_row_);
    solve->addWidget(hint_);
    solve->addWidget(retry_);
    solve->addWidget(favorite_);
    column->addWidget(solve_row_);

    // Made last so that the jump box's muted label stays the panel's first one.
    auto* training_box = new QWidget(panel_);
    auto* training_column = new QVBoxLayout(training_box);
    training_column->setContentsMargins(0, 0, 0, 0);
    auto* training = new QHBoxLayout();
    train_due_ = new QPushButton(training_box);
    train_due_->setObjectName("primaryButton");
    due_favorites_ = new QCheckBox(training_box);
    training->addWidget(train_due_);
    training->addWidget(due_favorites_, 1);
    training_column->addLayout(training);
    retention_ = new QLabel(training_box);
    retention_->setObjectName("mutedLabel");
    retention_->setWordWrap(true);
    training_column->addWidget(retention_);
    // Inserting at the list's index puts the box right above the list, although it was created
    // after it.
    column->insertWidget(column->indexOf(list_), training_box);

    splitter_->addWidget(panel_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 1);
    // Starting proportions rather than fixed widths: QSplitter scales 532 and 390 to the room it
    // has. The equal stretch factors then let both sides grow with the window.
    splitter_->setSizes({BOARD_WIDTH, PANEL_WIDTH});

    // Import and delete go through the page because they open a dialog first; the buttons wired to
    // the controller need no question.
    connect(import_, &QPushButton::clicked, this, &PuzzlePage::on_import);
    connect(delete_, &QPushButton::clicked, this, &PuzzlePage::on_delete);
    connect(import_cancel_, &QPushButton::clicked, controller_, &PuzzleController::cancel_import);
    connect(previous_, &QPushButton::clicked, controller_, &PuzzleController::previous);
    connect(next_, &QPushButton::clicked, controller_, &PuzzleController::next);
    connect(go_, &QPushButton::clicked, this, [this] { controller_->jump(jump_edit_->text()); });
    // Enter in the box does the same as the go button.
    connect(jump_edit_, &QLineEdit::returnPressed, this,
            [this] { controller_->jump(jump_edit_->text()); });
    connect(hint_, &QPushButton::clicked, controller_, &PuzzleController::hint);
    connect(retry_, &QPushButton::clicked, controller_, &PuzzleController::retry);
    connect(favorite_, &QPushButton::clicked, controller_, &PuzzleController::toggle_favorite);
    // The choice comes back as collection_selected, which show_selected() applies without
    // signalling, so the two do not chase each other.
    connect(list_, &CollectionList::collection_chosen, controller_,
            &PuzzleController::select_collection);
    connect(board_, &BoardWidget::move_requested, this, &PuzzlePage::on_move_requested);
    connect(train_due_, &QPushButton::clicked, controller_, &PuzzleController::start_due_training);
    // toggled also fires when code changes the box, hence the blocker in refresh_view().
    connect(due_favorites_, &QCheckBox::toggled, controller_,
            &PuzzleController::set_due_includes_favorites);
    connect(open_game_, &QPushButton::clicked, controller_, &PuzzleController::open_story_game);
}

void PuzzlePage::connect_controller() {
    PuzzleController* c = controller_;
    // The rows are asked for when the signal comes, so the list is filled from the state as it is
    // then.
    connect(c, &PuzzleController::collections_reset, this,
            [this] { list_->reset_rows(controller_->rows()); });
    connect(c, &PuzzleController::collection_selected, list_, &CollectionList::show_selected);
    connect(c, &PuzzleController::row_changed, this,
            [this](const QString& id) { list_->set_row_text(id, controller_->row_text(id)); });
    connect(c, &PuzzleController::view_changed, this, &PuzzlePage::refresh_view);
    // A cleared board must not accept moves; puzzle_shown makes it interactive again.
    connect(c, &PuzzleController::board_cleared, this, [this] {
        board_->clear();
        board_->set_interactive(false);
    });
    connect(c, &PuzzleController::puzzle_shown, this,
            [this](const QString& fen, chess::Color solver, const std::vector<chess::Move>& moves) {
                // The start position goes first, since the moves are played from it. They are
                // already part of the puzzle when it appears, so they are not animated.
                board_->set_start_fen(fen);
                board_->set_interactive(true, solver);
                board_->set_moves(moves, {.animate = false});
            });
    connect(c, &PuzzleController::moves_played, this,
            [this](const std::vector<chess::Move>& moves) {
                // The signal carries the session's applied moves as a whole, not just the new one.
                board_->set_moves(moves, {.animate = true});
            });
    connect(c, &PuzzleController::hint_shown, board_, &BoardWidget::set_hint);
    connect(c, &PuzzleController::refutation_shown, this,
            [this](const std::vector<chess::Move>& moves) {
                board_->set_moves(moves, {.animate = true});
            });
}

void PuzzlePage::refresh_collections(const QString& select_id) {
    controller_->refresh_collections(select_id);
}

// Redraws from the controller's answers without keeping a copy, apart from the star, so it can run
// as often as view_changed comes. It must not cause a change in the controller, or the two would
// call each other endlessly.
void PuzzlePage::refresh_view() {
    const QString status = controller_->status_text();
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
    list_->set_info_lines(controller_->info_lines());

    const PuzzleControls c = controller_->controls();
    nav_row_->setVisible(c.collection_selected);
    solve_row_->setVisible(c.collection_selected);
    hint_->setEnabled(c.hint);
    retry_->setEnabled(c.retry);
    favorite_->setEnabled(c.favorite);
    delete_->setEnabled(c.remove);
    previous_->setEnabled(c.previous);
    next_->setEnabled(c.next);
    import_->setEnabled(c.import);
    import_row_->setVisible(c.import_running);
    import_bar_->setValue(c.import_permille);
    jump_edit_->setEnabled(c.jump);
    go_->setEnabled(c.jump);
    // Overwrites what was typed, which is how a text like "abc" gives way to the shown puzzle's
    // number after jump().
    jump_edit_->setText(c.jump_text);
    jump_total_->setText(c.jump_total);
    set_text(favorite_, t(c.is_favorite ? "puzzle_unfavorite" : "puzzle_favorite", language_));
    set_text(train_due_, t("puzzle_due_train", language_, {{"count", c.due}}));
    {
        // Without the blocker, setting the box would emit toggled and reach the controller as if
        // the player had clicked it.
        const QSignalBlocker blocker(due_favorites_);
        due_favorites_->setChecked(c.include_favorites);
    }
    // The counts say something once there are positions; until then the label is both emptied and
    // hidden.
    const puzzles::Retention r = controller_->retention();
    retention_->setText(r.positions > 0
                            ? t("puzzle_retention", language_,
                                {{"total", r.positions}, {"learned", r.learned}, {"due", r.due}})
                            : QString());
    retention_->setVisible(r.positions > 0);
    refresh_story();
    // Icons are rebuilt here only when the star changes, because view_changed also comes with each
    // progress report of an import.
    if (c.is_favorite != is_favorite_shown_) {
        is_favorite_shown_ = c.is_favorite;
        apply_icons();
    }
}

void PuzzlePage::refresh_story() {
    const auto story = controller_->story();
    story_card_->setVisible(story.has_value());
    if (!story) {
        return;
    }
    story_text_->setText(story->lines.join('\n'));
    // Joined by spaces, so that the accessible name is one running line.
    story_text_->setAccessibleName(story->lines.join(' '));
    open_game_->setVisible(story->can_open);
}

void PuzzlePage::on_move_requested(int from_square, int to_square) {
    // Each way out of this method clears the board's selection, so that no square stays marked
    // after a refused move.
    if (!controller_->accepts_moves()) {
        board_->clear_selection();
        return;
    }
    chess::PieceType promotion = chess::NO_PIECE_TYPE;
    if (controller_->needs_promotion(from_square, to_square)) {
        // Taken before the pop-up, to be compared after it: if the serial goes from 7 to 8
        // meanwhile, the choice belongs to a puzzle no longer shown and is thrown away.
        const quint64 serial = controller_->session_serial();
        const chess::Color side = controller_->session()->board().turn();
        const auto choice = board_->promotion_choice(to_square, side);
        // The pop-up waits in an event loop; an import may have replaced the puzzle.
        if (!choice || serial != controller_->session_serial()) {
            board_->clear_selection();
            return;
        }
        promotion = *choice;
    }
    // play_move() tests the turn and the legality itself, so an illegal move needs no handling
    // here.
    controller_->play_move(chess::Move(from_square, to_square, promotion));
    board_->clear_selection();
}

void PuzzlePage::on_import() {
    const QString path = choose_file_(this, t("puzzle_import_title", language_),
                                      t("puzzle_import_filter", language_));
    if (path.isEmpty()) {
        return;
    }
    // The result can be ignored: the import button is off while another import runs, and a refused
    // start changes nothing.
    controller_->start_import(path);
}

void PuzzlePage::on_delete() {
    // Taken now: an import that ends while the question is open changes the selection.
    const QString id = controller_->selected_id();
    if (id.isEmpty() || id == FAVORITES_COLLECTION_ID) {
        return;
    }
    // Looked up before asking as well, so the question names the same collection that will be
    // deleted.
    const QString name = controller_->display_name(id);
    // Hiding the built-in sample cannot be undone, so its question says so.
    const char* text =
        id == BUILTIN_COLLECTION_ID ? "puzzle_delete_builtin_text" : "puzzle_delete_text";
    if (ask_yes_no(this, language_, t("puzzle_delete_title", language_),
                   t(text, language_, {{"name", name}}), QuestionKind::destructive)) {
        controller_->delete_collection(id);
    }
}

// Depends on theme_ and is_favorite_shown_, so it has to run again when either changes.
void PuzzlePage::apply_icons() {
    const auto icon = [this](QPushButton* button, const char* name) {
        button->setIcon(action_icon(theme_, name, {.size = ICON_SIZE}));
        button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    };
    icon(import_, "import");
    icon(delete_, "trash");
    icon(import_cancel_, "stop");
    icon(previous_, "nav_prev");
    icon(next_, "nav_next");
    icon(hint_, "hint");
    icon(retry_, "reset");
    icon(favorite_, is_favorite_shown_ ? "star_filled" : "star");
    icon(open_game_, "analyze");
}

void PuzzlePage::retranslate(const QString& language) {
    // Stored before set_language(), which emits view_changed at once and makes refresh_view() read
    // language_.
    language_ = language;
    controller_->set_language(language);
    collections_label_->setText(t("puzzle_collections", language));
    list_->setAccessibleName(t("puzzle_collections", language));
    set_text(import_, t("puzzle_import", language));
    set_text(delete_, t("puzzle_delete", language));
    set_text(import_cancel_, t("puzzle_import_cancel", language));
    import_bar_->setAccessibleName(t("puzzle_import_progress", language));
    set_text(previous_, t("puzzle_prev", language));
    set_text(next_, t("puzzle_next", language));
    set_text(go_, t("puzzle_jump", language));
    set_text(hint_, t("puzzle_hint", language));
    set_text(retry_, t("puzzle_retry", language));
    set_text(open_game_, t("puzzle_open_game", language));
    due_favorites_->setText(t("puzzle_due_include_favorites", language));
    due_favorites_->setAccessibleName(due_favorites_->text());
    retention_->setAccessibleName(t("puzzle_retention_name", language));
    jump_edit_->setAccessibleName(t("puzzle_jump_tip", language));
    jump_edit_->setToolTip(t("puzzle_jump_tip", language));
    jump_edit_->setPlaceholderText(QString());
    // Rows are renamed in place; refilling the list would lose the selection.
    for (const CollectionRow& row : controller_->rows()) {
        list_->set_row_text(row.id, row.text);
    }
    board_->retranslate(language);
    // The status, the story and the favourite and due buttons get their texts here, since these
    // depend on state.
    refresh_view();
}

void PuzzlePage::set_theme(const QString& theme) {
    theme_ = theme;
    board_->set_theme(theme);
    apply_icons();
}

void PuzzlePage::set_piece_set(const QString& name) {
    board_->set_piece_set(name);
}

void PuzzlePage::set_board_theme(const QString& name) {
    board_->set_board_theme(name);
}

void PuzzlePage::set_sound_enabled(bool enabled) {
    board_->set_sound_enabled(enabled);
}

void PuzzlePage::set_sound_set(const QString& name) {
    board_->set_sound_set(name);
}

void PuzzlePage::shutdown() {
    // The destructor calls this again, so the page may be shut down ahead of its destruction.
    controller_->shutdown();
}

void PuzzlePage::set_file_chooser(FileChooser chooser) {
    // An empty chooser brings the file dialog back, so choose_file_ can be called without a test.
    choose_file_ = chooser ? std::move(chooser) : FileChooser(choose_with_dialog);
}

} // namespace tarnwick::gui
