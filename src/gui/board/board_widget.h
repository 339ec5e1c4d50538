#pragma once

#include "chess/position.h"
#include "core/engine/analysis_result.h"
#include "core/engine/evaluation.h"
#include "core/review/annotated_result.h"
#include "gui/board/board_edit_bar.h"
#include "gui/board/board_motion.h"
#include "gui/board/board_painting.h"
#include "gui/board/piece_images.h"
#include "gui/board/promotion_popup.h"

#include <QBasicTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QSvgRenderer;

namespace tarnwick::gui {

// Why the editor refuses to apply a position, in the player's language.
QString position_problem_text(const chess::PositionProblem& problem, const QString& language);

class BoardCanvas;
class BoardEditBar;
class EvalControls;
class SoundPlayer;
struct CanvasPalette;
struct SquareColors;

// How `set_moves` shows the new line. Without an index the end of the line is shown.
struct SetMovesOptions {
    std::optional<int> index = std::nullopt;
    bool animate = false; // slide the last move when the line grew and its end is shown
    bool sound = true;
};

// How `go_to` shows a step of exactly one move; longer jumps never animate or sound.
struct StepOptions {
    bool animate = true;
    bool sound = true;
};

struct PgnLoadResult {
    bool ok = false;
    QString error; // translated, empty when ok
};

// The latest engine lines and the position they were computed for.
struct LiveEvalRecord {
    int index = 0;
    QString fen;
    QList<engine::LiveLine> lines; // best first, each with a move
    std::optional<int> depth;
};

// The chess board every module shows: one line of moves from a start position, the position
// after any number of them, navigation, moves by click or drag, promotion, arrows, the
// evaluation bar and the position editor. It never judges a move for a game: a finished
// gesture only emits `move_requested`, and the owner decides.
class BoardWidget : public QWidget {
    Q_OBJECT
public:
    explicit BoardWidget(QWidget* parent = nullptr);
    ~BoardWidget() override;

    // The line. Each of these first closes an open editor without restoring it.
    PgnLoadResult load_pgn(const QString& pgn_text);
    void set_start_fen(const QString& fen); // empty: the standard start
    void set_moves(const std::vector<chess::Move>& moves, const SetMovesOptions& options = {});
    // Start, moves and shown index at once (empty `start_fen`: the standard start).
    void show_line(const QString& start_fen, const std::vector<chess::Move>& moves, int index);
    void clear();
    // Record i (from 1) gives the arrow shown after the i-th move: the engine's choice there.
    void set_results(const QList<engine::AnalysisResult>& results);
    void set_results(const QList<review::AnnotatedResult>& results);
    void set_hint(const QString& uci);
    void clear_hint();

    const std::optional<QString>& start_fen() const { return start_fen_; }
    const std::vector<chess::Move>& moves() const { return moves_; }
    int index() const { return index_; }
    const chess::Position& board() const { return board_; }
    std::optional<chess::Move> last_move() const { return last_move_; }
    const QMap<int, QString>& best_moves() const { return best_moves_; }
    // Changes whenever the start, the line or the index changes, so that a caller who waited
    // (the promotion pop-up runs an event loop) can tell whether the board moved on meanwhile.
    quint64 position_stamp() const { return position_stamp_; }

    // Navigation.
    void go_to(int index, const StepOptions& options = {});
    void first();
    void prev();
    void next();
    void last();
    void undo();
    void flip();
    bool is_flipped() const { return flipped_; }
    void set_undo_visible(bool visible);
    void set_navigation_visible(bool visible);
    QString step_text() const;

