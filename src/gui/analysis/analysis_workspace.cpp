/*
 * Turns signals from the board, the analysis page and the chat page into work for three background
 * workers, and carries their reports back to the views and the profile. A full-game run goes from
 * start_analysis through on_move_done to on_analysis_done, which builds the review and seeds the
 * conversation that send_chat extends. Late reports are told apart by counters:
 * analysis_generation_, conversation_generation_ and live_token_. While set, analysis_worker_ and
 * coach_worker_ block a second start; the thread's finished signal clears them. Workers delete
 * themselves, and after shutdown no new one is started.
 */
#include "gui/analysis/analysis_workspace.h"

#include "app/analysis_limits.h"
#include "app/coach_prompt.h"
#include "app/i18n.h"
#include "app/identity.h"
#include "chess/pgn_reader.h"
#include "chess/position.h"
#include "core/coach/chat_worker.h"
#include "core/coach/review_samples.h"
#include "core/coach/server_address.h"
#include "core/engine/analysis_worker.h"
#include "core/engine/live_analysis_worker.h"
#include "core/review/move_classification.h"
#include "core/review/player_match.h"
#include "data/pgn_file.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/board/board_widget.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

namespace tarnwick::gui {

namespace {

// The side as worded in the coach's opening prompt, in English whatever language_ is. An undecided
// side becomes "unknown" here, while side_text gives an empty string for it.
QString side_word(std::optional<chess::Color> side) {
    if (!side) {
        return QStringLiteral("unknown");
    }
    return *side == chess::WHITE ? QStringLiteral("White") : QStringLiteral("Black");
}

// What the coach services are told of the player's side: "white", "black" or "".
QString side_text(std::optional<chess::Color> side) {
    return side ? QString::fromLatin1(chess::to_text(*side)) : QString();
}

// Waits for a worker within `wait`; one that is still running afterwards is left to end on
// its own (it releases itself from `finished`).
void wait_for(QThread* worker, std::chrono::milliseconds wait) {
    // A null worker is accepted, so callers can pass a pointer that was never set.
    if (worker && worker->isRunning()) {
        // A deadline of 0 ms returns at once, which is how callers ask for no waiting.
        worker->wait(QDeadlineTimer(wait));
    }
}

} // namespace

// With no profile the defaults apply: Chinese texts and the two default depths. These are copies,
// so a later change to the profile reaches them only through the setters.
AnalysisWorkspace::AnalysisWorkspace(const WorkspaceViews& views, std::optional<Profile>* profile,
                                     QObject* parent)
    : QObject(parent), views_(views), profile_(profile),
      language_(profile && *profile ? (*profile)->language : QString(LANGUAGE_ZH)),
      analysis_depth_(profile && *profile ? (*profile)->analysis_depth : DEFAULT_ANALYSIS_DEPTH),
      eval_depth_(profile && *profile ? (*profile)->eval_depth : DEFAULT_EVAL_DEPTH),
      ai_mode_(get_ai_mode()), server_url_(coach::server_address()) {
    connect_views();
}

// After an earlier shutdown this call returns at once. Otherwise it stops the workers with zero
// waits, so destruction does not block, and cuts their connections to this object.
AnalysisWorkspace::~AnalysisWorkspace() {
    // The workers are not ours to destroy: each ends on its own and releases itself.
    shutdown(
        {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
}

// Called once, from the constructor; a second call would connect each signal twice and run the
// handlers twice.
void AnalysisWorkspace::connect_views() {
    BoardWidget* board = views_.board;
    AnalysisPage* page = views_.analysis_page;
    ChatPage* chat = views_.chat_page;
    connect(board, &BoardWidget::move_requested, this,
            &AnalysisWorkspace::on_analysis_move_requested);
    connect(board, &BoardWidget::line_changed, this, &AnalysisWorkspace::on_line_changed);
    connect(board, &BoardWidget::position_applied, this, &AnalysisWorkspace::on_position_applied);
    connect(board, &BoardWidget::position_changed, this, &AnalysisWorkspace::on_position_changed);
    connect(board, &BoardWidget::hint_toggled, this, &AnalysisWorkspace::on_hint_toggled);
    connect(board, &BoardWidget::eval_depth_changed, this,
            &AnalysisWorkspace::on_eval_depth_changed);
    connect(board, &BoardWidget::index_changed, page, &AnalysisPage::set_current_ply);
    connect(page, &AnalysisPage::analyze_requested, this, &AnalysisWorkspace::start_analysis);
    connect(page, &AnalysisPage::stop_requested, this, &AnalysisWorkspace::stop_analysis);
    connect(page, &AnalysisPage::open_file_requested, this,
            &AnalysisWorkspace::open_pgn_file_dialog);
    connect(page, &AnalysisPage::clear_requested, this, &AnalysisWorkspace::clear_analysis_board);
    // Wrapped in a lambda because go_to can also take step options, which the signal does not
    // carry.
    connect(page, &AnalysisPage::ply_selected, board, [board](int ply) { board->go_to(ply); });
    connect(page, &AnalysisPage::moves_shown, this, &AnalysisWorkspace::on_moves_shown);
    connect(chat, &ChatPage::send_requested, this, &AnalysisWorkspace::send_chat);
    connect(chat, &ChatPage::reset_requested, this, &AnalysisWorkspace::reset_chat);
}

// Used for messages built from now on. A worker that already exists was handed the language when
// it was created.
void AnalysisWorkspace::set_language(const QString& language) {
    language_ = language;
}
void AnalysisWorkspace::set_analysis_depth(int depth) {
    analysis_depth_ = depth;
}
// Only stores the depth, for the next request. on_eval_depth_changed, the board's own path, also
// saves it and asks for a fresh evaluation.
void AnalysisWorkspace::set_eval_depth(int depth) {
    eval_depth_ = depth;
}
void AnalysisWorkspace::set_ai_mode(const QString& mode) {
    ai_mode_ = mode;
}
void AnalysisWorkspace::set_server_url(const QString& server_url) {
    server_url_ = coach::server_address(server_url);
}
// Has to run before the opener given to set_account_opener returns: ask_to_sign_in reads the token
// straight afterwards to decide whether the question can be sent.
void AnalysisWorkspace::set_account(const Account& account) {
    account_ = account;
}
void AnalysisWorkspace::set_account_opener(std::function<void()> open) {
    open_account_ = std::move(open);
}
// Read when a worker is created, so a live worker that is already running keeps the engine it has.
// While unset, the workers are given no path.
void AnalysisWorkspace::set_engine_path(const QString& path) {
    engine_path_ = path;
}
void AnalysisWorkspace::set_book_path(const QString& path) {
    book_path_ = path;
}

// A set pointer is not enough: the thread may have ended while live_worker_ still points at it.
bool AnalysisWorkspace::live_running() const {
    return live_worker_ && live_worker_->isRunning();
}

void AnalysisWorkspace::show_analysis_tab() {
    if (views_.side_tabs) {
        views_.side_tabs->setCurrentWidget(views_.analysis_page);
    }
}

// Loads the game, resets the shown review, locks the board and starts the worker. A run that was
// stopped or abandoned still counts as running until its thread has finished, so a start in
// between is ignored.
void AnalysisWorkspace::start_analysis(const QString& pgn) {
    if (analysis_worker_ || shut_down_) {
        return;
    }
    BoardWidget* board = views_.board;
    AnalysisPage* page = views_.analysis_page;
    if (board->is_editing()) {
        page->set_status(t("edit_finish_first", language_));
        return;
    }
    // Loaded before this method changes game_text_, game_ or results_, so refused text ends here
    // with only the status line written.
    const PgnLoadResult loaded = board->load_pgn(pgn);
    if (!loaded.ok) {
        page->set_status(t("parse_failed", language_, {{QStringLiteral("error"), loaded.error}}));
        return;
    }
    game_text_ = pgn;
    // game_ is what the worker, the review and the coach use. Text that cannot be read here gives
    // an empty game rather than an error.
    game_ = chess::read_game(pgn.toStdString()).value_or(chess::Game());
    // Left undecided without a profile, since there is no username to compare with the players.
    player_side_ = *profile_ ? review::player_side(game_, (*profile_)->username) : std::nullopt;

    results_.clear();
    board->set_results(QList<review::AnnotatedResult>{});
    // Locked for the whole run, because move indices reported by the worker are used to step this
    // board. on_analysis_finished unlocks it, however the run ended.
    board->set_interactive(false);
    board->set_edit_enabled(false);
    // The shown evaluation belongs to whatever position came before; results of requests
    // made until now are dropped from here on.
    ++live_token_;
    board->clear_live_eval();

    page->show_moves(pgn);
    page->set_accuracy(std::nullopt);
    page->set_review({});
    page->set_progress(0);
    page->set_status(t("status_parsing", language_));
    page->set_busy(true);
    show_analysis_tab();

    // Each handler below captures this number by value. If this run is 4 and a replacing game
    // raises the counter to 5, a report still queued from the run carries 4 and is dropped.
    const int generation = ++analysis_generation_;
    auto* worker = new engine::AnalysisWorker(game_, language_, analysis_depth_);
    if (engine_path_) {
        worker->set_engine_path(*engine_path_);
    }
    if (book_path_) {
        worker->set_book_path(*book_path_);
    }
    // The thread object releases itself once it has ended; nothing here may delete it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &engine::AnalysisWorker::progress, this, [this, generation](int percent) {
        if (generation == analysis_generation_) {
            views_.analysis_page->set_progress(percent);
        }
    });
    connect(worker, &engine::AnalysisWorker::move_done, this,
            [this, generation](int index, int total, const QString&, const QString&) {
                on_move_done(generation, index, total);
            });
    connect(worker, &engine::AnalysisWorker::done, this,
            [this, generation](const QList<engine::AnalysisResult>& records, double accuracy) {
                on_analysis_done(generation, records, accuracy);
            });
    connect(worker, &Worker::failed, this, [this, generation](const Failure& failure) {
        on_analysis_failed(generation, failure.message(language_));
    });
    // Carries no generation on purpose: even an abandoned run has to clear analysis_worker_ and
    // unlock the board.
    connect(worker, &QThread::finished, this, &AnalysisWorkspace::on_analysis_finished);
    analysis_worker_ = worker;
    worker->start();
}

// Leaves the generation as it is, so what the worker still reports counts: moves finished before
// the stop are reviewed by on_analysis_done. Compare abandon_analysis, which drops them.
void AnalysisWorkspace::stop_analysis() {
    if (!analysis_worker_) {
        return;
    }
    analysis_worker_->stop();
    views_.analysis_page->set_status(t("analysis_stopped", language_));
}

// For a run whose game has left the board. Raising the generation first makes the handlers ignore
// anything already queued. analysis_worker_ stays set until the thread has finished.
void AnalysisWorkspace::abandon_analysis() {
    if (!analysis_worker_) {
        return;
    }
    ++analysis_generation_;
    analysis_worker_->stop();
    views_.analysis_page->set_progress(0);
    views_.analysis_page->set_status(t("analysis_stopped", language_));
}

// The total is checked because it is the divisor below.
void AnalysisWorkspace::on_move_done(int generation, int index, int total) {
    if (generation != analysis_generation_ || total <= 0) {
        return;
    }
    // Divided as doubles, since whole numbers would give 0 until the last move. Move 1 of 3 gives
    // 33.3, cut to 33; move 15 of 60 gives 25.
    const int percent = static_cast<int>(static_cast<double>(index) / total * 100.0);
    views_.analysis_page->set_progress(percent);
    views_.analysis_page->set_status(
        t("status_analyzing", language_, {{QStringLiteral("percent"), percent}}));
    // Follows the analysis on the board without sound, as the moves are not being played by
    // anyone.
    views_.board->go_to(index, StepOptions{.animate = true, .sound = false});
}

// Publishes the review in order: views first, then the signals and the profile, and last a new
// coach conversation. The board is unlocked later, by on_analysis_finished.
void AnalysisWorkspace::on_analysis_done(int generation,
                                         const QList<engine::AnalysisResult>& records,
                                         double accuracy) {
    if (generation != analysis_generation_) {
        return;
    }
    AnalysisPage* page = views_.analysis_page;
    // Stopped before its first move: nothing to review, record or talk about.
    if (records.isEmpty()) {
        page->set_progress(0);
        page->set_status(t("analysis_stopped", language_));
        return;
    }
    const auto [annotated, summary] = review::classify(records, game_);
    results_ = annotated;
    views_.board->set_results(results_);

    page->set_progress(100);
    page->set_accuracy(accuracy);
    page->set_review(results_);
    page->set_status(t("analysis_done", language_));
    show_analysis_tab();

    emit game_reviewed(game_text_, results_, player_side_);

    if (*profile_) {
        // The error is reported on its own signal; profile_changed follows either way, because the
        // record in memory has changed even if writing it failed.
        if (const auto error = tarnwick::update_profile(**profile_, accuracy, coach_pgn(game_))) {
            emit profile_save_failed(*error);
        }
        emit profile_changed();
    }
    emit review_finished(game_text_, results_, accuracy, analysis_depth_);

    compact_analysis_ = review::compact_analysis(results_);
    // Exactly two opening messages, the system prompt and the game with its analysis. Their places
    // matter: mid(2) elsewhere skips them to get the visible talk, and reset_chat keeps just these
    // two.
    conversation_ = {
        {QStringLiteral("system"), QString::fromUtf8(SYSTEM_PROMPT)},
        {QStringLiteral("user"),
         fill_user_prompt(side_word(player_side_), game_, compact_analysis_)},
    };
    // Marks a reply still on its way as belonging to the previous conversation, so that
    // on_chat_done does not append it to this one.
    ++conversation_generation_;
    views_.chat_page->clear_history();
    views_.chat_page->append_notice(t("chat_welcome", language_));
}

// Writes only the message; the board and the busy state are restored by on_analysis_finished when
// the thread ends.
void AnalysisWorkspace::on_analysis_failed(int generation, const QString& error) {
    if (generation != analysis_generation_) {
        return;
    }
    views_.analysis_page->set_status(
        t("analysis_failed", language_, {{QStringLiteral("error"), error}}));
}

// The common end of finished, stopped, failed and abandoned runs. The pointer is cleared first, so
// that analysis_running() is already false while the views are updated. The live evaluation then
// resumes at whatever position the board shows.
void AnalysisWorkspace::on_analysis_finished() {
    analysis_worker_ = nullptr;
    views_.analysis_page->set_busy(false);
    views_.board->set_interactive(true);
    views_.board->set_edit_enabled(true);
    request_live_eval();
}

void AnalysisWorkspace::on_analysis_move_requested(int from_square, int to_square) {
    // Backs up the locked board: a move played now would change the line the worker is reporting
    // on.
    if (analysis_worker_) {
        return;
    }
    views_.board->play_move(static_cast<chess::Square>(from_square),
                            static_cast<chess::Square>(to_square));
}

// Takes the board's line as the new game text. The labels go only when the line was replaced;
// otherwise the existing review stays shown.
void AnalysisWorkspace::on_line_changed(bool replaced) {
    if (replaced) {
        clear_results();
    }
    game_text_ = views_.board->line_pgn();
    views_.analysis_page->set_pgn(game_text_);
    views_.analysis_page->show_moves(game_text_);
    views_.analysis_page->set_status({});
}

void AnalysisWorkspace::on_position_applied(const QString&) {
    clear_results();
    game_text_ = views_.board->line_pgn();
    views_.analysis_page->set_pgn(game_text_);
    views_.analysis_page->set_status({});
}

void AnalysisWorkspace::on_moves_shown(const QString& pgn) {
    // Fills an empty board only, so showing moves in the page cannot overwrite a line that is
    // already there.
    if (views_.board->moves().empty()) {
        views_.board->load_pgn(pgn);
    }
}

// Resets the review on the board and the page. The coach's conversation_ and compact_analysis_ are
// left alone.
void AnalysisWorkspace::clear_results() {
    results_.clear();
    views_.board->set_results(QList<review::AnnotatedResult>{});
    views_.analysis_page->set_accuracy(std::nullopt);
    views_.analysis_page->set_review({});
    views_.analysis_page->set_progress(0);
}

void AnalysisWorkspace::clear_analysis_board() {
    abandon_analysis();
    views_.board->clear();
    game_text_.clear();
    player_side_.reset();
    clear_results();
    // Comes last because abandon_analysis writes its "stopped" message to the same status line.
    views_.analysis_page->set_status({});
}

// The text goes into the editor even when the board refuses it. In that case a running analysis is
// not abandoned.
bool AnalysisWorkspace::show_game(const QString& pgn) {
    views_.analysis_page->set_pgn(pgn);
    if (!views_.board->load_pgn(pgn).ok) {
        return false;
    }
    // The board now shows another game; the running analysis no longer belongs to it.
    abandon_analysis();
    views_.analysis_page->show_moves(pgn);
    return true;
}

bool AnalysisWorkspace::paste_text(const QString& text) {
    const QString trimmed = text.trimmed();
    // The text counts as a position only if it both parses and is valid. The parse result is
    // checked first because position-> may be used only after success. Text such as "1. e4 e5" is
    // no FEN and goes on to show_game.
    const auto position = chess::Position::from_fen(trimmed.toStdString());
    if (position.ok() && position->is_valid()) {
        abandon_analysis();
        views_.board->set_start_fen(trimmed);
        on_position_applied(trimmed);
        views_.analysis_page->show_editor();
        show_analysis_tab();
        return true;
    }
    const bool shown = show_game(text);
    show_analysis_tab();
    return shown;
}

// The module and its tab are brought up even when the board refused the game; only the jump to the
// ply is skipped.
void AnalysisWorkspace::open_game_at(const QString& pgn, int ply) {
    if (show_game(pgn)) {
        views_.board->go_to(ply);
    }
    emit analysis_module_requested();
    show_analysis_tab();
}

bool AnalysisWorkspace::open_reviewed(const QString& pgn,
                                      const QList<review::AnnotatedResult>& records,
                                      std::optional<double> accuracy, int ply) {
    if (!show_game(pgn)) {
        return false;
    }
    // Set after show_game, so handlers run by the load cannot leave another text here than the one
    // given.
    game_text_ = pgn;
    game_ = chess::read_game(pgn.toStdString()).value_or(chess::Game());
    player_side_ = *profile_ ? review::player_side(game_, (*profile_)->username) : std::nullopt;
    // Cleared before the records are looked at, so a game stored without a review does not show
    // the labels or accuracy of the previous one.
    clear_results();
    if (!records.isEmpty()) {
        results_ = records;
        views_.board->set_results(results_);
        views_.analysis_page->set_accuracy(accuracy);
        views_.analysis_page->set_review(results_);
        compact_analysis_ = review::compact_analysis(results_);
    }
    views_.board->go_to(ply);
    emit analysis_module_requested();
    show_analysis_tab();
    return true;
}

void AnalysisWorkspace::on_play_import(const QString& pgn) {
    show_game(pgn);
    emit analysis_module_requested();
    show_analysis_tab();
}

void AnalysisWorkspace::open_pgn_file_dialog() {
    const QString path = QFileDialog::getOpenFileName(
        views_.board->window(), t("action_open_pgn", language_), QDir::currentPath(),
        QStringLiteral("PGN (*.pgn);;All files (*.*)"));
    if (!path.isEmpty()) {
        open_pgn_file(path);
    }
}

bool AnalysisWorkspace::open_pgn_file(const QString& path) {
    const PgnFileText file = read_pgn_file(path);
    if (file.error) {
        views_.analysis_page->set_status(*file.error);
        return false;
    }
    // The outcome of the load is not passed on: true means that the file was read, not that the
    // board took the game.
    show_game(file.text);
    show_analysis_tab();
    return true;
}

// Returns whether a token is there afterwards, not which button was pressed: agreeing and then
// leaving the account dialog without signing in still gives false.
bool AnalysisWorkspace::ask_to_sign_in() {
    QMessageBox box(views_.chat_page->window());
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(t("cloud_account_title", language_));
    box.setText(t("cloud_account_needs_signin", language_));
    box.setAccessibleName(box.windowTitle());
    // Named before the box lays it out, which is when the style sheet is first applied.
    auto* yes = new QPushButton(t("btn_yes", language_), &box);
    yes->setObjectName(QStringLiteral("primaryButton"));
    box.addButton(yes, QMessageBox::YesRole);
    yes->setAccessibleName(yes->text());
    QPushButton* no = box.addButton(t("btn_no", language_), QMessageBox::NoRole);
    no->setAccessibleName(no->text());
    box.setDefaultButton(yes);
    // Makes Escape count as "no", so dismissing the box sends nothing.
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() != yes) {
        return false;
    }
    if (open_account_) {
        open_account_();
    }
    return !account_.token.isEmpty();
}

