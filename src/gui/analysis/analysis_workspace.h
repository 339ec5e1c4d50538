#pragma once

#include "chess/game.h"
#include "core/coach/chat_message.h"
#include "core/coach/chat_worker.h"
#include "core/engine/analysis_result.h"
#include "core/engine/analysis_worker.h"
#include "core/engine/evaluation.h"
#include "core/engine/live_analysis_worker.h"
#include "core/review/annotated_result.h"
#include "data/profile.h"
#include "data/settings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QTabWidget;

namespace tarnwick::gui {

class AnalysisPage;
class BoardWidget;
class ChatPage;

// The views the workspace drives; the window builds and owns them.
struct WorkspaceViews {
    BoardWidget* board = nullptr;
    AnalysisPage* analysis_page = nullptr;
    ChatPage* chat_page = nullptr;
    QTabWidget* side_tabs = nullptr; // whose analysis-page tab is brought to the front
};

// Drives the Analysis module: loads games into the board, runs the full-game analysis and
// turns it into a review, records it in the profile, holds the coach conversation and sends
// questions in local or cloud mode, and keeps the live evaluation following the board.
// It connects the views' signals itself; the window hands it the Play page's games, the
// preferences it changes, and calls `shutdown` when closing.
//
// Every analysis has a generation number: when a game replaces the board's line while an
// analysis runs, the run is stopped and whatever it still reports is dropped.
class AnalysisWorkspace : public QObject {
    Q_OBJECT
public:
    // `profile` is the window's record (it may be absent and may be replaced in place); the
    // workspace records games and the hint and eval-depth choices in it. The views and the
    // profile must outlive the workspace.
    AnalysisWorkspace(const WorkspaceViews& views, std::optional<Profile>* profile,
                      QObject* parent = nullptr);
    ~AnalysisWorkspace() override;

    // Preferences and coach settings (at first from the profile and the settings file),
    // kept by the window and handed on when they change.
    void set_language(const QString& language);
    void set_analysis_depth(int depth);
    void set_eval_depth(int depth);
    void set_ai_mode(const QString& mode);
    void set_server_url(const QString& server_url);
    void set_account(const Account& account);
    // Opens the cloud account dialog as the window's menu entry does (and stores what it
    // answers); asked for when a question in cloud mode finds no sign-in. Afterwards the
    // window has handed the new account to `set_account`.
    void set_account_opener(std::function<void()> open);

    // For tests and tools: the engine and opening book the workers use.
    void set_engine_path(const QString& path);
    void set_book_path(const QString& path);

    // Analysis.
    void start_analysis(const QString& pgn);
    void stop_analysis();
    // A game from the library with its stored review: shown with its labels and summary, no
    // engine work; the board goes to `ply`. False when the board could not take it.
    bool open_reviewed(const QString& pgn, const QList<review::AnnotatedResult>& records,
                       std::optional<double> accuracy, int ply = 0);
    // Games from elsewhere: put in the editor and shown on the board; no analysis starts.
    // A running analysis is abandoned, since its results would belong to another game.
    void on_play_import(const QString& pgn);
    // Shows a game from elsewhere (a puzzle's source) at the board index `ply`.
    void open_game_at(const QString& pgn, int ply);
    // True when the board took the game.
    bool show_game(const QString& pgn);
    // Pasted text: a FEN becomes the board's start position (like an applied edit), anything
    // else is treated as a game from elsewhere. False when the board could not take it.
    bool paste_text(const QString& text);
    // Open-file dialog, then `open_pgn_file(path)`.
    void open_pgn_file_dialog();
    // Reads a PGN file (UTF-8, else Windows-1252) into the editor and onto the board.
    // False with the error in the status line when it cannot be read.
    bool open_pgn_file(const QString& path);

    // The coach.
    void send_chat(const QString& text);
    void reset_chat();

