/*
 * Lays out a chess board beside a panel of clocks, status, setup card, action buttons and move
 * list, and connects them to a PlayController that holds the game. Input travels one way, as calls
 * to the controller; its signals travel back and make the sync and refresh methods read its state
 * again and redraw, so the widgets are not where the game is kept. The page itself keeps the
 * language, theme, piece set and board theme, which it hands to its children and to the opening
 * dialog. Widgets have to be built before the signals are connected, and the first game is
 * prepared after both.
 */
#include "gui/play/play_page.h"

#include "app/assets.h"
#include "app/i18n.h"
#include "gui/analysis/move_list.h"
#include "gui/board/board_widget.h"
#include "gui/dialogs/message_box.h"
#include "gui/look/icons.h"
#include "gui/look/theme.h"
#include "gui/play/opening_picker.h"
#include "gui/play/play_setup_card.h"
#include "gui/play/segmented_control.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

namespace tarnwick::gui {

namespace {

// The position in START_MODES doubles as the button id, so "opening" gives 1. on_mode_clicked does
// the reverse by indexing the same array.
int mode_id(const QString& mode) {
    for (int id = 0; id < int(START_MODES.size()); ++id) {
        if (mode == QLatin1String(START_MODES[id])) {
            return id;
        }
    }
    // An unknown mode shows as the first button, "standard".
    return 0;
}

// Style rules keyed on a property apply only after the widget is polished again.
void set_style_property(QWidget* widget, const char* name, bool value) {
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// With autoDefault off, a focused button does not become the default that Return presses if the
// page ever sits inside a dialog.
QPushButton* action_button(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIconSize(QSize(16, 16));
    button->setAutoDefault(false);
    return button;
}

} // namespace

PlayPage::PlayPage(QWidget* parent) : PlayPage(PlayCatalogue::shipped(), parent) {}

// The order of the calls matters. build creates the widgets that both connect methods use,
// retranslate fills the combos and texts, and prepare_game comes last so that its game_prepared
// signal finds on_game_prepared connected and the board receives its start position.
PlayPage::PlayPage(PlayCatalogue catalogue, QWidget* parent)
    : QWidget(parent), controller_(new PlayController(std::move(catalogue), this)),
      language_(DEFAULT_LANGUAGE), piece_set_(DEFAULT_PIECE_SET),
      board_theme_(DEFAULT_BOARD_THEME) {
    build();
    connect_controller();
    connect_setup();
    apply_icons();
    retranslate(DEFAULT_LANGUAGE);
    controller_->prepare_game();
}

// The controller is a child object that the base class deletes later, so the worker and the clock
// are stopped here while the page's own members still exist.
PlayPage::~PlayPage() {
    shutdown();
}

void PlayPage::build() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter_);

    board_ = new BoardWidget(splitter_);
    panel_ = new QWidget(splitter_);
    auto* panel = new QVBoxLayout(panel_);
    panel->setContentsMargins(8, 12, 12, 12);
    panel->setSpacing(10);