// Needs a conversation, which only a finished analysis creates, and handles one question at a
// time. The question joins conversation_ before the worker is built, so the worker receives it as
// the last message.
void AnalysisWorkspace::send_chat(const QString& text) {
    ChatPage* chat = views_.chat_page;
    if (conversation_.isEmpty()) {
        chat->append_notice(t("chat_no_analysis", language_));
        return;
    }
    if (coach_worker_ || shut_down_) {
        return;
    }
    const bool cloud = ai_mode_ == QLatin1String(MODE_CLOUD);
    // Evaluated left to right: the box appears only in cloud mode without a token, and a refusal
    // ends the send before anything is shown or stored.
    if (cloud && account_.token.isEmpty() && !ask_to_sign_in()) {
        return;
    }
    if (text.trimmed().isEmpty()) {
        return;
    }
    chat->append_user(*profile_ ? (*profile_)->username : QString(), text);
    conversation_.append({QStringLiteral("user"), text});
    chat->begin_assistant();
    chat->set_busy(true);

    // Stays empty in local mode. In cloud mode the opening prompts are left out, as the game and
    // its analysis travel as separate fields: for a first question conversation_ holds 3 messages
    // and mid(2) passes on 1.
    std::optional<coach::CloudChatRequest> request;
    if (cloud) {
        request = coach::CloudChatRequest{server_url_,          account_.token,
                                          coach_pgn(game_),     compact_analysis_,
                                          conversation_.mid(2), side_text(player_side_)};
    }
    // Captured by value, so the reply can be matched with the conversation it was asked in.
    const int conversation = conversation_generation_;
    auto* worker = new coach::ChatWorker(conversation_, language_, request);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &coach::ChatWorker::chunk, this,
            [this](const QString& piece) { views_.chat_page->append_chunk(piece); });
    connect(worker, &coach::ChatWorker::done, this,
            [this, conversation, cloud](const QString& reply) {
                on_chat_done(conversation, cloud, reply);
            });
    connect(worker, &Worker::failed, this,
            [this](const Failure& failure) { on_chat_failed(failure.message(language_)); });
    connect(worker, &QThread::finished, this, &AnalysisWorkspace::on_chat_finished);
    coach_worker_ = worker;
    worker->start();
}

