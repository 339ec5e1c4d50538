/*
 * Builds the bar for setting up a position and reports the player's choices as signals; it changes
 * no position itself. The edited position comes in through sync() and retranslate(), which refill
 * the controls with their signals blocked, so that a refresh is not mistaken for a choice.
 * en_passant_choices() finds the squares the position allows, and rebuild_en_passant() makes them
 * the entries of a drop-down. An exclusive button group keeps at most one palette tool checked. A
 * row for a position read from a picture asks who is to move, and its two answers stand in for the
 * apply button.
 */
#include "gui/board/board_edit_bar.h"

#include "app/i18n.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

// This order is shared: PIECE_KEYS follows it entry by entry, and a button's place in
// piece_buttons_ is the colour times 6 plus the index here. A change must be made to both tables.
constexpr std::array<chess::PieceType, 6> PALETTE_ORDER{chess::KING,   chess::QUEEN,  chess::ROOK,
                                                        chess::BISHOP, chess::KNIGHT, chess::PAWN};
// Runs parallel to CASTLING_LETTERS and to the check boxes, so index 2 is Black's kingside right,
// the letter k and the third box.
constexpr std::array<std::uint8_t, 4> CASTLING_ORDER{chess::WHITE_KINGSIDE, chess::WHITE_QUEENSIDE,
                                                     chess::BLACK_KINGSIDE, chess::BLACK_QUEENSIDE};
constexpr std::array<const char*, 4> CASTLING_LETTERS{"K", "Q", "k", "q"};
constexpr std::array<const char*, 6> PIECE_KEYS{"piece_king",   "piece_queen",  "piece_rook",
                                                "piece_bishop", "piece_knight", "piece_pawn"};
// How long a note stays, in milliseconds.
constexpr int NOTE_MS = 2000;

QPixmap erase_cross() {
    QPixmap image(22, 22);
    // A new pixmap's contents are undefined, so it must be cleared before the cross is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor("#33363b"), 2.4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(6, 6), QPointF(16, 16));
    painter.drawLine(QPointF(16, 6), QPointF(6, 16));
    return image;
}

QToolButton* palette_button(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setCheckable(true);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(22, 22));
    return button;
}

} // namespace

// Lists the squares where the side to move could capture en passant, from the a-file to the
// h-file. A position being edited has no last move to tell which pawn advanced, so several may
// qualify. Ranks count from 0: with White to move, a black pawn on d5 (rank 4) beside a white one
// on e5 gives d6 (rank 5).
std::vector<chess::Square> en_passant_choices(const chess::Position& position) {
    const chess::Color us = position.turn();
    const int target_rank = us == chess::WHITE ? 5 : 2;
    const int pawn_rank = us == chess::WHITE ? 4 : 3;
    const chess::Piece theirs{chess::PAWN, !us};
    const chess::Piece ours{chess::PAWN, us};
    std::vector<chess::Square> choices;
    for (int file = 0; file < 8; ++file) {
        if (position.piece_at(chess::make_square(file, pawn_rank)) != theirs) {
            continue;
        }
        // The file checks come first so that no square beyond the board's edge is asked for. This
        // cheap test also spares a copy of the position for a pawn with no possible captor.
        const bool beside =
            (file > 0 && position.piece_at(chess::make_square(file - 1, pawn_rank)) == ours) ||
            (file < 7 && position.piece_at(chess::make_square(file + 1, pawn_rank)) == ours);
        if (!beside) {
            continue;
        }
        const chess::Square candidate = chess::make_square(file, target_rank);
        // The rest of the rules are left to the position itself: the square is set on a copy and
        // kept only if it comes back as legal. The caller's position stays untouched.
        chess::Position copy = position;
        copy.set_ep_square(candidate);
        if (copy.legal_ep_square() == candidate) {
            choices.push_back(candidate);
        }
    }
    return choices;
}

