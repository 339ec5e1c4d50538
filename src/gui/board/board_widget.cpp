/*
 * Keeps a line of moves with an index into it, and shows the position reached there. Most changes
 * set start_fen_, moves_ or index_ and then call render, which replays the line into board_,
 * refreshes the controls and reports a new position. A player's move goes through select_square
 * and try_move, which only emits move_requested; play_move is what adds it to the line. While
 * editable_ is set, render leaves board_ alone and the edit bar's signals change it directly.
 * Slides and sounds read board_, and render stops slides, so they must come after it.
 */
#include "gui/board/board_widget.h"

#include "app/assets.h"
#include "app/i18n.h"
#include "app/pgn_problem.h"
#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "gui/board/board_canvas.h"
#include "gui/board/board_constants.h"
#include "gui/board/board_palette.h"
#include "gui/board/eval_controls.h"
#include "gui/board/promotion_popup.h"
#include "gui/look/sound.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarnwick::gui {

namespace {

constexpr int NAV_BUTTON_MIN_WIDTH = 44;
constexpr int NAV_GAP = 8;
constexpr int LONE_FLIP_MIN_WIDTH = 180;

// The longest prefix of `moves` that can be played from `start`; the rest is dropped so that
// the shown position can always be rebuilt.
std::vector<chess::Move> legal_prefix(chess::Position start,
                                      const std::vector<chess::Move>& moves) {
    std::vector<chess::Move> kept;
    kept.reserve(moves.size());
    for (const chess::Move move : moves) {
        // A move after an illegal one would be judged on the wrong position, so the first failure
        // ends the line.
        if (!start.is_legal(move)) {
            break;
        }
        start.push(move);
        kept.push_back(move);
    }
    return kept;
}

QPushButton* nav_button(QWidget* parent, int min_width) {
    auto* button = new QPushButton(parent);
    button->setMinimumWidth(min_width);
    button->setIconSize(QSize(18, 18));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

BoardWidget::BoardWidget(QWidget* parent)
    : QWidget(parent), language_(DEFAULT_LANGUAGE), theme_("light"), piece_set_(DEFAULT_PIECE_SET),
      board_theme_(DEFAULT_BOARD_THEME), sound_(std::make_unique<SoundPlayer>()) {
    setFocusPolicy(Qt::StrongFocus);
    canvas_ = new BoardCanvas(*this, this);
    canvas_->setMinimumSize(320, 320);
    // Focus given to this widget goes to the canvas.
    setFocusProxy(canvas_);
    eval_controls_ = new EvalControls(canvas_);
    eval_controls_->hide();
    // The canvas sees the controls' events before they do. The destructor has to take this filter
    // off again.
    eval_controls_->installEventFilter(canvas_);
    edit_bar_ = new BoardEditBar(this);
    edit_bar_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(canvas_, 1);
    // Creates nav_row_, so it must run before the row is added to the column.
    build_navigation();
    column->addLayout(nav_row_);
    column->addWidget(edit_bar_);

    connect(eval_controls_, &EvalControls::hint_toggled, this, [this](bool enabled) {
        hint_enabled_ = enabled;
        canvas_->update();
        emit hint_toggled(enabled);
    });
    connect(eval_controls_, &EvalControls::depth_chosen, this, [this](int depth) {
        eval_depth_ = depth;
        emit eval_depth_changed(depth);
    });
    connect(edit_bar_, &BoardEditBar::tool_chosen, this,
            [this](const EditTool& tool) { edit_tool_ = tool; });
    connect(edit_bar_, &BoardEditBar::side_chosen, this, [this](int color) {
        // The turn is set before the en passant list is rebuilt, since that list depends on who is
        // to move.
        board_.set_turn(chess::Color(color));
        edit_bar_->show_problem({});
        edit_bar_->rebuild_en_passant(board_);
        canvas_->update();
    });
    connect(edit_bar_, &BoardEditBar::castling_chosen, this, [this](int rights) {
        board_.set_castling_rights(std::uint8_t(rights));
        edit_bar_->show_problem({});
        canvas_->update();
    });
    connect(edit_bar_, &BoardEditBar::en_passant_chosen, this, [this](int square) {
        // The bar sends -1 for no en passant square, which becomes an absent value here.
        board_.set_ep_square(square < 0 ? std::nullopt : std::optional<chess::Square>(square));
        edit_bar_->show_problem({});
        canvas_->update();
    });
    connect(edit_bar_, &BoardEditBar::start_position_clicked, this,
            [this] { reset_edited(chess::Position()); });
    connect(edit_bar_, &BoardEditBar::clear_board_clicked, this,
            [this] { reset_edited(chess::Position::empty()); });
    connect(edit_bar_, &BoardEditBar::copy_fen_clicked, this, &BoardWidget::copy_edited_fen);
    connect(edit_bar_, &BoardEditBar::apply_clicked, this, [this] { apply_edit(); });
    connect(edit_bar_, &BoardEditBar::cancel_clicked, this, &BoardWidget::cancel_edit);
    connect(edit_bar_, &BoardEditBar::turn_clicked, this, &BoardWidget::turn_reading);
    connect(edit_bar_, &BoardEditBar::side_to_move_answered, this, [this](int color) {
        // This answer takes the place of the Apply button, so the side must be on the board before
        // the edit is applied.
        board_.set_turn(chess::Color(color));
        apply_edit();
    });
    edit_bar_->set_piece_images([this](chess::Piece piece) { return piece_pixmap(piece, 22); });

    update_nav_icons();
    retranslate(DEFAULT_LANGUAGE);
}

BoardWidget::~BoardWidget() {
    close_promotion();
    // The canvas reads this widget from its filter; children outlive this destructor.
    if (eval_controls_ && canvas_) {
        eval_controls_->removeEventFilter(canvas_);
    }
}

void BoardWidget::build_navigation() {
    nav_row_ = new QHBoxLayout;
    nav_row_->setContentsMargins(0, 0, 0, 0);
    nav_row_->setSpacing(6);
    nav_group_ = new QWidget(this);
    auto* group = new QHBoxLayout(nav_group_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(4);
    first_button_ = nav_button(nav_group_, NAV_BUTTON_MIN_WIDTH);
    prev_button_ = nav_button(nav_group_, NAV_BUTTON_MIN_WIDTH);
    next_button_ = nav_button(nav_group_, NAV_BUTTON_MIN_WIDTH);
    last_button_ = nav_button(nav_group_, NAV_BUTTON_MIN_WIDTH);
    undo_button_ = nav_button(nav_group_, NAV_BUTTON_MIN_WIDTH);
    for (QPushButton* button :
         {first_button_, prev_button_, next_button_, last_button_, undo_button_}) {
        // Everything starts disabled; update_nav_buttons enables what the line allows.
        button->setEnabled(false);
        group->addWidget(button);
    }
    undo_button_->hide();
    nav_row_->addWidget(nav_group_, 1);
    nav_gap_ = new QSpacerItem(NAV_GAP, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    nav_row_->addItem(nav_gap_);
    step_label_ = new QLabel(this);
    step_label_->setAlignment(Qt::AlignCenter);
    nav_row_->addWidget(step_label_);
    edit_button_ = nav_button(this, NAV_BUTTON_MIN_WIDTH);
    edit_button_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    edit_button_->setCheckable(true);
    edit_button_->hide();
    nav_row_->addWidget(edit_button_);
    flip_button_ = nav_button(this, NAV_BUTTON_MIN_WIDTH);
    flip_button_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    nav_row_->addWidget(flip_button_);
    // Has no size while navigation is shown. set_navigation_visible makes it and nav_gap_ stretch
    // when the flip button stands alone.
    nav_end_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    nav_row_->addItem(nav_end_);

    connect(first_button_, &QPushButton::clicked, this, &BoardWidget::first);
    connect(prev_button_, &QPushButton::clicked, this, &BoardWidget::prev);
    connect(next_button_, &QPushButton::clicked, this, &BoardWidget::next);
    connect(last_button_, &QPushButton::clicked, this, &BoardWidget::last);
    connect(undo_button_, &QPushButton::clicked, this, &BoardWidget::undo);
    connect(flip_button_, &QPushButton::clicked, this, &BoardWidget::flip);
    // toggled also fires when code changes the checked state, not just on a click. Code that only
    // wants to bring the button into line with the current mode must block its signals, or it
    // starts or cancels an edit.
    connect(edit_button_, &QPushButton::toggled, this, [this](bool checked) {
        if (checked) {
            start_edit();
        } else {
            cancel_edit();
        }
    });
}

chess::Position BoardWidget::start_position() const {
    if (start_fen_) {
        // A FEN that cannot be parsed is treated like an absent one, and the line then starts from
        // the standard position.
        auto parsed = chess::Position::from_fen(start_fen_->toStdString());
        if (parsed) {
            return *parsed;
        }
    }
    return chess::Position();
}

// The common path for swapping the whole line. Callers close the editor first, because render does
// not rebuild board_ during an edit.
void BoardWidget::replace_line(std::optional<QString> start_fen, std::vector<chess::Move> moves,
                               std::optional<int> index) {
    start_fen_ = std::move(start_fen);
    // start_position reads start_fen_, so the new FEN must be stored before the moves are tested
    // against it.
    moves_ = legal_prefix(start_position(), moves);
    const int length = int(moves_.size());
    // Without an index the end of the line is shown. The clamp uses the length after illegal moves
    // were dropped: index 10 on a line cut to 6 moves becomes 6.
    index_ = index ? std::clamp(*index, 0, length) : length;
    // Best moves are stored by index, and the same index means another position in the new line.
    best_moves_.clear();
    clear_live_eval();
    // Forgetting the last FEN makes render emit position_changed even if the new line shows the
    // same position as the old one.
    last_position_fen_.reset();
    render();
}

PgnLoadResult BoardWidget::load_pgn(const QString& pgn_text) {
    close_edit();
    const auto game = chess::read_game(pgn_text.toStdString());
    // The analysis asks the same question of the same reader, so both take the same games.
    if (const auto problem = pgn_game_problem(game, language_)) {
        // The previous line is kept when a game is refused; only the view is refreshed, as the
        // editor may have just been closed.
        render();
        return {false, *problem};
    }
    // The moves were read from the reader's start, so that start is the line's.
    std::optional<QString> start;
    // The standard start is stored as no FEN at all, the same form that clear uses.
    if (game->start().fen() != chess::STARTING_FEN) {
        start = QString::fromStdString(game->start().fen());
    }
    // A loaded game opens at its start, before the first move.
    replace_line(start, game->main_line(), 0);
    return {true, {}};
}

void BoardWidget::set_start_fen(const QString& fen) {
    close_edit();
    replace_line(fen.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(fen.trimmed()), {},
                 0);
}

void BoardWidget::set_moves(const std::vector<chess::Move>& moves, const SetMovesOptions& options) {
    close_edit();
    // Taken before replace_line overwrites the moves, to tell below whether the line grew.
    const std::size_t old_length = moves_.size();
    replace_line(start_fen_, moves, options.index);
    // Only the last move slides, and only when the line became longer and its end is shown. Going
    // from 10 to 12 moves slides the twelfth alone; a shorter or equally long line appears at
    // once.
    if (options.animate && index_ == int(moves_.size()) && moves_.size() > old_length) {
        animate_move(moves_.back(), true, options.sound);
    }
}

void BoardWidget::show_line(const QString& start_fen, const std::vector<chess::Move>& moves,
                            int index) {
    close_edit();
    const QString start = start_fen.trimmed();
    replace_line(start.isEmpty() ? std::nullopt : std::optional<QString>(start), moves, index);
}

void BoardWidget::clear() {
    close_edit();
    replace_line(std::nullopt, {}, 0);
}

void BoardWidget::set_results(const QList<engine::AnalysisResult>& results) {
    best_moves_.clear();
    for (int i = 0; i < results.size(); ++i) {
        const auto& best = results[i].best_move;
        if (best && !best->isEmpty()) {
            // Results count from 0 while index 0 is the start position, so the best move in
            // results[0] is stored for index 1. Results without a best move leave a gap.
            best_moves_.insert(i + 1, *best);
        }
    }
    render();
}

void BoardWidget::set_results(const QList<review::AnnotatedResult>& results) {
    set_results(QList<engine::AnalysisResult>(results.begin(), results.end()));
}

void BoardWidget::set_hint(const QString& uci) {
    // An empty text changes nothing; removing a hint is left to clear_hint.
    if (uci.isEmpty()) {
        return;
    }
    // Stored for the index shown at this moment, replacing an entry from set_results if there is
    // one.
    best_moves_.insert(index_, uci);
    canvas_->update();
}

void BoardWidget::clear_hint() {
    if (best_moves_.remove(index_) > 0) {
        canvas_->update();
    }
}

// Brings the whole widget into line with start_fen_, moves_, index_ and editable_. It also drops
// the selection and any slide, since both refer to the position shown before.
void BoardWidget::render() {
    stop_animations();
    selected_.reset();
    targets_.clear();
    if (!editable_) {
        board_ = start_position();
        for (int i = 0; i < index_; ++i) {
            // Moves are pushed without a test because legal_prefix and play_move let only legal
            // ones into moves_.
            board_.push(moves_[std::size_t(i)]);
        }
        last_move_ = index_ > 0 ? std::optional(moves_[std::size_t(index_ - 1)]) : std::nullopt;
    }
    // The stamp advances only if the line, the index or the edit mode differs from the last
    // render. Turning the board changes none of these, so an open promotion popup survives a flip.
    const Shown shown{start_fen_, moves_, index_, editable_};
    if (!(shown == shown_)) {
        shown_ = shown;
        // promotion_choice compares this stamp before and after its wait to find out whether the
        // position was replaced.
        ++position_stamp_;
        close_promotion();
    }
    canvas_->update();
    update_step_label();
    update_nav_buttons();
    if (!editable_) {
        const QString fen = current_fen();
        if (fen != last_position_fen_) {
            // Stored before the signal goes out, so a slot that leads back into render does not
            // cause the same FEN to be reported again.
            last_position_fen_ = fen;
            if (eval_available_) {
                show_final_eval();
            }
            emit position_changed(fen);
        }
    }
}

void BoardWidget::update_step_label() {
    step_label_->setText(index_ == 0 ? QString()
                                     : t("board_step", language_,
                                         {{"index", index_}, {"total", int(moves_.size())}}));
}

QString BoardWidget::step_text() const {
    return step_label_->text();
}

void BoardWidget::update_nav_buttons() {
    // Disabling the group disables all buttons in it, whatever their own state below.
    nav_group_->setEnabled(!editable_);
    const bool has_moves = !moves_.empty();
    const int length = int(moves_.size());
    first_button_->setEnabled(has_moves && index_ > 0);
    prev_button_->setEnabled(has_moves && index_ > 0);
    next_button_->setEnabled(has_moves && index_ < length);
    last_button_->setEnabled(has_moves && index_ < length);
    // Undo does not depend on the index, because it takes the last move of the line wherever the
    // board stands.
    undo_button_->setEnabled(interactive_ && has_moves);
}

void BoardWidget::go_to(int index, const StepOptions& options) {
    // Stepping is refused during an edit, when board_ does not follow index_.
    if (moves_.empty() || editable_) {
        return;
    }
    index = std::clamp(index, 0, int(moves_.size()));
    // Steps past either end are clamped back to the current index and stop here, without a signal.
    if (index == index_) {
        return;
    }
    const int old = index_;
    index_ = index;
    render();
    // Only a single step has one move to slide; longer jumps show the new position at once.
    if (options.animate && std::abs(index - old) == 1) {
        const bool forward = index > old;
        // The move at position k leads from index k to k + 1. Going from 3 to 4 and from 4 to 3
        // therefore both slide moves_[3], in opposite directions.
        animate_move(moves_[std::size_t(forward ? index - 1 : index)], forward, options.sound);
    }
    emit index_changed(index_);
}

void BoardWidget::first() {
    go_to(0);
}

void BoardWidget::prev() {
    go_to(index_ - 1);
}

void BoardWidget::next() {
    go_to(index_ + 1);
}

void BoardWidget::last() {
    go_to(int(moves_.size()));
}

void BoardWidget::undo() {
    if (!interactive_ || editable_ || moves_.empty()) {
        return;
    }
    // Must be read before the move is removed, as afterwards index_ may be clamped to the new end.
    const bool was_at_end = index_ == int(moves_.size());
    const chess::Move removed = moves_.back();
    moves_.pop_back();
    // Undoing at index 3 of 8 leaves the board at 3, while undoing at 8 moves it to 7.
    index_ = std::min(index_, int(moves_.size()));
    render();
    emit line_changed(true);
    // The slide starts after line_changed, because a slot that leads to render would stop it. If
    // the board was not at the end, the removed move was not on view and nothing slides.
    if (was_at_end) {
        animate_move(removed, false, true);
    }
    emit index_changed(index_);
}

void BoardWidget::flip() {
    flipped_ = !flipped_;
    // The mapping from squares to cells has changed, so slides and the selection are dropped along
    // with the repaint.
    render();
}

void BoardWidget::set_undo_visible(bool visible) {
    undo_visible_ = visible;
    undo_button_->setVisible(visible);
}

void BoardWidget::set_navigation_visible(bool visible) {
    if (!visible) {
        // Hiding the row hides the edit button too, so a running edit is cancelled first.
        cancel_edit();
    }
    nav_visible_ = visible;
    nav_group_->setVisible(visible);
    step_label_->setVisible(visible);
    edit_button_->setVisible(visible && edit_available_);
    flip_button_->setMinimumWidth(visible ? NAV_BUTTON_MIN_WIDTH : LONE_FLIP_MIN_WIDTH);
    // With navigation hidden both spacers expand and share the free width, which puts the lone
    // flip button between them. When it is shown they return to fixed sizes.
    const auto policy = visible ? QSizePolicy::Fixed : QSizePolicy::Expanding;
    nav_gap_->changeSize(visible ? NAV_GAP : 0, 0, policy, QSizePolicy::Minimum);
    nav_end_->changeSize(0, 0, policy, QSizePolicy::Minimum);
    // A spacer's new size takes effect only once its layout is invalidated.
    nav_row_->invalidate();
}

void BoardWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        prev();
        break;
    case Qt::Key_Right:
        next();
        break;
    case Qt::Key_Home:
    case Qt::Key_Up:
        first();
        break;
    case Qt::Key_End:
    case Qt::Key_Down:
        last();
        break;
    case Qt::Key_F:
        // A combination such as Ctrl+F is passed on, so that only F without these modifiers turns
        // the board.
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            QWidget::keyPressEvent(event);
            return;
        }
        flip();
        break;
    case Qt::Key_Escape:
        // Escape is consumed only if cancel_gesture reports that it did something. Otherwise it
        // goes on to the parent, which may have its own use for it.
        if (!canvas_->cancel_gesture()) {
            QWidget::keyPressEvent(event);
            return;
        }
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void BoardWidget::set_interactive(bool enabled, std::optional<chess::Color> human_color) {
    interactive_ = enabled;
    human_color_ = human_color;
    // Without a human colour the line is free: can_pick then allows either side's pieces, at any
    // index.
    free_line_ = !human_color;
    if (human_color) {
        // Turns the board so that the human's side is at the bottom; without a human colour the
        // orientation stays as it is.
        flipped_ = *human_color == chess::BLACK;
    }
    if (!enabled) {
        close_promotion();
    }
    render();
}

void BoardWidget::set_paused(bool paused) {
    paused_ = paused;
    // Unlike set_interactive this does not render, so a running slide can finish. Resuming needs
    // no step of its own, because can_pick reads paused_ each time.
    if (paused) {
        close_promotion();
        clear_selection();
    }
}

bool BoardWidget::can_pick(chess::Square square) const {
    if (!interactive_ || paused_ || editable_) {
        return false;
    }
    // In a game with a human colour, pieces can be picked up only at the end of the line, so
    // looking back through earlier moves cannot start a new branch.
    if (!free_line_ && index_ != int(moves_.size())) {
        return false;
    }
    const auto piece = board_.piece_at(square);
    if (!piece || piece->color != board_.turn()) {
        return false;
    }
    // The piece is already known to belong to the side to move, so this refuses the human any pick
    // on the other side's turn.
    if (human_color_ && (board_.turn() != *human_color_ || piece->color != *human_color_)) {
        return false;
    }
    return !board_.is_game_over();
}

bool BoardWidget::select_square(chess::Square square) {
    // A refused square leaves the earlier selection and its targets as they were.
    if (!can_pick(square)) {
        return false;
    }
    selected_ = square;
    targets_.clear();
    for (const chess::Move move : board_.legal_moves()) {
        // Only a position that cannot arise leaves a king en prise; it is never taken.
        const auto victim = board_.piece_at(move.to);
        if (move.from == square && !(victim && victim->type == chess::KING)) {
            // The four promotions of a pawn share one target square; which piece it becomes is
            // settled in play_move.
            targets_.insert(move.to);
        }
    }
    canvas_->update();
    return true;
}

bool BoardWidget::try_move(chess::Square from_square, chess::Square to_square) {
    if (selected_ != from_square || !targets_.contains(to_square)) {
        return false;
    }
    // The selection is cleared before the signal, so a slot finds the board without one. True
    // means the move was requested, not that it was played.
    clear_selection();
    emit move_requested(from_square, to_square);
    return true;
}

void BoardWidget::clear_selection() {
    selected_.reset();
    targets_.clear();
    canvas_->update();
}

bool BoardWidget::play_move(chess::Square from_square, chess::Square to_square) {
    const auto piece = board_.piece_at(from_square);
    if (editable_ || !piece) {
        return false;
    }
    // Carries no promotion yet. A pawn reaching rank index 0 or 7 gets one below, and without it
    // the final legality test would judge another move.
    chess::Move move(from_square, to_square);
    const int rank = chess::square_rank(to_square);
    if (piece->type == chess::PAWN && (rank == 0 || rank == 7)) {
        // Ask only when some promotion there is legal at all.
        if (!board_.is_legal(chess::Move(from_square, to_square, chess::QUEEN))) {
            clear_selection();
            return false;
        }
        // promotion_choice runs an event loop in which this widget can be destroyed, so no member
        // may be touched until this pointer has been tested.
        const QPointer<BoardWidget> alive(this);
        const auto choice = promotion_choice(to_square, piece->color);
        if (!alive) {
            return false;
        }
        // No choice covers both a dismissed popup and a position that changed during the wait; the
        // line stays as it is.
        if (!choice) {
            clear_selection();
            return false;
        }
        move.promotion = *choice;
    }
    // For a move without promotion this is the first legality test, as callers may pass any two
    // squares.
    if (!board_.is_legal(move)) {
        clear_selection();
        return false;
    }
    const int length = int(moves_.size());
    // Playing the move that already comes next only steps forward and keeps the rest of the line:
    // index 4 of 10 becomes 5 of 10, without line_changed.
    if (index_ < length && moves_[std::size_t(index_)] == move) {
        ++index_;
        render();
        play_sound(move, true);
        emit index_changed(index_);
        return true;
    }
    // Must be read before the resize. A different move at index 4 of 10 cuts the later six, leaves
    // a line of 5 and reports true; a move added at the end reports false.
    const bool replaced = index_ < length;
    moves_.resize(std::size_t(index_));
    moves_.push_back(move);
    index_ = int(moves_.size());
    render();
    // The sound is chosen from board_, so it follows render, which has put the move on the board.
    play_sound(move, true);
    emit line_changed(replaced);
    emit index_changed(index_);
    return true;
}

std::optional<chess::PieceType> BoardWidget::promotion_choice(chess::Square to_square,
                                                              chess::Color color) {
    // Closes a popup that is still open before another one is made.
    close_promotion();
    const BoardGeometry g = canvas_->board_geometry();
    PromotionPopup::Setup setup;
    setup.color = color;
    setup.parity = chess::square_file(to_square) + chess::square_rank(to_square);
    setup.squares = square_colors();
    setup.cell = std::max(32, int(g.square));
    const QString side =
        t(color == chess::WHITE ? "play_side_white" : "play_side_black", language_);
    const std::array<const char*, 4> names{"piece_queen", "piece_rook", "piece_bishop",
                                           "piece_knight"};
    for (std::size_t k = 0; k < PROMOTION_CHOICES.size(); ++k) {
        const chess::Piece piece{PROMOTION_CHOICES[k], color};
        setup.images[k] =
            pieces_.pixmap(piece_set_, piece, int(setup.cell * 0.82), devicePixelRatioF());
        setup.names[k] = side + ' ' + t(names[k], language_);
    }
    setup.title = t("board_promotion", language_);

    const QRectF square = g.square_rect(to_square);
    // The popup is four cells high. In the upper half of the board it hangs down from the square,
    // in the lower half it ends at the square's bottom edge. With cells of 60, a square whose top
    // is 20 gives 20 to 260, and one whose bottom is 500 gives 260 to 500.
    const double top = g.row_of(to_square) < 4 ? square.top() : square.bottom() - setup.cell * 4.0;
    auto* popup = new PromotionPopup(setup, this);
    promotion_ = popup;
    popup->move(
        canvas_->mapToGlobal(QPoint(int(std::lround(square.left())), int(std::lround(top)))));
    // Taken before events are processed, to be compared once the popup has closed.
    const quint64 stamp = position_stamp_;
    QEventLoop loop;
    connect(popup, &PromotionPopup::closed, &loop, &QEventLoop::quit);
    // Also ends the wait when the popup is destroyed without being closed, for example together
    // with its parent.
    connect(popup, &QObject::destroyed, &loop, &QEventLoop::quit);
    popup->show();
    popup->raise();
    popup->activateWindow();
    popup->setFocus(Qt::PopupFocusReason);

    const QPointer<BoardWidget> alive(this);
    const QPointer<PromotionPopup> shown(popup);
    // If the popup was already closed while being shown, its signal has passed and the loop would
    // wait for one that no longer comes.
    if (popup->isVisible()) {
        loop.exec();
    }
    // Either object may have been deleted during the loop, and members and the popup are read only
    // after this test.
    if (!alive || !shown) {
        return std::nullopt;
    }
    const auto choice = shown->choice();
    // Deletion is put off to the event loop, since the popup's own signal may have led here.
    shown->deleteLater();
    promotion_ = nullptr;
    // Clocks, workers and imports ran meanwhile: a choice for a position the board no longer
    // shows, or for a board that stopped taking moves, counts as no choice.
    if (stamp != position_stamp_ || !interactive_ || paused_ || editable_) {
        return std::nullopt;
    }
    return choice;
}

void BoardWidget::close_promotion() {
    if (promotion_ && promotion_->isVisible()) {
        // Only hides the popup. promotion_choice still reads it after its loop ends and then
        // schedules its deletion.
        promotion_->hide();
    }
}

void BoardWidget::start_drag_return(QPointF point, chess::Square square) {
    const auto piece = board_.piece_at(square);
    // The origin square may have become empty in the meantime, and then there is nothing to fly
    // back.
    if (!piece) {
        return;
    }
    drag_return_ = DragReturn{*piece, square, point, monotonic_seconds(), ANIMATION_MS / 1000.0};
    // One timer serves both slides and returning pieces, so it is started only when neither has it
    // running.
    if (!frame_timer_.isActive()) {
        frame_timer_.start(FRAME_MS, Qt::PreciseTimer, this);
    }
    canvas_->update();
}

QString BoardWidget::line_pgn() const {
    chess::Game game = chess::Game::from_moves(start_position(), moves_);
    // Exports the whole line, not just the part up to index_, and marks it unfinished even where
    // the last move ends the game.
    game.result = chess::GameResult::unfinished;
    return QString::fromStdString(chess::write_pgn(game));
}

QString BoardWidget::current_fen() const {
    return QString::fromStdString(board_.fen());
}

void BoardWidget::animate_move(chess::Move move, bool forward, bool sound) {
    // board_ must already show the outcome of the step: after the move when going forward, before
    // it when going back. If nothing can slide, no sound is played either.
    auto animation = make_move_animation(board_, move, forward, monotonic_seconds());
    if (!animation) {
        return;
    }
    animation_ = std::move(animation);
    if (!frame_timer_.isActive()) {
        frame_timer_.start(FRAME_MS, Qt::PreciseTimer, this);
    }
    canvas_->update();
    if (sound) {
        play_sound(move, forward);
    }
}

void BoardWidget::stop_animations() {
    animation_.reset();
    drag_return_.reset();
    frame_timer_.stop();
}

void BoardWidget::timerEvent(QTimerEvent* event) {
    if (event->timerId() != frame_timer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    const double now = monotonic_seconds();
    // Each animation is dropped on the first tick at or past its end. The timer stops only when
    // both are gone.
    if (animation_ && now - animation_->start >= animation_->duration) {
        animation_.reset();
    }
    if (drag_return_ && now - drag_return_->start >= drag_return_->duration) {
        drag_return_.reset();
    }
    if (!animation_ && !drag_return_) {
        frame_timer_.stop();
    }
    // Also runs on the tick that ends an animation, so that the piece is painted at rest on its
    // square.
    canvas_->update();
}

void BoardWidget::play_sound(chess::Move move, bool forward) {
    if (sound_->is_enabled()) {
        sound_->play(move_sound_kind(board_, move, forward));
    }
}

} // namespace tarnwick::gui