    // Moves and interaction. With a colour the player moves only that colour, on its turn, at
    // the end of the line, with that colour at the bottom; without one the line is free.
    void set_interactive(bool enabled, std::optional<chess::Color> human_color = std::nullopt);
    bool is_interactive() const { return interactive_; }
    void set_paused(bool paused);
    bool can_pick(chess::Square square) const;
    bool select_square(chess::Square square);
    bool try_move(chess::Square from_square, chess::Square to_square);
    void clear_selection();
    std::optional<chess::Square> selected_square() const { return selected_; }
    const QSet<int>& targets() const { return targets_; }
    // The analysis board's answer to `move_requested`; false for an illegal move, a dismissed
    // pop-up, or a board that changed while the pop-up was open.
    bool play_move(chess::Square from_square, chess::Square to_square);
    // Shows the pop-up over `to_square` and waits for the player. Absent when dismissed, and
    // also when the board's position changed or it stopped taking moves meanwhile; the caller
    // must still check its own game before playing.
    std::optional<chess::PieceType> promotion_choice(chess::Square to_square, chess::Color color);
    void start_drag_return(QPointF point, chess::Square square);
    const std::optional<MoveAnimation>& animation() const { return animation_; }
    const std::optional<DragReturn>& drag_return() const { return drag_return_; }
    // True while a piece slides or flies back; the frame timer runs only then.
    bool is_animating() const { return frame_timer_.isActive(); }
    PromotionPopup* promotion_popup() const { return promotion_; }
    QString line_pgn() const;
    QString current_fen() const;

    // Evaluation (the analysis board).
    void set_eval_available(bool available);
    bool eval_available() const { return eval_available_; }
    void set_hint_enabled(bool enabled);
    bool hint_enabled() const { return hint_enabled_; }
    void set_eval_depth(int depth);
    int eval_depth() const { return eval_depth_; }
    // Engine lines for the position `fen`; dropped (false) unless the board shows it.
    bool apply_live_eval(const QString& fen, const QList<engine::LiveLine>& lines,
                         std::optional<int> depth = std::nullopt);
    void clear_live_eval();
    const std::optional<LiveEvalRecord>& live_eval() const { return live_eval_; }
    // A line to show as arrows of its first moves in place of the engine's, while the board
    // shows the position `fen`; false (and nothing shown) for another position.
    bool set_line_preview(const QString& fen, const QStringList& uci);
    void clear_line_preview();
    // The preview's moves while it applies to the shown position, else empty.
    QStringList line_preview() const;
    QString eval_text() const;

    // Appearance, sound and language.
    void set_theme(const QString& theme);
    void set_piece_set(const QString& name);
    void set_board_theme(const QString& name);
    void set_sound_enabled(bool enabled);
    void set_sound_set(const QString& name);
    bool sound_enabled() const;
    void retranslate(const QString& language);
    void render();
    QString piece_set() const { return piece_set_; }
    QString board_theme() const { return board_theme_; }
    QString language() const { return language_; }
    // The piece in the current set, `size` pixels square; null without artwork.
    QPixmap piece_pixmap(chess::Piece piece, int size);

    // The position editor.
    void set_edit_available(bool available);
    void set_edit_enabled(bool enabled);
    bool is_editing() const { return editable_; }
    void start_edit();
    // The applied FEN; absent when the editor is closed or the position cannot be played
    // from (the bar then says why and the editor stays open).
    std::optional<QString> apply_edit();
    void cancel_edit();
    std::optional<chess::Piece> piece_at(chess::Square square) const;
    void set_edit_tool(std::optional<EditTool> tool);
    std::optional<EditTool> edit_tool() const { return edit_tool_; }
    void edit_place(chess::Square square);
    void edit_move_piece(chess::Square from_square, chess::Square to_square);
    void edit_remove(chess::Square square);
    // Opens the editor on a position read from a picture, as seen from White's side, with
    // the squares the reader was least sure of outlined until they are edited; `turned`
    // when the picture showed the board from Black's side. Answering who is to move
    // applies it; Cancel drops it.
    void review_reading(const QString& fen, bool turned, const QList<int>& doubtful);
    bool reviewing_reading() const { return reading_turned_.has_value(); }
    // Turns the position under review half a turn, with its outlines.
    void turn_reading();
    chess::Bitboard doubtful_squares() const { return doubtful_; }

