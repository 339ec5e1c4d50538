#include "gui/puzzles/puzzle_page.h"

#include "app/i18n.h"
#include "data/puzzles.h"
#include "gui/board/board_widget.h"
#include "gui/look/icons.h"
#include "gui/puzzles/collection_list.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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

QString choose_with_dialog(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

void set_text(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(text);
}

} // namespace

PuzzlePage::PuzzlePage(QWidget* parent)
    : QWidget(parent), _language(DEFAULT_LANGUAGE), _theme("light"),
      _choose_file(choose_with_dialog), _controller(new PuzzleController(this)) {
    build();
    connect_controller();
    apply_icons();
    retranslate(_language);
    refresh_collections();
}

PuzzlePage::~PuzzlePage() {
    shutdown();
}

void PuzzlePage::build() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _splitter = new QSplitter(Qt::Horizontal, this);
    _splitter->setChildrenCollapsible(false);
    outer->addWidget(_splitter);

    _board = new BoardWidget(_splitter);
    _board->set_navigation_visible(false);
    _splitter->addWidget(_board);

    _panel = new QWidget(_splitter);
    auto* column = new QVBoxLayout(_panel);

    _status = new QLabel(_panel);
    _status->setObjectName("puzzleStatus");
    QFont bold = _status->font();
    bold.setBold(true);
    _status->setFont(bold);
    _status->setWordWrap(true);
    _status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _status->hide();
    column->addWidget(_status);

    _collections_label = new QLabel(_panel);
    column->addWidget(_collections_label);

    auto* manage = new QHBoxLayout();
    _import = new QPushButton(_panel);
    _delete = new QPushButton(_panel);
    manage->addWidget(_import);
    manage->addWidget(_delete);
    column->addLayout(manage);

    _list = new CollectionList(_panel);
    column->addWidget(_list, 1);

    _nav_row = new QWidget(_panel);
    auto* nav = new QHBoxLayout(_nav_row);
    nav->setContentsMargins(0, 0, 0, 0);
    _previous = new QPushButton(_nav_row);
    _next = new QPushButton(_nav_row);
    auto* jump = new QHBoxLayout();
    jump->setSpacing(JUMP_SPACING);
    _jump_edit = new QLineEdit(_nav_row);
    _jump_edit->setFixedWidth(JUMP_EDIT_WIDTH);
    _jump_edit->setAlignment(Qt::AlignCenter);
    _jump_total = new QLabel(_nav_row);
    _jump_total->setObjectName("mutedLabel");
    _go = new QPushButton(_nav_row);
    jump->addWidget(_jump_edit);
    jump->addWidget(_jump_total);
    jump->addWidget(_go);
    nav->addWidget(_previous, 1);
    nav->addLayout(jump);
    nav->addWidget(_next, 1);
    column->addWidget(_nav_row);

    _solve_row = new QWidget(_panel);
    auto* solve = new QHBoxLayout(_solve_row);
    solve->setContentsMargins(0, 0, 0, 0);
    _hint = new QPushButton(_solve_row);
    _retry = new QPushButton(_solve_row);
    _favorite = new QPushButton(_solve_row);
    solve->addWidget(_hint);
    solve->addWidget(_retry);
    solve->addWidget(_favorite);
    column->addWidget(_solve_row);

    _splitter->addWidget(_panel);
    _splitter->setStretchFactor(0, 1);
    _splitter->setStretchFactor(1, 1);
    _splitter->setSizes({BOARD_WIDTH, PANEL_WIDTH});

    connect(_import, &QPushButton::clicked, this, &PuzzlePage::on_import);
    connect(_delete, &QPushButton::clicked, this, &PuzzlePage::on_delete);
    connect(_previous, &QPushButton::clicked, _controller, &PuzzleController::previous);
    connect(_next, &QPushButton::clicked, _controller, &PuzzleController::next);
    connect(_go, &QPushButton::clicked, this, [this] { _controller->jump(_jump_edit->text()); });
    connect(_jump_edit, &QLineEdit::returnPressed, this,
            [this] { _controller->jump(_jump_edit->text()); });
    connect(_hint, &QPushButton::clicked, _controller, &PuzzleController::hint);
    connect(_retry, &QPushButton::clicked, _controller, &PuzzleController::retry);
    connect(_favorite, &QPushButton::clicked, _controller, &PuzzleController::toggle_favorite);
    connect(_list, &CollectionList::collection_chosen, _controller,
            &PuzzleController::select_collection);
    connect(_board, &BoardWidget::move_requested, this, &PuzzlePage::on_move_requested);
}

void PuzzlePage::connect_controller() {
    PuzzleController* c = _controller;
    connect(c, &PuzzleController::collections_reset, this,
            [this] { _list->reset_rows(_controller->rows()); });
    connect(c, &PuzzleController::collection_selected, _list, &CollectionList::show_selected);
    connect(c, &PuzzleController::row_changed, this,
            [this](const QString& id) { _list->set_row_text(id, _controller->row_text(id)); });
    connect(c, &PuzzleController::view_changed, this, &PuzzlePage::refresh_view);
    connect(c, &PuzzleController::board_cleared, this, [this] {
        _board->clear();
        _board->set_interactive(false);
    });
    connect(c, &PuzzleController::puzzle_shown, this,
            [this](const QString& fen, chess::Color solver, const std::vector<chess::Move>& moves) {
                _board->set_start_fen(fen);
                _board->set_interactive(true, solver);
                _board->set_moves(moves, {.animate = false});
            });
    connect(c, &PuzzleController::moves_played, this,
            [this](const std::vector<chess::Move>& moves) {
                _board->set_moves(moves, {.animate = true});
            });
    connect(c, &PuzzleController::hint_shown, _board, &BoardWidget::set_hint);
}