    clock_row_ = new QWidget(panel_);
    auto* clocks = new QHBoxLayout(clock_row_);
    clocks->setContentsMargins(0, 0, 0, 0);
    white_clock_ = new QLabel(clock_row_);
    black_clock_ = new QLabel(clock_row_);
    for (QLabel* label : {white_clock_, black_clock_}) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() + 2);
        font.setBold(true);
        label->setFont(font);
    }
    clocks->addWidget(white_clock_);
    clocks->addStretch(1);
    clocks->addWidget(black_clock_);
    panel->addWidget(clock_row_);

    status_ = new QLabel(panel_);
    status_->setWordWrap(true);
    panel->addWidget(status_);
    summary_ = new QLabel(panel_);
    summary_->setWordWrap(true);
    panel->addWidget(summary_);

    setup_ = new PlaySetupCard(panel_);
    panel->addWidget(setup_);

    actions_ = new QWidget(panel_);
    auto* rows = new QVBoxLayout(actions_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    auto* first = new QHBoxLayout;
    auto* second = new QHBoxLayout;
    pause_ = action_button(actions_);
    undo_ = action_button(actions_);
    resign_ = action_button(actions_);
    resign_->setObjectName("dangerButton");
    new_game_ = action_button(actions_);
    send_ = action_button(actions_);
    leave_ = action_button(actions_);
    first->addWidget(pause_);
    first->addWidget(undo_);
    first->addWidget(resign_);
    second->addWidget(new_game_);
    second->addWidget(send_);
    second->addWidget(leave_);
    rows->addLayout(first);
    rows->addLayout(second);
    panel->addWidget(actions_);

    move_list_ = new MoveListWidget(panel_);
    // The move list is the only entry of the panel with a stretch factor, so it takes the height
    // the others leave.
    panel->addWidget(move_list_, 1);

    // The order fixes the indexes used below: 0 is the board, 1 is the panel.
    splitter_->addWidget(board_);
    splitter_->addWidget(panel_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 1);
    // Qt treats these as weights when the real width differs from their sum of 922, so the board
    // starts with about 58 percent of the width.
    splitter_->setSizes({532, 390});

    // Selection runs through the board: a ply picked in the list moves the board, and the board's
    // index_changed marks the ply in the list. Steps made on the board itself are therefore marked
    // in the same way.
    connect(move_list_, &MoveListWidget::ply_selected, board_,
            [this](int ply) { board_->go_to(ply); });
    connect(board_, &BoardWidget::index_changed, move_list_, &MoveListWidget::set_current_ply);
    connect(board_, &BoardWidget::move_requested, this, &PlayPage::on_move_requested);

    connect(pause_, &QPushButton::clicked, controller_, &PlayController::press_pause);
    connect(undo_, &QPushButton::clicked, controller_, &PlayController::undo);
    connect(resign_, &QPushButton::clicked, controller_, &PlayController::resign);
    connect(new_game_, &QPushButton::clicked, controller_, &PlayController::new_game);
    connect(send_, &QPushButton::clicked, controller_, &PlayController::send_to_analysis);
    // Leaving may need a confirmation, so it goes through the page; the other five action buttons
    // call the controller directly.
    connect(leave_, &QPushButton::clicked, this, &PlayPage::on_leave);
}

void PlayPage::connect_controller() {
    connect(controller_, &PlayController::game_prepared, this, &PlayPage::on_game_prepared);
    // on_game_prepared locked the board; starting the game unlocks it for the player's colour
    // only.
    connect(controller_, &PlayController::game_started, this, [this] {
        board_->set_interactive(true, controller_->session().human_color());
        update_panel();
    });
    connect(controller_, &PlayController::moves_changed, this, &PlayPage::sync_views);
    // A finished game takes no more moves, so the board stops offering pieces to pick up.
    connect(controller_, &PlayController::game_ended, this, [this] {
        board_->clear_selection();
        board_->set_interactive(false, controller_->session().human_color());
    });
    connect(controller_, &PlayController::paused_changed, board_, &BoardWidget::set_paused);
    connect(controller_, &PlayController::state_changed, this, &PlayPage::update_panel);
    connect(controller_, &PlayController::clock_changed, this, &PlayPage::refresh_clocks);
    connect(controller_, &PlayController::engine_failed, this, &PlayPage::show_engine_error);
    connect(controller_, &PlayController::analysis_requested, this, &PlayPage::analysis_requested);
}

void PlayPage::connect_setup() {
    QSlider* slider = setup_->level_slider();
    // The slider moves freely and the controller decides the value. If the range allows, 1230
    // snaps to 1250, while 1225 lies halfway and goes to 1200, the even multiple of 50. The handle
    // is then put on the kept value with signals blocked, since setValue would otherwise run this
    // handler again.
    connect(slider, &QSlider::valueChanged, this, [this, slider](int value) {
        const int snapped = controller_->set_level_rating(value);
        if (snapped != value) {
            const QSignalBlocker blocker(slider);
            slider->setValue(snapped);
        }
        setup_->show_rating(snapped);
    });
    connect(setup_->time_combo(), &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when nothing is selected, and that entry has no time id to pass
        // on.
        if (index >= 0) {
            controller_->set_time_id(setup_->time_combo()->itemData(index).toString());
        }
    });
    // Id 0 is White and any other id is Black; retranslate uses the same mapping when it checks
    // the button.
    connect(setup_->side(), &SegmentedControl::clicked, this, [this](int id) {
        controller_->set_human_color(id == 0 ? chess::WHITE : chess::BLACK);
    });
    connect(setup_->modes(), &SegmentedControl::clicked, this, &PlayPage::on_mode_clicked);
    connect(setup_->choose_opening_button(), &QPushButton::clicked, this, &PlayPage::pick_opening);
    connect(setup_->endgame_combo(), &QComboBox::currentIndexChanged, this,
            [this](int index) { controller_->set_endgame_index(index); });
    connect(setup_->start_button(), &QPushButton::clicked, controller_,
            &PlayController::start_game);
}

QLabel* PlayPage::clock_label(chess::Color side) const {
    return side == chess::WHITE ? white_clock_ : black_clock_;
}