    BoardCanvas* canvas() const { return canvas_; }
    BoardEditBar* edit_bar() const { return edit_bar_; }
    EvalControls* eval_controls() const { return eval_controls_; }

signals:
    void move_requested(int from_square, int to_square);
    void index_changed(int index);
    void line_changed(bool replaced);
    void position_changed(const QString& fen);
    void position_applied(const QString& fen);
    void hint_toggled(bool enabled);
    void eval_depth_changed(int depth);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class BoardCanvas;

    void build_navigation();
    void replace_line(std::optional<QString> start_fen, std::vector<chess::Move> moves,
                      std::optional<int> index);
    chess::Position start_position() const;
    void animate_move(chess::Move move, bool forward, bool sound);
    void play_sound(chess::Move move, bool forward);
    void stop_animations();
    void bump_position();
    void update_nav_buttons();
    void update_step_label();
    void update_nav_icons();
    void update_eval_controls_visibility();
    // Shows a finished game's result as the evaluation; false when the game goes on.
    bool show_final_eval();
    bool is_free_to_move() const;
    const CanvasPalette& palette_colors() const;
    SquareColors square_colors() const;
    QSvgRenderer* piece_renderer(chess::Piece piece);
    QPixmap piece_picture(chess::Piece piece, double pixels, double device_ratio);
    void close_edit(); // leaves editing without restoring
    void reset_edited(chess::Position position);
    void copy_edited_fen();
    void close_promotion();

    // The line and what is shown.
    std::optional<QString> start_fen_;
    std::vector<chess::Move> moves_;
    int index_ = 0;
    chess::Position board_;
    std::optional<chess::Move> last_move_;
    QMap<int, QString> best_moves_;
    std::optional<LiveEvalRecord> live_eval_;
    struct LinePreview {
        QString fen;
        QStringList uci;
    };
    std::optional<LinePreview> line_preview_;
    std::optional<QString> last_position_fen_;
    // What the last refresh showed; a change moves the stamp on.
    struct Shown {
        std::optional<QString> start_fen;
        std::vector<chess::Move> moves;
        int index = -1;
        bool editing = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown shown_;
    quint64 position_stamp_ = 0;

    // Modes.
    bool flipped_ = false;
    bool interactive_ = false;
    bool free_line_ = false;
    std::optional<chess::Color> human_color_ = chess::WHITE;
    bool paused_ = false;
    std::optional<chess::Square> selected_;
    QSet<int> targets_;
    std::optional<MoveAnimation> animation_;
    std::optional<DragReturn> drag_return_;
    QBasicTimer frame_timer_;
    bool hint_enabled_ = false;
    int eval_depth_ = 0;
    bool eval_available_ = false;
    bool final_shown_ = false; // the evaluation shows a finished game's result
    bool nav_visible_ = true;
    bool undo_visible_ = false;

    QString language_;
    QString theme_;
    QString piece_set_;
    QString board_theme_;
    PieceImages pieces_;
    ArrowLayer arrow_layer_;
    std::unique_ptr<SoundPlayer> sound_;

    // The editor.
    bool edit_available_ = false;
    bool editable_ = false;
    std::optional<EditTool> edit_tool_;
    struct EditBackup {
        std::optional<QString> start_fen;
        std::vector<chess::Move> moves;
        int index = 0;
    };
    std::optional<EditBackup> edit_backup_;
    // While a position read from a picture is checked: whether it is shown turned from the
    // picture, and the squares still outlined as doubtful.
    std::optional<bool> reading_turned_;
    chess::Bitboard doubtful_ = 0;

    // Children.
    BoardCanvas* canvas_ = nullptr;
    EvalControls* eval_controls_ = nullptr;
    BoardEditBar* edit_bar_ = nullptr;
    QWidget* nav_group_ = nullptr;
    QPushButton* first_button_ = nullptr;
    QPushButton* prev_button_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QPushButton* last_button_ = nullptr;
    QPushButton* undo_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* flip_button_ = nullptr;
    QLabel* step_label_ = nullptr;
    QHBoxLayout* nav_row_ = nullptr;
    QSpacerItem* nav_gap_ = nullptr;
    QSpacerItem* nav_end_ = nullptr;
    QPointer<PromotionPopup> promotion_;
};

} // namespace tarnwick::gui