void PuzzlePage::refresh_collections(const QString& select_id) {
    _controller->refresh_collections(select_id);
}

void PuzzlePage::refresh_view() {
    const QString status = _controller->status_text();
    _status->setText(status);
    _status->setVisible(!status.isEmpty());
    _list->set_info_lines(_controller->info_lines());

    const PuzzleControls c = _controller->controls();
    _nav_row->setVisible(c.collection_selected);
    _solve_row->setVisible(c.collection_selected);
    _hint->setEnabled(c.hint);
    _retry->setEnabled(c.retry);
    _favorite->setEnabled(c.favorite);
    _delete->setEnabled(c.remove);
    _previous->setEnabled(c.previous);
    _next->setEnabled(c.next);
    _import->setEnabled(c.import);
    _jump_edit->setEnabled(c.jump);
    _go->setEnabled(c.jump);
    _jump_edit->setText(c.jump_text);
    _jump_total->setText(c.jump_total);
    set_text(_favorite, t(c.is_favorite ? "puzzle_unfavorite" : "puzzle_favorite", _language));
    if (c.is_favorite != _is_favorite_shown) {
        _is_favorite_shown = c.is_favorite;
        apply_icons();
    }
}

void PuzzlePage::on_move_requested(int from_square, int to_square) {
    if (!_controller->accepts_moves()) {
        _board->clear_selection();
        return;
    }
    chess::PieceType promotion = chess::NO_PIECE_TYPE;
    if (_controller->needs_promotion(from_square, to_square)) {
        const quint64 serial = _controller->session_serial();
        const chess::Color side = _controller->session()->board().turn();
        const auto choice = _board->promotion_choice(to_square, side);
        // The pop-up waits in an event loop; an import may have replaced the puzzle.
        if (!choice || serial != _controller->session_serial()) {
            _board->clear_selection();
            return;
        }
        promotion = *choice;
    }
    _controller->play_move(chess::Move(from_square, to_square, promotion));
    _board->clear_selection();
}

void PuzzlePage::on_import() {
    const QString path = _choose_file(this, t("puzzle_import_title", _language),
                                      t("puzzle_import_filter", _language));
    if (path.isEmpty()) {
        return;
    }
    _controller->start_import(path);
}

void PuzzlePage::on_delete() {
    // Taken now: an import that ends while the question is open changes the selection.
    const QString id = _controller->selected_id();
    if (id.isEmpty() || id == FAVORITES_COLLECTION_ID) {
        return;
    }
    const QString name = _controller->display_name(id);
    // The catalogue's button texts, so that the question reads in the player's language.
    QMessageBox box(QMessageBox::Question, t("puzzle_delete_title", _language),
                    t("puzzle_delete_text", _language, {{"name", name}}), QMessageBox::NoButton,
                    this);
    QPushButton* yes = box.addButton(t("btn_yes", _language), QMessageBox::YesRole);
    QPushButton* no = box.addButton(t("btn_no", _language), QMessageBox::NoRole);
    yes->setObjectName("dangerButton");
    yes->setAccessibleName(yes->text());
    no->setAccessibleName(no->text());
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() == yes) {
        _controller->delete_collection(id);
    }
}

void PuzzlePage::apply_icons() {
    const auto icon = [this](QPushButton* button, const char* name) {
        button->setIcon(action_icon(_theme, name, {.size = ICON_SIZE}));
        button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    };
    icon(_import, "import");
    icon(_delete, "trash");
    icon(_previous, "nav_prev");
    icon(_next, "nav_next");
    icon(_hint, "hint");
    icon(_retry, "reset");
    icon(_favorite, _is_favorite_shown ? "star_filled" : "star");
}

void PuzzlePage::retranslate(const QString& language) {
    _language = language;
    _controller->set_language(language);
    _collections_label->setText(t("puzzle_collections", language));
    _list->setAccessibleName(t("puzzle_collections", language));
    set_text(_import, t("puzzle_import", language));
    set_text(_delete, t("puzzle_delete", language));
    set_text(_previous, t("puzzle_prev", language));
    set_text(_next, t("puzzle_next", language));
    set_text(_go, t("puzzle_jump", language));
    set_text(_hint, t("puzzle_hint", language));
    set_text(_retry, t("puzzle_retry", language));
    _jump_edit->setAccessibleName(t("puzzle_jump_tip", language));
    _jump_edit->setToolTip(t("puzzle_jump_tip", language));
    _jump_edit->setPlaceholderText(QString());
    for (const CollectionRow& row : _controller->rows()) {
        _list->set_row_text(row.id, row.text);
    }
    _board->retranslate(language);
    refresh_view();
}

void PuzzlePage::set_theme(const QString& theme) {
    _theme = theme;
    _board->set_theme(theme);
    apply_icons();
}

void PuzzlePage::set_piece_set(const QString& name) {
    _board->set_piece_set(name);
}

void PuzzlePage::set_board_theme(const QString& name) {
    _board->set_board_theme(name);
}

void PuzzlePage::set_sound_enabled(bool enabled) {
    _board->set_sound_enabled(enabled);
}

void PuzzlePage::set_sound_set(const QString& name) {
    _board->set_sound_set(name);
}

void PuzzlePage::shutdown() {
    _controller->shutdown();
}

void PuzzlePage::set_file_chooser(FileChooser chooser) {
    _choose_file = chooser ? std::move(chooser) : FileChooser(choose_with_dialog);
}

} // namespace tarnwick::gui