// Shows the start of a fresh game. The board gets an empty string when the session has no start
// position of its own, and it stays locked until game_started. The mode buttons are synced too,
// because choosing an opening changes the mode inside the controller.
void PlayPage::on_game_prepared() {
    const play::PlaySession& session = controller_->session();
    board_->set_start_fen(session.start_fen() ? QString::fromStdString(*session.start_fen())
                                              : QString());
    board_->set_paused(false);
    board_->set_interactive(false, session.human_color());
    sync_modes();
    update_panel();
}

void PlayPage::sync_views(bool animate) {
    const play::PlaySession& session = controller_->session();
    // A selected piece may have moved or vanished with the change, so the selection goes before
    // the new moves arrive.
    board_->clear_selection();
    SetMovesOptions options;
    options.animate = animate;
    board_->set_moves(session.moves(), options);
    if (session.moves().empty()) {
        move_list_->clear();
    } else {
        // The list is rebuilt from the whole PGN instead of being extended, so an undo needs no
        // separate path. The last ply is then marked: after 1. e4 e5 that is ply 2.
        move_list_->set_moves(controller_->game_pgn());
        move_list_->set_current_ply(int(session.moves().size()));
    }
}

// Turns a move made on the board into a call to the controller: it checks that a move is wanted,
// asks for a promotion piece if a pawn reaches the edge, then plays. A refusal at any stage clears
// the selection and leaves the game unchanged.
void PlayPage::on_move_requested(int from_square, int to_square) {
    if (!controller_->accepts_player_move()) {
        board_->clear_selection();
        return;
    }
    const chess::Position& position = controller_->session().board();
    const std::optional<chess::Piece> piece = position.piece_at(from_square);
    chess::PieceType promotion = chess::NO_PIECE_TYPE;
    const int rank = chess::square_rank(to_square);
    // Ranks count from 0, so e7 to e8 gives 7 and e2 to e1 gives 0. One test serves both colours
    // because a pawn never reaches its own back rank.
    if (piece && piece->type == chess::PAWN && (rank == 0 || rank == 7)) {
        // Both values are needed to recognise the game after the pop-up. A fresh game can have the
        // same number of moves but has another serial; an undo keeps the serial but changes the
        // number of moves.
        const quint64 game = controller_->game_serial();
        const std::size_t plies = controller_->session().moves().size();
        const std::optional<chess::PieceType> choice =
            board_->promotion_choice(to_square, piece->color);
        // The pop-up waited for the player while the clock ran on: the flag may have fallen,
        // the game been paused or left. Only a game that still wants this move takes it.
        if (!choice || game != controller_->game_serial() ||
            plies != controller_->session().moves().size() || !controller_->accepts_player_move()) {
            board_->clear_selection();
            return;
        }
        promotion = *choice;
    }
    // Legality is decided by the controller. Nothing is drawn here on success, as moves_changed
    // brings the new position through sync_views.
    if (!controller_->play_player_move(chess::Move(from_square, to_square, promotion))) {
        board_->clear_selection();
    }
}

// The id must be a valid index into START_MODES. The mode buttons are set again from the
// controller on each path, so a click that changes nothing does not leave the wrong button marked.
void PlayPage::on_mode_clicked(int id) {
    const QString mode = START_MODES[std::size_t(id)];
    if (mode == controller_->start_mode()) {
        sync_modes();
        return;
    }
    // The opening mode needs a chosen line, so the dialog comes first. choose_opening switches the
    // mode itself, which is why this branch returns without calling set_start_mode.
    if (mode == QLatin1String("opening") && !controller_->selected_opening()) {
        if (!pick_opening()) {
            sync_modes(); // back to the mode in force
        }
        return;
    }
    controller_->set_start_mode(mode);
    if (mode == QLatin1String("endgame")) {
        // The combo only copies the controller's index here. Unblocked, the change would come back
        // as a call to set_endgame_index.
        const QSignalBlocker blocker(setup_->endgame_combo());
        setup_->endgame_combo()->setCurrentIndex(controller_->endgame_index());
    }
    sync_modes();
}

// Returns whether a line was taken. The dialog hands back an opening while the controller wants an
// index, so it is looked up by name; a cancelled dialog or an unknown name leaves the setup as it
// was.
bool PlayPage::pick_opening() {
    const std::optional<play::Opening> current = controller_->selected_opening();
    const std::optional<play::Opening> chosen =
        choose_opening_dialog(this, controller_->openings(), language_, piece_set_, board_theme_,
                              current ? std::optional<QString>(current->name) : std::nullopt);
    if (!chosen) {
        return false;
    }
    const int index = controller_->opening_index_by_name(chosen->name);
    if (index < 0) {
        return false;
    }
    controller_->choose_opening(index);
    sync_modes();
    return true;
}

