#pragma once

#include "core/engine/uci_protocol.h"
#include "core/play/endgames.h"
#include "core/play/openings.h"
#include "core/play/play_session.h"
#include "core/worker_holder.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <optional>

namespace tarnwick::engine {
class EngineMoveWorker;
}

namespace tarnwick::gui {

// Where a game starts, in the order (and with the ids) of the page's mode buttons.
inline constexpr std::array<const char*, 3> START_MODES{"standard", "opening", "endgame"};

// The lines and positions a game may start from.
struct PlayCatalogue {
    QList<play::Opening> openings;
    QList<play::Endgame> endgames;
    // The shipped opening catalogue and the built-in endgames.
    static PlayCatalogue shipped();
};

// The Play module's game logic: the setup, the session, the engine worker and the clock.
// It speaks in signals with plain values so that the page only shows and reports, and a
// test can drive a whole game without a screen.
class PlayController : public QObject {
    Q_OBJECT
public:
    static constexpr int CLOCK_TICK_MS = 100;
    // Longest the GUI thread waits for a running engine move when a game is dropped.
    static constexpr int ENGINE_STOP_WAIT_MS = 5000;

    // What the pause button does now.
    enum class PauseAction { start_clock, pause, resume };

    explicit PlayController(QObject* parent = nullptr);
    PlayController(PlayCatalogue catalogue, QObject* parent = nullptr);
    ~PlayController() override;

    // Setup; each change that affects the game prepares a fresh one.
    void set_language(const QString& language) { language_ = language; }
    // The profile's name, written as the player's side of a game sent to analysis.
    void set_player_name(const QString& name) { player_name_ = name; }
    // Snaps to the nearest multiple of 50 (halves to the even multiple) within the range and
    // returns the value kept. Read when the engine is next asked; prepares nothing.
    int set_level_rating(int value);
    void set_time_id(const QString& id);
    void set_human_color(chess::Color color);
    void set_start_mode(const QString& mode);
    // Selects a catalogue line by index and switches to the "opening" mode.
    void choose_opening(int index);
    void set_endgame_index(int index);
    // Stores the endgame index without preparing a game (used while refilling the list).
    void store_endgame_index(int index) { endgame_index_ = index; }

    const QString& language() const { return language_; }
    int level_rating() const { return level_rating_; }
    const QString& time_id() const { return time_id_; }
    const PlayTimeControl& time_control() const;
    const QString& start_mode() const { return start_mode_; }
    int opening_index() const { return opening_index_; }
    int endgame_index() const { return endgame_index_; }
    const QList<play::Opening>& openings() const { return openings_; }
    const QList<play::Endgame>& endgames() const { return endgames_; }
    std::optional<play::Opening> selected_opening() const;
    std::optional<play::Endgame> selected_endgame() const;
    int opening_index_by_name(const QString& name) const;

    const play::PlaySession& session() const { return session_; }
    // Lets a test set the clocks to seconds instead of waiting minutes for a flag.
    play::PlaySession& session_for_tests() { return session_; }
    bool started() const { return started_; }
    bool thinking() const;
    const std::optional<QString>& engine_error() const { return engine_error_; }
    bool clock_running() const { return clock_timer_.isActive(); }
    // Serial of the game on the board; it changes whenever a fresh game is prepared, so a
    // caller that waited for the player can tell whether it is still the same game.
    quint64 game_serial() const { return game_serial_; }

    // Game actions.
    void prepare_game();
    void start_game();
    // Whether a move by the player would be taken now.
    bool accepts_player_move() const;
    // Plays the player's move when it is taken and legal; returns whether it was played.
    bool play_player_move(chess::Move move);
    void press_pause();
    bool undo();
    void resign();
    // Whether leaving would throw away moves the player made.
    bool leave_needs_confirmation() const;
    void leave_game();
    void new_game();
    void send_to_analysis();
    // The page is shown or hidden: the clock runs only while it is visible.
    void set_visible(bool visible);
    // Drops the engine worker (bounded wait) and stops the clock; for closing the window.
    void shutdown();
    // Every holder this controller owns, for a close that waits for all of them at once.
    QList<WorkerHolder*> holders() { return {&engine_workers_, &spare_engines_}; }

    // What the views show.
    PauseAction pause_action() const;
    bool undo_enabled() const;
    bool resign_enabled() const;
    bool pause_enabled() const;
    bool new_game_visible() const;
    bool send_enabled() const;
    QString status_text() const;
    bool status_is_result() const;
    QString summary_text() const;
    bool clocks_visible() const;
    QString clock_text(chess::Color side) const;
    // The side whose clock is highlighted, if any.
    std::optional<chess::Color> active_clock() const;
    // The game with its players, date, clock, opening and the session's real result.
    QString game_pgn() const;
    QString engine_player_name() const;

    // Shortens to `limit` characters with a trailing ellipsis.
    static QString shorten(const QString& text, int limit = 48);
    static int snap_rating(int value);

signals:
    // A fresh game was prepared (setup shown again); the board takes the new start.
    void game_prepared();
    // The game was started; the board takes moves for the player's side.
    void game_started();
    // The session's moves changed; `animate` asks for the last move to slide in.
    void moves_changed(bool animate);
    // The game ended (result, resignation or time); any pending selection is void.
    void game_ended();
    void paused_changed(bool paused);
    // Anything shown in the panel may have changed.
    void state_changed();
    void clock_changed();
    void engine_failed(const QString& message);
    void analysis_requested(const QString& pgn_text);

private:
    void drop_engine_worker();
    void start_engine();
    void prepare_spare_engine();
    void on_engine_move(engine::EngineMoveWorker* worker, const QString& uci);
    void on_engine_failed(engine::EngineMoveWorker* worker, const QString& message);
    void on_engine_finished();
    void after_push();
    void sync_clock_timer();
    void on_tick();
    bool engine_to_move() const;
    // Both clocks as the engine should plan with them; absent in an untimed game.
    std::optional<engine::GoClock> engine_clock() const;

    QString language_;
    QString player_name_;
    QDate game_date_ = QDate::currentDate();
    int level_rating_;
    QString time_id_;
    QString start_mode_ = "standard";
    int opening_index_ = -1;
    int endgame_index_ = -1;
    QList<play::Opening> openings_;
    QList<play::Endgame> endgames_;

    play::PlaySession session_;
    // The engine's move worker; the holder is this controller's only thread bookkeeping.
    WorkerHolder engine_workers_{this};
    // The next reply's engine, started while the player thinks; it waits for the position.
    WorkerHolder spare_engines_{this};
    std::optional<QString> engine_error_;
    bool started_ = false;
    bool visible_ = false;
    quint64 game_serial_ = 0;
    QTimer clock_timer_;
};

} // namespace tarnwick::gui