void AnalysisWorkspace::on_chat_done(int conversation, bool cloud, const QString& reply) {
    // A newer analysis opened another conversation meanwhile: the reply was shown, but it
    // answers a question about another game.
    if (conversation != conversation_generation_) {
        return;
    }
    // Done before the reply is appended: the history passed here ends with the question, and the
    // reply goes as its own argument.
    if (!cloud) {
        coach::maybe_send_local_sample(server_url_, coach_pgn(game_), compact_analysis_,
                                       conversation_.mid(2), reply, language_, QString(APP_VERSION),
                                       side_text(player_side_));
    }
    conversation_.append({QStringLiteral("assistant"), reply});
}

void AnalysisWorkspace::on_chat_failed(const QString& error) {
    views_.chat_page->show_error(error);
}

// Runs after success and failure alike, so the page is released and the next question accepted in
// this one place.
void AnalysisWorkspace::on_chat_finished() {
    coach_worker_ = nullptr;
    views_.chat_page->set_busy(false);
}

void AnalysisWorkspace::reset_chat() {
    ChatPage* chat = views_.chat_page;
    chat->clear_history();
    if (conversation_.isEmpty()) {
        chat->append_notice(t("chat_no_analysis", language_));
        return;
    }
    // Drops the questions and replies but keeps the two opening messages, so the coach still knows
    // the game without a new analysis.
    conversation_ = conversation_.mid(0, 2);
    chat->append_notice(t("chat_welcome", language_));
}