void PlayPage::on_leave() {
    if (controller_->leave_needs_confirmation()) {
        // Leaving throws the moves away: Return must not answer yes by itself.
        if (!ask_yes_no(this, language_, t("app_title", language_),
                        t("play_leave_confirm", language_), QuestionKind::destructive)) {
            return;
        }
    }
    controller_->leave_game();
}

void PlayPage::show_engine_error(const QString& message) {
    // A newer failure replaces the box of an older one, so boxes do not pile up.
    if (error_box_) {
        error_box_->close();
    }
    auto* box = new QMessageBox(QMessageBox::Warning, t("app_title", language_),
                                t("play_engine_error", language_, {{"error", message}}),
                                QMessageBox::NoButton, this);
    // The button is added by hand so that its label follows the page's language and not Qt's
    // standard text.
    QPushButton* ok = box->addButton(t("btn_yes", language_), QMessageBox::AcceptRole);
    ok->setAccessibleName(ok->text());
    // Without this attribute every closed box would live on as a child of the page until the page
    // is destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown without a nested event loop, so the page keeps running underneath.
    box->open();
    error_box_ = box;
}

// The setup card and the pair of summary and actions exclude each other: the first shows before
// the start, the other two after it.
void PlayPage::update_panel() {
    const bool started = controller_->started();
    setup_->setVisible(!started);
    summary_->setVisible(started);
    actions_->setVisible(started);
    refresh_summary();
    refresh_clocks();
    refresh_controls();
}

void PlayPage::refresh_controls() {
    undo_->setEnabled(controller_->undo_enabled());
    resign_->setEnabled(controller_->resign_enabled());
    pause_->setEnabled(controller_->pause_enabled());
    new_game_->setVisible(controller_->new_game_visible());
    send_->setEnabled(controller_->send_enabled());
    leave_->setEnabled(true);
    refresh_pause_button();
    refresh_status();
}

// The label and icon follow what a press would do now, so this runs after state and language
// changes through update_panel, and after theme changes through apply_icons. The initial values
// serve the plain pause case.
void PlayPage::refresh_pause_button() {
    QString key = "play_pause";
    QString icon = "pause";
    switch (controller_->pause_action()) {
    case PlayController::PauseAction::start_clock:
        key = "play_start";
        icon = "play";
        break;
    case PlayController::PauseAction::resume:
        key = "play_resume";
        icon = "resume";
        break;
    case PlayController::PauseAction::pause:
        break;
    }
    pause_->setText(t(key, language_));
    pause_->setAccessibleName(pause_->text());
    pause_->setIcon(action_icon(theme_, icon));
}

void PlayPage::refresh_status() {
    const QString text = controller_->status_text();
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
    const bool emphasis = controller_->status_is_result();
    // Polishing again is done only when the value changes. An unset property also reads as false,
    // so without the isValid test a first value of false would never be stored.
    if (status_->property("emphasis").toBool() != emphasis ||
        !status_->property("emphasis").isValid()) {
        set_style_property(status_, "emphasis", emphasis);
    }
}

// An untimed game returns early and leaves the label texts alone.
void PlayPage::refresh_clocks() {
    clock_row_->setVisible(controller_->clocks_visible());
    if (!controller_->session().clock_enabled()) {
        return;
    }
    white_clock_->setText(controller_->clock_text(chess::WHITE));
    black_clock_->setText(controller_->clock_text(chess::BLACK));
    const std::optional<chess::Color> active = controller_->active_clock();
    // clock_active_ holds the side last styled, so a mere change of time updates the texts without
    // polishing the labels again.
    if (clock_active_ && *clock_active_ == active) {
        return;
    }
    clock_active_ = active;
    // With no active side both comparisons are false, and neither clock is highlighted.
    set_style_property(white_clock_, "clockActive", active == chess::WHITE);
    set_style_property(black_clock_, "clockActive", active == chess::BLACK);
}

void PlayPage::refresh_summary() {
    summary_->setText(controller_->summary_text());
}

void PlayPage::refresh_opening_card() {
    if (const std::optional<play::Opening> opening = controller_->selected_opening()) {
        // The moves are cut to the default limit of 48 characters, so a long line ends in an
        // ellipsis.
        setup_->show_opening(play::opening_display_name(*opening, language_),
                             PlayController::shorten(play::opening_san(*opening)));
    } else {
        setup_->show_opening(t("play_opening_none", language_), t("play_opening_hint", language_));
    }
}