    // Live evaluation.
    void request_live_eval(const QString& fen);
    void request_live_eval(); // of the board's current position
    void ensure_eval_worker();
    void stop_eval_worker(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

    // The close sequence: asks every worker to stop and waits within the given bounds;
    // whatever still runs afterwards is detached and ends on its own. Nothing it reports
    // reaches the views any more.
    struct ShutdownWaits {
        std::chrono::milliseconds analysis{3000};
        std::chrono::milliseconds coach{1000};
        std::chrono::milliseconds live{2000};
    };
    void shutdown(const ShutdownWaits& waits);
    void shutdown() { shutdown(ShutdownWaits{}); }

    // State, for the window and tests.
    const coach::Conversation& conversation() const { return conversation_; }
    const QList<review::AnnotatedResult>& results() const { return results_; }
    const QString& game_text() const { return game_text_; }
    const QString& compact_analysis() const { return compact_analysis_; }
    std::optional<chess::Color> player_side() const { return player_side_; }
    bool analysis_running() const { return analysis_worker_ != nullptr; }
    bool coach_running() const { return coach_worker_ != nullptr; }
    bool live_running() const;
    qint64 live_token() const { return live_token_; }
    bool live_failed() const { return live_failed_; }
    int analysis_generation() const { return analysis_generation_; }

signals:
    // The window shows the Analysis module (a game came from Play).
    void analysis_module_requested();
    // A review is complete: the game as reviewed, its labelled records, the player's side.
    void game_reviewed(const QString& pgn, const QList<tarnwick::review::AnnotatedResult>& records,
                       std::optional<tarnwick::chess::Color> side);
    // The profile record changed (a game recorded, a preference saved).
    void profile_changed();
    // A review finished: the game it was of and what it found, for the library.
    void review_finished(const QString& pgn,
                         const QList<tarnwick::review::AnnotatedResult>& records, double accuracy,
                         int depth);
    // The changed record could not be written; it holds in memory for this run.
    void profile_save_failed(const tarnwick::WriteError& error);

private:
    void connect_views();
    void show_analysis_tab();
    bool ask_to_sign_in();
    void abandon_analysis();
    void on_move_done(int generation, int index, int total);
    void on_analysis_done(int generation, const QList<engine::AnalysisResult>& records,
                          double accuracy);
    void on_analysis_failed(int generation, const QString& error);
    void on_analysis_finished();
    void on_analysis_move_requested(int from_square, int to_square);
    void on_line_changed(bool replaced);
    void on_position_applied(const QString& fen);
    void on_position_changed(const QString& fen);
    void on_moves_shown(const QString& pgn);
    void on_hint_toggled(bool enabled);
    void on_eval_depth_changed(int depth);
    void clear_results();
    void clear_analysis_board();
    void on_chat_done(int conversation, bool cloud, const QString& reply);
    void on_chat_failed(const QString& error);
    void on_chat_finished();
    void on_live_eval(const engine::LiveEvaluation& result);
    void on_live_eval_failed(const QString& error);

    WorkspaceViews views_;
    std::optional<Profile>* profile_;
    QString language_;
    int analysis_depth_;
    int eval_depth_;
    QString ai_mode_;
    QString server_url_;
    Account account_;
    std::function<void()> open_account_;
    std::optional<QString> engine_path_;
    std::optional<QString> book_path_;

    coach::Conversation conversation_;
    QList<review::AnnotatedResult> results_;
    QString game_text_;
    chess::Game game_; // the game last sent to analysis, which the coach is told about
    QString compact_analysis_;
    std::optional<chess::Color> player_side_;

    // Raised at each analysis start and whenever a game replaces the running one.
    int analysis_generation_ = 0;
    // Raised each time a finished analysis opens a new conversation.
    int conversation_generation_ = 0;
    QPointer<engine::AnalysisWorker> analysis_worker_;
    QPointer<coach::ChatWorker> coach_worker_;
    QPointer<engine::LiveAnalysisWorker> live_worker_;
    qint64 live_token_ = 0;
    QString live_fen_; // the position of the latest request
    bool live_failed_ = false;
    bool shut_down_ = false;
};

} // namespace tarnwick::gui