void AnalysisWorkspace::request_live_eval() {
    request_live_eval(views_.board->current_fen());
}

void AnalysisWorkspace::request_live_eval(const QString& fen) {
    // After a failure requests are ignored until on_hint_toggled or on_eval_depth_changed clears
    // the flag; otherwise each step on the board could start a failing engine again.
    if (live_failed_ || shut_down_) {
        return;
    }
    ensure_eval_worker();
    // Raised after ensure_eval_worker, which may raise it too, and before the request, so the
    // number sent is the current one. Token and position are set together, which lets on_live_eval
    // pair a result with live_fen_.
    ++live_token_;
    live_fen_ = fen;
    live_worker_->request(fen, eval_depth_, live_token_);
}

// Reuses a running worker. One that has ended is first let go through stop_eval_worker, so
// live_worker_ never keeps pointing at a dead thread.
void AnalysisWorkspace::ensure_eval_worker() {
    if (shut_down_ || (live_worker_ && live_worker_->isRunning())) {
        return;
    }
    stop_eval_worker(std::chrono::milliseconds(0));
    auto* worker = new engine::LiveAnalysisWorker(language_);
    if (engine_path_) {
        worker->set_engine_path(*engine_path_);
    }
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &engine::LiveAnalysisWorker::evaluated, this, &AnalysisWorkspace::on_live_eval);
    connect(worker, &Worker::failed, this,
            [this](const Failure& failure) { on_live_eval_failed(failure.message(language_)); });
    live_worker_ = worker;
    worker->start();
}