void PlayPage::sync_modes() {
    setup_->show_mode(mode_id(controller_->start_mode()));
    refresh_opening_card();
}

// Refills both lists in the current language. Each item carries its id as data, so the choice does
// not depend on the translated text. Signals are blocked because clearing and adding items move
// the current index, which would reach the controller as if the player had chosen.
void PlayPage::fill_combos() {
    QComboBox* times = setup_->time_combo();
    {
        const QSignalBlocker blocker(times);
        times->clear();
        for (const PlayTimeControl& control : PLAY_TIME_CONTROLS) {
            times->addItem(t(QString("play_time_") + control.id, language_), QString(control.id));
        }
        // findData returns -1 for an id that is not listed, and max turns that into the first
        // entry.
        times->setCurrentIndex(std::max(0, times->findData(controller_->time_id())));
    }
    QComboBox* endgames = setup_->endgame_combo();
    const QSignalBlocker blocker(endgames);
    endgames->clear();
    for (const play::Endgame& endgame : controller_->endgames()) {
        endgames->addItem(t("play_endgame_" + endgame.id, language_), endgame.id);
    }
    int index = controller_->endgame_index();
    // An index outside the list becomes 0, or -1 if the list is empty. With five endgames, both -1
    // and 7 give 0.
    if (index < 0 || index >= endgames->count()) {
        index = endgames->count() > 0 ? 0 : -1;
    }
    endgames->setCurrentIndex(index);
    // In endgame mode the controller must agree with the entry shown. Storing the index without
    // preparing a game keeps a language change from resetting the one on the board.
    if (controller_->start_mode() == QLatin1String("endgame")) {
        controller_->store_endgame_index(index);
    }
}

// The controller learns the language before update_panel runs, because the status and summary
// texts are read from it.
void PlayPage::retranslate(const QString& language) {
    language_ = language;
    controller_->set_language(language);
    board_->retranslate(language);
    move_list_->retranslate(language);
    setup_->retranslate(language);
    setup_->side()->set_checked(controller_->session().human_color() == chess::WHITE ? 0 : 1);
    setup_->show_rating(controller_->level_rating());
    fill_combos();
    // The pause button is left out since its text depends on the game; update_panel sets it below.
    for (auto [button, key] : {std::pair{undo_, "play_undo"},
                               {resign_, "play_resign"},
                               {new_game_, "play_new_game"},
                               {send_, "play_import"},
                               {leave_, "play_leave_game"}}) {
        button->setText(t(key, language_));
        button->setAccessibleName(button->text());
    }
    sync_modes();
    update_panel();
}

// Icons are made for one theme, so all of them are set again whenever theme_ changes.
void PlayPage::apply_icons() {
    setup_->start_button()->setIcon(action_icon(theme_, "play", {.size = 16, .on_accent = true}));
    setup_->choose_opening_button()->setIcon(action_icon(theme_, "list", {.size = 14}));
    undo_->setIcon(action_icon(theme_, "undo"));
    new_game_->setIcon(action_icon(theme_, "reset"));
    send_->setIcon(action_icon(theme_, "import"));
    leave_->setIcon(action_icon(theme_, "exit"));
    resign_->setIcon(action_icon(theme_, "flag", {.color = QColor(danger_color(theme_))}));
    refresh_pause_button();
}

void PlayPage::set_theme(const QString& theme) {
    theme_ = theme;
    board_->set_theme(theme);
    move_list_->set_theme(theme);
    apply_icons();
}

// The name is kept as well as passed on, because pick_opening gives it to the dialog; the board
// theme is handled the same way.
void PlayPage::set_piece_set(const QString& name) {
    piece_set_ = name;
    board_->set_piece_set(name);
}

void PlayPage::set_board_theme(const QString& name) {
    board_theme_ = name;
    board_->set_board_theme(name);
}

void PlayPage::set_sound_enabled(bool enabled) {
    board_->set_sound_enabled(enabled);
}

void PlayPage::set_sound_set(const QString& name) {
    board_->set_sound_set(name);
}

// The destructor calls this too, so it can run a second time after an earlier call.
void PlayPage::shutdown() {
    controller_->shutdown();
}

void PlayPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->set_visible(true);
}

// Qt also sends a hide event when the window is minimised, so the controller is told then as well.
void PlayPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    controller_->set_visible(false);
}

} // namespace tarnwick::gui
