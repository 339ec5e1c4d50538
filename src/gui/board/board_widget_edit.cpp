/*
 * Runs the board's edit mode, in which pieces can be set down, moved and removed at will, and the
 * result is then applied as a new start position or thrown away. start_edit saves the game in
 * edit_backup_ and raises editable_, which the changing methods test before they act. Those
 * methods write straight to board_, drop any problem message and ask the canvas to repaint.
 * Editing ends through apply_edit or cancel_edit, which both leave the teardown to close_edit. A
 * position read elsewhere comes in through review_reading, with its uncertain squares kept as bits
 * in doubtful_.
 */
#include "app/i18n.h"
#include "gui/board/board_canvas.h"
#include "gui/board/board_widget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalBlocker>
#include <map>

namespace tarnwick::gui {

QString position_problem_text(const chess::PositionProblem& problem, const QString& language) {
    using P = chess::PositionProblem;
    static const std::map<P::Kind, const char*> keys{
        {P::empty_board, "edit_problem_empty"},
        {P::king_count, "edit_problem_kings"},
        {P::too_many_pieces, "edit_problem_pieces"},
        {P::impossible_pawns, "edit_problem_pawns"},
        {P::pawn_on_back_rank, "edit_problem_back_rank"},
        {P::castling_rights, "edit_problem_castling"},
        {P::en_passant, "edit_problem_en_passant"},
        {P::opponent_in_check, "edit_problem_check"},
        {P::impossible_check, "edit_problem_impossible_check"},
    };
    const QString side =
        t(problem.side == chess::WHITE ? "edit_side_white" : "edit_side_black", language);
    // at() throws std::out_of_range for a kind that has no entry, so a new problem kind needs its
    // key in the map above.
    return t(keys.at(problem.kind), language, {{"side", side}});
}

void BoardWidget::set_edit_available(bool available) {
    edit_available_ = available;
    if (!available) {
        cancel_edit();
    }
    edit_button_->setVisible(available && nav_visible_);
}

void BoardWidget::set_edit_enabled(bool enabled) {
    edit_button_->setEnabled(enabled);
}

void BoardWidget::start_edit() {
    if (editable_) {
        return;
    }
    stop_animations();
    close_promotion();
    // Taken before the board is touched and before editable_ is raised, because cancel_edit
    // dereferences the backup whenever editable_ is set.
    edit_backup_ = EditBackup{start_fen_, moves_, index_};
    editable_ = true;
    edit_tool_.reset();
    selected_.reset();
    targets_.clear();
    // An edited position starts afresh: 0 and 1 are also the last two fields of the FEN of the
    // normal starting position.
    board_.set_clocks(0, 1);
    edit_bar_->clear_tool();
    edit_bar_->sync(board_);
    edit_bar_->show();
    {
        // setChecked would emit toggled as if the button had been pressed; the blocker keeps this
        // to a change of looks.
        const QSignalBlocker quiet(edit_button_);
        edit_button_->setChecked(true);
    }
    update_eval_controls_visibility();
    render();
}

std::optional<QString> BoardWidget::apply_edit() {
    if (!editable_) {
        return std::nullopt;
    }
    // An impossible position keeps the edit open with the reason in the bar, so it can be
    // corrected and applied again.
    if (const auto problem = board_.problem()) {
        edit_bar_->show_problem(position_problem_text(*problem, language_));
        return std::nullopt;
    }
    const QString fen = current_fen();
    close_edit();
    // The standard starting position is handed on as a null string, while the signal and the
    // return value carry the full FEN in either case.
    set_start_fen(fen == QLatin1String(chess::STARTING_FEN.data()) ? QString() : fen);
    emit position_applied(fen);
    return fen;
}

void BoardWidget::cancel_edit() {
    if (!editable_) {
        return;
    }
    // This has to be a copy: close_edit resets edit_backup_, so a reference into it would dangle
    // before the three fields are restored.
    const EditBackup backup = *edit_backup_;
    close_edit();
    start_fen_ = backup.start_fen;
    moves_ = backup.moves;
    index_ = backup.index;
    render();
    emit index_changed(index_);
}

// Drops the backup and the state of the edit without restoring or redrawing the game; that is left
// to the caller.
void BoardWidget::close_edit() {
    if (!editable_) {
        return;
    }
    editable_ = false;
    edit_bar_->show_problem({});
    edit_tool_.reset();
    edit_backup_.reset();
    reading_turned_.reset();
    doubtful_ = 0;
    edit_bar_->show_reading(false, false);
    selected_.reset();
    targets_.clear();
    edit_bar_->clear_tool();
    edit_bar_->hide();
    {
        const QSignalBlocker quiet(edit_button_);
        edit_button_->setChecked(false);
    }
    update_eval_controls_visibility();
}

std::optional<chess::Piece> BoardWidget::piece_at(chess::Square square) const {
    return board_.piece_at(square);
}

void BoardWidget::set_edit_tool(std::optional<EditTool> tool) {
    edit_tool_ = tool;
}

void BoardWidget::edit_place(chess::Square square) {
    if (!editable_ || !edit_tool_) {
        return;
    }
    board_.set_piece_at(
        square, edit_tool_->eraser ? std::nullopt : std::optional<chess::Piece>(edit_tool_->piece));
    // Once a square has been edited by hand it no longer counts as doubtful.
    doubtful_ &= ~chess::bb(square);
    edit_bar_->show_problem({});
    canvas_->update();
}

void BoardWidget::edit_move_piece(chess::Square from_square, chess::Square to_square) {
    const auto piece = board_.piece_at(from_square);
    if (!editable_ || !piece) {
        return;
    }
    // Clearing first and placing second matters when both squares are the same: the piece is put
    // back, where the reverse order would erase it. A piece already on the target is replaced.
    board_.set_piece_at(from_square, std::nullopt);
    board_.set_piece_at(to_square, piece);
    doubtful_ &= ~(chess::bb(from_square) | chess::bb(to_square));
    edit_bar_->show_problem({});
    canvas_->update();
}

void BoardWidget::edit_remove(chess::Square square) {
    if (!editable_ || !board_.piece_at(square)) {
        return;
    }
    board_.set_piece_at(square, std::nullopt);
    doubtful_ &= ~chess::bb(square);
    edit_bar_->show_problem({});
    canvas_->update();
}

void BoardWidget::review_reading(const QString& fen, bool turned, const QList<int>& doubtful) {
    const auto position = chess::Position::from_fen(fen.toStdString());
    if (!position) {
        return;
    }
    // An edit already running is undone first. Otherwise start_edit would return at once, and the
    // backup would not be taken afresh from the restored game.
    cancel_edit();
    start_edit();
    reset_edited(*position);
    reading_turned_ = turned;
    doubtful_ = 0;
    for (const int square : doubtful) {
        // Numbers outside 0 to 63 have no bit in the 64-bit board and are skipped.
        if (square >= 0 && square < 64) {
            doubtful_ |= chess::bb(square);
        }
    }
    edit_bar_->show_reading(true, turned);
    canvas_->update();
}

void BoardWidget::turn_reading() {
    if (!editable_ || !reading_turned_) {
        return;
    }
    chess::Position turned = board_;
    chess::Bitboard doubtful = 0;
    for (chess::Square square = 0; square < 64; ++square) {
        // Turns the board by half a circle: square 0 goes to 63 and square 12 to 51. Reading from
        // board_ and writing to the copy keeps squares already written from being read again, and
        // the doubtful bits take the same path.
        turned.set_piece_at(63 - square, board_.piece_at(square));
        if (doubtful_ & chess::bb(square)) {
            doubtful |= chess::bb(63 - square);
        }
    }
    reading_turned_ = !*reading_turned_;
    doubtful_ = doubtful;
    reset_edited(std::move(turned));
    edit_bar_->show_reading(true, *reading_turned_);
}

void BoardWidget::reset_edited(chess::Position position) {
    if (!editable_) {
        return;
    }
    board_ = std::move(position);
    edit_bar_->show_problem({});
    edit_bar_->sync(board_);
    canvas_->update();
}

void BoardWidget::copy_edited_fen() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    clipboard->setText(current_fen());
    edit_bar_->show_note(t("edit_fen_copied", language_));
}

} // namespace tarnwick::gui