void AnalysisWorkspace::stop_eval_worker(std::chrono::milliseconds wait) {
    // Makes results that were already on their way fail the token check.
    ++live_token_;
    engine::LiveAnalysisWorker* worker = live_worker_;
    live_worker_ = nullptr;
    if (!worker) {
        return;
    }
    // Cuts only the connections to this object. The worker's own link from finished to deleteLater
    // stays, so it still releases itself.
    disconnect(worker, nullptr, this, nullptr);
    worker->stop();
    wait_for(worker, wait);
}

// Shows only the answer to the latest request: with live_token_ at 9, a late result for 8 would
// otherwise be drawn on the wrong position.
void AnalysisWorkspace::on_live_eval(const engine::LiveEvaluation& result) {
    if (result.token != live_token_) {
        return;
    }
    views_.board->apply_live_eval(live_fen_, result.lines, result.depth);
}

void AnalysisWorkspace::on_live_eval_failed(const QString&) {
    live_failed_ = true;
    // A zero wait, so a failed engine does not hold up the window.
    stop_eval_worker(std::chrono::milliseconds(0));
}

void AnalysisWorkspace::on_position_changed(const QString& fen) {
    // on_move_done keeps moving the board during a full analysis, so position changes are not
    // evaluated then; on_analysis_finished asks once at the end.
    if (!analysis_worker_) {
        request_live_eval(fen);
    }
}

