#pragma once

#include "gui/play/play_controller.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QSplitter;

namespace tarnwick::gui {

class BoardWidget;
class MoveListWidget;
class PlaySetupCard;

// The Play module: a game against the engine with an optional clock, from the standard
// position, an opening line or an endgame. Board on the left; on the right the clocks, the
// status, the setup card before the game and the game's buttons and moves during it.
class PlayPage : public QWidget {
    Q_OBJECT
public:
    explicit PlayPage(QWidget* parent = nullptr);
    explicit PlayPage(PlayCatalogue catalogue, QWidget* parent = nullptr);
    ~PlayPage() override;

    // The right-hand panel, whose minimum width the window evens out with the others.
    QWidget* panel() const { return panel_; }

    void retranslate(const QString& language);
    void set_theme(const QString& theme);
    void set_piece_set(const QString& name);
    void set_board_theme(const QString& name);
    void set_sound_enabled(bool enabled);
    void set_sound_set(const QString& name);
    // Lets a running engine move finish (bounded) and stops the clock; for closing.
    void shutdown();

    PlayController* controller() const { return controller_; }
    BoardWidget* board() const { return board_; }
    MoveListWidget* move_list() const { return move_list_; }
    PlaySetupCard* setup_card() const { return setup_; }
    QLabel* clock_label(chess::Color side) const;
    QLabel* status_label() const { return status_; }
    QLabel* summary_label() const { return summary_; }
    QPushButton* pause_button() const { return pause_; }
    QPushButton* undo_button() const { return undo_; }
    QPushButton* resign_button() const { return resign_; }
    QPushButton* new_game_button() const { return new_game_; }
    QPushButton* send_button() const { return send_; }
    QPushButton* leave_button() const { return leave_; }
    // The warning about a failed engine while it is open.
    QMessageBox* engine_error_box() const { return error_box_; }

signals:
    void analysis_requested(const QString& pgn_text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void connect_controller();
    void connect_setup();
    void on_move_requested(int from_square, int to_square);
    void on_mode_clicked(int id);
    // Opens the picker and starts from its line; false when nothing was chosen.
    bool pick_opening();
    void on_leave();
    void show_engine_error(const QString& message);
    void on_game_prepared();
    void sync_views(bool animate);
    void update_panel();
    void refresh_controls();
    void refresh_pause_button();
    void refresh_status();
    void refresh_clocks();
    void refresh_summary();
    void refresh_opening_card();
    void sync_modes();
    void fill_combos();
    void apply_icons();

    PlayController* controller_;
    QString language_;
    QString theme_ = QStringLiteral("light");
    QString piece_set_;
    QString board_theme_;
    // The side whose clock is lit; starts as a value no side has, so the first refresh sets
    // both labels.
    std::optional<std::optional<chess::Color>> clock_active_;

    QSplitter* splitter_ = nullptr;
    BoardWidget* board_ = nullptr;
    QWidget* panel_ = nullptr;
    QWidget* clock_row_ = nullptr;
    QLabel* white_clock_ = nullptr;
    QLabel* black_clock_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* summary_ = nullptr;
    PlaySetupCard* setup_ = nullptr;
    QWidget* actions_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* resign_ = nullptr;
    QPushButton* new_game_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* leave_ = nullptr;
    MoveListWidget* move_list_ = nullptr;
    QPointer<QMessageBox> error_box_;
};

} // namespace tarnwick::gui
