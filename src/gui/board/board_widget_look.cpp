/*
 * Keeps the look of the board and the row above it in step with the settings and with the engine's
 * evaluation. Engine lines arrive in apply_live_eval, which checks that they belong to the
 * position shown, then sets the value text and the canvas's evaluation. A finished game takes
 * precedence: show_final_eval puts its result there instead, and final_shown_ remembers that it
 * did. The setters for theme, piece set and language store the new value first and then refresh
 * what depends on it.
 */
#include "app/i18n.h"
#include "core/engine/evaluation.h"
#include "gui/board/board_canvas.h"
#include "gui/board/board_palette.h"
#include "gui/board/board_widget.h"
#include "gui/board/eval_controls.h"
#include "gui/look/icons.h"
#include "gui/look/sound.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <array>

namespace tarnwick::gui {

void BoardWidget::set_eval_available(bool available) {
    eval_available_ = available;
    update_eval_controls_visibility();
    canvas_->place_eval_controls();
    canvas_->update();
}

// Has to run after either flag changes. With an evaluation available, the row is still hidden for
// as long as the board is being edited.
void BoardWidget::update_eval_controls_visibility() {
    eval_controls_->setVisible(eval_available_ && !editable_);
}

void BoardWidget::set_hint_enabled(bool enabled) {
    hint_enabled_ = enabled;
    // set_hint_checked blocks the box's signal, so setting the hint from code does not come back
    // as a click.
    eval_controls_->set_hint_checked(enabled);
    canvas_->update();
}

void BoardWidget::set_eval_depth(int depth) {
    eval_depth_ = depth;
    eval_controls_->select_depth(depth);
}

bool BoardWidget::apply_live_eval(const QString& fen, const QList<engine::LiveLine>& lines,
                                  std::optional<int> depth) {
    // An answer may come in after the board has moved on. Comparing the FEN drops it, and the
    // caller learns of this from the false result.
    if (editable_ || fen != current_fen()) {
        return false;
    }
    LiveEvalRecord record{index_, fen, {}, depth};
    for (const engine::LiveLine& line : lines) {
        // Lines without a move are left out, so the first one kept below supplies the value. The
        // order of the lines is therefore the caller's duty.
        if (!line.uci.isEmpty()) {
            record.lines.append(line);
        }
    }
    // Where the game is over, what the engine says of it varies from engine to engine: the
    // board shows the result instead.
    const bool over = show_final_eval();
    // show_final_eval has to be asked before a live value is set, since it may blank the text and
    // the canvas's evaluation when a finished position has just been left.
    if (over) {
        // Nothing more to show.
    } else if (record.lines.isEmpty()) {
        eval_controls_->set_value_text(engine::format_eval(std::nullopt, std::nullopt));
        canvas_->animate_eval(std::nullopt, std::nullopt);
    } else {
        const engine::LiveLine& best = record.lines.first();
        eval_controls_->set_value_text(engine::format_eval(best.margin, best.mate));
        canvas_->animate_eval(best.margin, best.mate);
    }
    // Moved only now, because best above refers to an element inside record. The lines are stored
    // for a finished game too, although its result is what is displayed.
    live_eval_ = std::move(record);
    canvas_->update();
    return true;
}

void BoardWidget::clear_live_eval() {
    live_eval_.reset();
    // The result of a finished game does not come from the engine, so it stays when the live lines
    // go.
    if (!show_final_eval()) {
        eval_controls_->set_value_text({});
        canvas_->animate_eval(std::nullopt, std::nullopt);
    }
    canvas_->update();
}

// Returns true when the position on the board is final and its result has been shown. During
// editing it returns false and changes nothing.
bool BoardWidget::show_final_eval() {
    if (editable_) {
        return false;
    }
    const auto final = engine::final_eval(board_);
    if (!final) {
        // Leaving a finished position: its result must not stand for the next one.
        if (final_shown_) {
            // The flag makes the clearing happen once. After stepping back from a mate, the first
            // call blanks the result and the next ones leave alone any live value set since.
            final_shown_ = false;
            eval_controls_->set_value_text({});
            canvas_->animate_eval(std::nullopt, std::nullopt);
        }
        return false;
    }
    final_shown_ = true;
    // No engine is asked about a finished game: the result is the evaluation, a mate as
    // "#" with the score, a stalemate as the half point.
    eval_controls_->set_value_text(board_.is_checkmate() ? QStringLiteral("# ") + final->text
                                                         : QString::fromUtf8("½"));
    canvas_->animate_eval(final->bar.cp, final->bar.mate);
    return true;
}

bool BoardWidget::set_line_preview(const QString& fen, const QStringList& uci) {
    if (editable_ || fen != current_fen() || uci.isEmpty()) {
        // A refused preview also removes the earlier one, so a line for another position does not
        // linger.
        clear_line_preview();
        return false;
    }
    line_preview_ = LinePreview{fen, uci};
    canvas_->update();
    return true;
}

void BoardWidget::clear_line_preview() {
    if (line_preview_) {
        line_preview_.reset();
        canvas_->update();
    }
}

QStringList BoardWidget::line_preview() const {
    // The FEN is compared again on reading, so a preview goes out of use as soon as the position
    // changes, even if nobody has cleared it.
    if (!line_preview_ || editable_ || line_preview_->fen != current_fen()) {
        return {};
    }
    return line_preview_->uci;
}

QString BoardWidget::eval_text() const {
    return eval_controls_->value_text();
}

const CanvasPalette& BoardWidget::palette_colors() const {
    return canvas_palette(theme_);
}

SquareColors BoardWidget::square_colors() const {
    // The gui:: prefix is needed: inside the class the plain name finds this method, which takes
    // no arguments, and not the free function.
    return gui::square_colors(board_theme_);
}

QSvgRenderer* BoardWidget::piece_renderer(chess::Piece piece) {
    return pieces_.renderer(piece_set_, piece);
}

QPixmap BoardWidget::piece_picture(chess::Piece piece, double pixels, double device_ratio) {
    return pieces_.pixmap(piece_set_, piece, pixels, device_ratio);
}

QPixmap BoardWidget::piece_pixmap(chess::Piece piece, int size) {
    return pieces_.pixmap(piece_set_, piece, size, devicePixelRatioF());
}

void BoardWidget::set_theme(const QString& theme) {
    theme_ = theme;
    update_nav_icons();
    canvas_->update();
}

void BoardWidget::update_nav_icons() {
    const std::array<std::pair<QPushButton*, const char*>, 7> icons{{
        {first_button_, "nav_first"},
        {prev_button_, "nav_prev"},
        {next_button_, "nav_next"},
        {last_button_, "nav_last"},
        {undo_button_, "undo"},
        {flip_button_, "nav_flip"},
        {edit_button_, "edit"},
    }};
    for (const auto& [button, name] : icons) {
        button->setIcon(nav_icon(theme_, name));
    }
}

void BoardWidget::set_piece_set(const QString& name) {
    if (!is_piece_set(name)) {
        return;
    }
    piece_set_ = name;
    // piece_set_ is already set here, because the callback reads it through piece_pixmap whenever
    // the bar asks for a picture, here at 22 logical pixels.
    edit_bar_->set_piece_images([this](chess::Piece piece) { return piece_pixmap(piece, 22); });
    canvas_->update();
}

void BoardWidget::set_board_theme(const QString& name) {
    if (!is_board_theme(name)) {
        return;
    }
    board_theme_ = name;
    canvas_->update();
}

void BoardWidget::set_sound_enabled(bool enabled) {
    sound_->set_enabled(enabled);
}

void BoardWidget::set_sound_set(const QString& name) {
    sound_->set_set(name);
}

bool BoardWidget::sound_enabled() const {
    return sound_->is_enabled();
}

void BoardWidget::retranslate(const QString& language) {
    language_ = language;
    const std::array<std::pair<QPushButton*, const char*>, 7> named{{
        {first_button_, "btn_first"},
        {prev_button_, "btn_prev"},
        {next_button_, "btn_next"},
        {last_button_, "btn_last"},
        {undo_button_, "btn_undo_move"},
        {flip_button_, "btn_flip"},
        {edit_button_, "btn_edit_board"},
    }};
    for (const auto& [button, key] : named) {
        button->setAccessibleName(t(key, language));
        button->setToolTip(button->accessibleName());
    }
    canvas_->setAccessibleName(t("menu_board", language));
    const QFontMetrics metrics(step_label_->font());
    // Measured with three-digit numbers plus 8 pixels to spare, so going from step 9 to 10 or from
    // 99 to 100 does not widen the label.
    step_label_->setMinimumWidth(
        metrics.horizontalAdvance(t("board_step", language, {{"index", 888}, {"total", 888}})) + 8);
    eval_controls_->retranslate(language);
    edit_bar_->retranslate(language, board_);
    // Only a message already on show is translated; a language change does not bring up a new one.
    // The label holds finished text, so the problem is worked out again from board_.
    if (editable_ && !edit_bar_->problem_label()->text().isEmpty()) {
        if (const auto problem = board_.problem()) {
            edit_bar_->show_problem(position_problem_text(*problem, language));
        }
    }
    // Placed again after the row has its new texts, whose widths may differ from language to
    // language.
    canvas_->place_eval_controls();
    render();
}

} // namespace tarnwick::gui