// Saves the choice, and also serves as the retry after an engine failure: only if live_failed_ was
// set is a new evaluation requested.
void AnalysisWorkspace::on_hint_toggled(bool enabled) {
    if (*profile_) {
        if (const auto error = tarnwick::set_hint_enabled(**profile_, enabled)) {
            emit profile_save_failed(*error);
        }
        emit profile_changed();
    }
    const bool had_failed = live_failed_;
    live_failed_ = false;
    if (had_failed) {
        request_live_eval();
    }
}

void AnalysisWorkspace::on_eval_depth_changed(int depth) {
    eval_depth_ = depth;
    live_failed_ = false;
    if (*profile_) {
        if (const auto error = tarnwick::set_eval_depth(**profile_, depth)) {
            emit profile_save_failed(*error);
        }
        emit profile_changed();
    }
    // The new request raises the token, so results still coming for the old depth are dropped.
    request_live_eval();
}

void AnalysisWorkspace::shutdown(const ShutdownWaits& waits) {
    if (shut_down_) {
        return;
    }
    // Set before anything is stopped, so no handler reached from here can start a worker again.
    shut_down_ = true;
    // Everything is asked to stop first, so the waits overlap instead of adding up.
    Worker* analysis = analysis_worker_;
    Worker* coach = coach_worker_;
    analysis_worker_ = nullptr;
    coach_worker_ = nullptr;
    for (Worker* worker : {analysis, coach}) {
        if (worker) {
            // Disconnected before the stop, so the views hear nothing of how the worker ends. The
            // pointers were cleared above because on_analysis_finished and on_chat_finished will
            // no longer run.
            disconnect(worker, nullptr, this, nullptr);
            worker->stop();
        }
    }
    // Kept aside because stop_eval_worker clears live_worker_, and the wait comes only after all
    // three have been asked to stop.
    engine::LiveAnalysisWorker* live = live_worker_;
    stop_eval_worker(std::chrono::milliseconds(0));
    // The bounds apply one after another, so the default 3000, 1000 and 2000 ms add up to 6
    // seconds at worst. Workers that all end within one second cost about one second in total.
    wait_for(analysis, waits.analysis);
    wait_for(coach, waits.coach);
    wait_for(live, waits.live);
}

} // namespace tarnwick::gui
