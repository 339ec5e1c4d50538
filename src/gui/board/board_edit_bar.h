#pragma once

#include "chess/position.h"

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tarnwick::gui {

// The editor's palette tool: a piece to place, or the eraser.
struct EditTool {
    bool eraser = false;
    chess::Piece piece;
    friend bool operator==(const EditTool&, const EditTool&) = default;
};

// The squares the side to move could take en passant on, if the opponent had just
// double-stepped: an opposing pawn beside one of its own, and the capture legal.
std::vector<chess::Square> en_passant_choices(const chess::Position& position);

// The controls under the board while the position editor is open: the palette, side to move,
// castling, en passant, and the Start position / Clear board / Copy FEN / Apply / Cancel row.
// It only reports what the player chose; the board widget changes the position.
class BoardEditBar : public QWidget {
    Q_OBJECT
public:
    explicit BoardEditBar(QWidget* parent = nullptr);

    void retranslate(const QString& language, const chess::Position& edited);
    // Side, castling and en passant as the position has them, without signalling.
    void sync(const chess::Position& position);
    void rebuild_en_passant(const chess::Position& position);
    // Unchecks every palette button.
    void clear_tool();
    void set_piece_images(const std::function<QPixmap(chess::Piece)>& image);
    // Shows a short note that empties itself two seconds later.
    void show_note(const QString& text);
    // Says why Apply was refused; it stays until the position changes. Empty hides it.
    void show_problem(const QString& text);
    // The row shown while a position read from a picture is checked: whether the picture was
    // read as seen from Black's side (and so turned), the button that turns it, and the
    // question who is to move, which stands in for Apply.
    void show_reading(bool reviewing, bool turned);
    bool showing_reading() const;

    QToolButton* piece_button(chess::Piece piece) const;
    QToolButton* erase_button() const { return erase_button_; }
    QComboBox* side_box() const { return side_box_; }
    QCheckBox* castling_box(int index) const { return castling_boxes_[std::size_t(index)]; }
    QComboBox* en_passant_box() const { return ep_box_; }
    QPushButton* start_button() const { return start_button_; }
    QPushButton* clear_button() const { return clear_button_; }
    QPushButton* copy_button() const { return copy_button_; }
    QPushButton* apply_button() const { return apply_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QLabel* note_label() const { return note_label_; }
    QLabel* problem_label() const { return problem_label_; }
    QLabel* reading_label() const { return reading_label_; }
    QLabel* turned_label() const { return turned_label_; }
    QPushButton* turn_button() const { return turn_button_; }
    QPushButton* white_to_move_button() const { return white_to_move_button_; }
    QPushButton* black_to_move_button() const { return black_to_move_button_; }

signals:
    void tool_chosen(const tarnwick::gui::EditTool& tool);
    void side_chosen(int color);
    void castling_chosen(int rights);
    void en_passant_chosen(int square); // -1 for none
    void start_position_clicked();
    void clear_board_clicked();
    void copy_fen_clicked();
    void apply_clicked();
    void cancel_clicked();
    void turn_clicked();
    void side_to_move_answered(int color);

private:
    int castling_rights() const;
    void retranslate_reading();

    QString language_;
    QButtonGroup* tools_;
    std::array<QToolButton*, 12> piece_buttons_{};
    QToolButton* erase_button_;
    QLabel* side_label_;
    QComboBox* side_box_;
    QLabel* castling_label_;
    std::array<QCheckBox*, 4> castling_boxes_{};
    QLabel* ep_label_;
    QComboBox* ep_box_;
    QPushButton* start_button_;
    QPushButton* clear_button_;
    QPushButton* copy_button_;
    QPushButton* apply_button_;
    QPushButton* cancel_button_;
    QLabel* hint_label_;
    QLabel* note_label_;
    QLabel* problem_label_;
    QWidget* reading_row_;
    QLabel* reading_label_;
    QLabel* turned_label_;
    QPushButton* turn_button_;
    QLabel* question_label_;
    QPushButton* white_to_move_button_;
    QPushButton* black_to_move_button_;
    bool turned_ = false;
};

} // namespace tarnwick::gui