// The widgets have the bar or reading_row_ as their parent, so Qt deletes them with it and plain
// pointers are enough. Members are initialised in the order of their declaration, so reading_row_
// has to be declared before the widgets that take it as parent. Apart from the castling letters,
// the texts stay blank until retranslate() runs.
BoardEditBar::BoardEditBar(QWidget* parent)
    : QWidget(parent), tools_(new QButtonGroup(this)), erase_button_(palette_button(this)),
      side_label_(new QLabel(this)), side_box_(new QComboBox(this)),
      castling_label_(new QLabel(this)), ep_label_(new QLabel(this)), ep_box_(new QComboBox(this)),
      start_button_(new QPushButton(this)), clear_button_(new QPushButton(this)),
      copy_button_(new QPushButton(this)), apply_button_(new QPushButton(this)),
      cancel_button_(new QPushButton(this)), hint_label_(new QLabel(this)),
      note_label_(new QLabel(this)), problem_label_(new QLabel(this)),
      reading_row_(new QWidget(this)), reading_label_(new QLabel(reading_row_)),
      turned_label_(new QLabel(reading_row_)), turn_button_(new QPushButton(reading_row_)),
      question_label_(new QLabel(reading_row_)),
      white_to_move_button_(new QPushButton(reading_row_)),
      black_to_move_button_(new QPushButton(reading_row_)) {
    setObjectName("boardEditBar");
    tools_->setExclusive(true);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 6, 0, 0);
    stack->setSpacing(4);

    // What the picture's reader said, first: it is what the player must answer.
    auto* reading = new QVBoxLayout(reading_row_);
    reading->setContentsMargins(0, 0, 0, 4);
    reading->setSpacing(4);
    auto* said = new QHBoxLayout;
    said->setSpacing(8);
    reading_label_->setWordWrap(true);
    said->addWidget(reading_label_, 1);
    turned_label_->setProperty("emphasis", true);
    said->addWidget(turned_label_);
    said->addWidget(turn_button_);
    reading->addLayout(said);
    auto* question = new QHBoxLayout;
    question->setSpacing(4);
    question->addWidget(question_label_);
    white_to_move_button_->setObjectName("primaryButton");
    black_to_move_button_->setObjectName("primaryButton");
    question->addWidget(white_to_move_button_);
    question->addWidget(black_to_move_button_);
    question->addStretch(1);
    reading->addLayout(question);
    // Hidden until show_reading() asks for it. Hiding the row hides the labels and buttons inside
    // it too.
    reading_row_->hide();
    stack->addWidget(reading_row_);
    connect(turn_button_, &QPushButton::clicked, this, &BoardEditBar::turn_clicked);
    connect(white_to_move_button_, &QPushButton::clicked, this,
            [this] { emit side_to_move_answered(int(chess::WHITE)); });
    connect(black_to_move_button_, &QPushButton::clicked, this,
            [this] { emit side_to_move_answered(int(chess::BLACK)); });

    auto* palette = new QHBoxLayout;
    palette->setSpacing(2);
    for (const chess::Color color : {chess::WHITE, chess::BLACK}) {
        for (std::size_t kind = 0; kind < PALETTE_ORDER.size(); ++kind) {
            QToolButton* button = palette_button(this);
            const chess::Piece piece{PALETTE_ORDER[kind], color};
            // The knight, at 4 in the palette order, is stored at colour * 6 + 4. piece_button(),
            // retranslate() and set_piece_images() use the same formula.
            piece_buttons_[std::size_t(color) * 6 + kind] = button;
            tools_->addButton(button);
            palette->addWidget(button);
            // Choosing a tool also unchecks the previous one, which emits toggled as well; the
            // test lets only the new choice through. A click on the tool already checked changes
            // nothing and sends nothing.
            connect(button, &QToolButton::toggled, this, [this, piece](bool checked) {
                if (checked) {
                    emit tool_chosen(EditTool{false, piece});
                }
            });
        }
        palette->addSpacing(10);
    }
    erase_button_->setIcon(QIcon(erase_cross()));
    erase_button_->setIconSize(QSize(18, 18));
    tools_->addButton(erase_button_);
    palette->addWidget(erase_button_);
    palette->addStretch(1);
    connect(erase_button_, &QToolButton::toggled, this, [this](bool checked) {
        if (checked) {
            // The flag marks the eraser, and the piece is left at its default.
            emit tool_chosen(EditTool{true, {}});
        }
    });
    stack->addLayout(palette);

    auto* position_row = new QHBoxLayout;
    position_row->setSpacing(4);
    position_row->addWidget(side_label_);
    side_label_->setBuddy(side_box_);
    position_row->addWidget(side_box_);
    position_row->addSpacing(10);
    position_row->addWidget(castling_label_);
    auto* castling = new QHBoxLayout;
    castling->setSpacing(4);
    for (std::size_t i = 0; i < castling_boxes_.size(); ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(CASTLING_LETTERS[i]), this);
        castling_boxes_[i] = box;
        castling->addWidget(box);
        // Sends the rights of the four boxes together, not just the one that changed, so the
        // receiver can replace its old value.
        connect(box, &QCheckBox::toggled, this,
                [this] { emit castling_chosen(castling_rights()); });
    }
    position_row->addLayout(castling);
    position_row->addSpacing(10);
    position_row->addWidget(ep_label_);
    ep_label_->setBuddy(ep_box_);
    ep_box_->setMinimumWidth(72);
    // Stays disabled until rebuild_en_passant() finds a square to offer.
    ep_box_->setEnabled(false);
    // Their widths follow the items: the texts change with the language.
    for (QComboBox* box : {side_box_, ep_box_}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    position_row->addWidget(ep_box_);
    position_row->addStretch(1);
    stack->addLayout(position_row);
    // A row of -1 means that nothing is selected and is not passed on. What is sent is the colour
    // stored with the item, not its row.
    connect(side_box_, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (row >= 0) {
            emit side_chosen(side_box_->itemData(row).toInt());
        }
    });
    // The row and the data must not be confused here: row -1 is an empty selection and is dropped,
    // while the data -1 belongs to the "none" entry and is sent as a choice.
    connect(ep_box_, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (row >= 0) {
            emit en_passant_chosen(ep_box_->itemData(row).toInt());
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(start_button_);
    buttons->addWidget(clear_button_);
    buttons->addWidget(copy_button_);
    buttons->addStretch(1);
    buttons->addWidget(apply_button_);
    buttons->addWidget(cancel_button_);
    stack->addLayout(buttons);
    connect(start_button_, &QPushButton::clicked, this, &BoardEditBar::start_position_clicked);
    connect(clear_button_, &QPushButton::clicked, this, &BoardEditBar::clear_board_clicked);
    connect(copy_button_, &QPushButton::clicked, this, &BoardEditBar::copy_fen_clicked);
    connect(apply_button_, &QPushButton::clicked, this, &BoardEditBar::apply_clicked);
    connect(cancel_button_, &QPushButton::clicked, this, &BoardEditBar::cancel_clicked);

    problem_label_->setObjectName("editProblem");
    problem_label_->setWordWrap(true);
    // Takes up no room in the layout until show_problem() has a text.
    problem_label_->hide();
    stack->addWidget(problem_label_);

    auto* notes = new QHBoxLayout;
    notes->setSpacing(8);
    hint_label_->setWordWrap(true);
    notes->addWidget(hint_label_, 1);
    notes->addWidget(note_label_);
    stack->addLayout(notes);
}

// Finds the button by its place in the palette order and gives null for a type the palette does
// not hold.
QToolButton* BoardEditBar::piece_button(chess::Piece piece) const {
    for (std::size_t kind = 0; kind < PALETTE_ORDER.size(); ++kind) {
        if (PALETTE_ORDER[kind] == piece.type) {
            return piece_buttons_[std::size_t(piece.color) * 6 + kind];
        }
    }
    return nullptr;
}

// Sets the texts again and rebuilds both drop-downs, which is why it needs the edited position.
// The language is stored first, because rebuild_en_passant() and retranslate_reading() read it
// from the member.
void BoardEditBar::retranslate(const QString& language, const chess::Position& edited) {
    language_ = language;
    for (const chess::Color color : {chess::WHITE, chess::BLACK}) {
        const QString side =
            t(color == chess::WHITE ? "play_side_white" : "play_side_black", language);
        for (std::size_t kind = 0; kind < PALETTE_ORDER.size(); ++kind) {
            QToolButton* button = piece_buttons_[std::size_t(color) * 6 + kind];
            const QString name = side + ' ' + t(PIECE_KEYS[kind], language);
            button->setAccessibleName(name);
            button->setToolTip(name);
        }
    }
    erase_button_->setAccessibleName(t("edit_erase", language));
    erase_button_->setToolTip(erase_button_->accessibleName());
    side_label_->setText(t("edit_turn_label", language));
    {
        // Clearing and refilling the box would emit index changes that look like the player's
        // choice. The block ends with this scope. The chosen row is kept across the refill; on the
        // first call there is none, so row 0, White, is taken.
        const QSignalBlocker quiet(side_box_);
        const int chosen = side_box_->currentIndex() < 0 ? 0 : side_box_->currentIndex();
        side_box_->clear();
        side_box_->addItem(t("edit_side_white", language), int(chess::WHITE));
        side_box_->addItem(t("edit_side_black", language), int(chess::BLACK));
        side_box_->setCurrentIndex(chosen);
    }
    side_box_->setAccessibleName(t("edit_turn_label", language));
    castling_label_->setText(t("edit_castling_label", language));
    // The visible text is a single letter, so the group's label goes in front of it for screen
    // readers.
    for (QCheckBox* box : castling_boxes_) {
        box->setAccessibleName(castling_label_->text() + ' ' + box->text());
    }
    ep_label_->setText(t("edit_ep_label", language));
    ep_box_->setAccessibleName(ep_label_->text());
    rebuild_en_passant(edited);
    const std::array<std::pair<QPushButton*, const char*>, 5> labelled{{
        {start_button_, "btn_edit_start"},
        {clear_button_, "btn_edit_empty"},
        {copy_button_, "btn_edit_copy_fen"},
        {apply_button_, "btn_edit_apply"},
        {cancel_button_, "btn_edit_cancel"},
    }};
    for (const auto& [button, key] : labelled) {
        button->setText(t(key, language));
        button->setAccessibleName(button->text());
    }
    hint_label_->setText(t("edit_hint", language));
    retranslate_reading();
}

// Shared by retranslate() and show_reading(), as these texts depend on both the language and
// turned_. The turn button names the opposite action: turn back once the board is turned, turn
// around before that.
void BoardEditBar::retranslate_reading() {
    reading_label_->setText(t("edit_read_note", language_));
    turned_label_->setText(t("edit_read_black_side", language_));
    turned_label_->setVisible(turned_);
    turn_button_->setText(t(turned_ ? "btn_edit_turn_back" : "btn_edit_turn_around", language_));
    turn_button_->setAccessibleName(turn_button_->text());
    question_label_->setText(t("edit_read_question", language_));
    white_to_move_button_->setText(t("btn_edit_white_to_move", language_));
    white_to_move_button_->setAccessibleName(white_to_move_button_->text());
    black_to_move_button_->setText(t("btn_edit_black_to_move", language_));
    black_to_move_button_->setAccessibleName(black_to_move_button_->text());
}

void BoardEditBar::show_reading(bool reviewing, bool turned) {
    // Must be set before the texts are chosen, since retranslate_reading() reads it.
    turned_ = turned;
    retranslate_reading();
    reading_row_->setVisible(reviewing);
    // The side to move is asked, not assumed: the two answers apply the position.
    apply_button_->setVisible(!reviewing);
}

bool BoardEditBar::showing_reading() const {
    // Asks whether the row itself was hidden. isVisible() would also be false while the bar or its
    // window is not shown.
    return !reading_row_->isHidden();
}

// Takes the controls' values from the position. The signals are blocked, as the first box to
// change would otherwise report a mix of new and old castling rights as the player's choice.
void BoardEditBar::sync(const chess::Position& position) {
    {
        const QSignalBlocker quiet(side_box_);
        // Relies on the item order of retranslate(), White in row 0 and Black in row 1. Before
        // that method has filled the box there is nothing to select.
        side_box_->setCurrentIndex(position.turn() == chess::WHITE ? 0 : 1);
    }
    for (std::size_t i = 0; i < castling_boxes_.size(); ++i) {
        const QSignalBlocker quiet(castling_boxes_[i]);
        castling_boxes_[i]->setChecked((position.castling_rights() & CASTLING_ORDER[i]) != 0);
    }
    rebuild_en_passant(position);
}

// Refills the list for this position. Row 0 is "none" with the data -1, and the capture squares
// follow, so the list is never empty.
void BoardEditBar::rebuild_en_passant(const chess::Position& position) {
    const QSignalBlocker quiet(ep_box_);
    ep_box_->clear();
    ep_box_->addItem(t("edit_ep_none", language_), -1);
    for (const chess::Square square : en_passant_choices(position)) {
        ep_box_->addItem(QString::fromStdString(chess::square_name(square)), square);
    }
    const auto current = position.ep_square();
    // A square that is set in the position but cannot be captured on is not in the list;
    // findData() then gives -1 and the box falls back to "none".
    const int row = current ? ep_box_->findData(*current) : -1;
    ep_box_->setCurrentIndex(row < 0 ? 0 : row);
    // With "none" as the sole entry there is nothing to choose.
    ep_box_->setEnabled(ep_box_->count() > 1);
}

// Unchecks the palette without telling anyone, so the caller must drop its own record of the tool.
// An exclusive group does not let its checked button be unchecked, so exclusivity is lifted for
// the loop and then put back.
void BoardEditBar::clear_tool() {
    tools_->setExclusive(false);
    for (QAbstractButton* button : tools_->buttons()) {
        const QSignalBlocker quiet(button);
        button->setChecked(false);
    }
    tools_->setExclusive(true);
}

void BoardEditBar::set_piece_images(const std::function<QPixmap(chess::Piece)>& image) {
    for (const chess::Color color : {chess::WHITE, chess::BLACK}) {
        for (std::size_t kind = 0; kind < PALETTE_ORDER.size(); ++kind) {
            const QPixmap picture = image({PALETTE_ORDER[kind], color});
            // A null picture clears the icon, so one from an earlier piece set does not stay
            // behind.
            piece_buttons_[std::size_t(color) * 6 + kind]->setIcon(
                picture.isNull() ? QIcon() : QIcon(picture));
        }
    }
}

void BoardEditBar::show_note(const QString& text) {
    note_label_->setText(text);
    // With the bar as context object, the call is dropped if the bar is deleted before the time is
    // up.
    QTimer::singleShot(NOTE_MS, this, [this] { note_label_->clear(); });
}

// An empty text hides the label, so the same call shows a problem and takes it away.
void BoardEditBar::show_problem(const QString& text) {
    problem_label_->setText(text);
    problem_label_->setAccessibleName(text);
    problem_label_->setVisible(!text.isEmpty());
}

// Joins the checked boxes into one mask, the reverse of what sync() does: K and q checked give
// White's kingside and Black's queenside bits. No box checked gives 0.
int BoardEditBar::castling_rights() const {
    int rights = 0;
    for (std::size_t i = 0; i < castling_boxes_.size(); ++i) {
        if (castling_boxes_[i]->isChecked()) {
            rights |= CASTLING_ORDER[i];
        }
    }
    return rights;
}

} // namespace tarnwick::gui
