/*
 * Runs a game between a person and an engine: it holds the setup choices, drives the session, the
 * clock timer and the engine workers, and reports changes through signals. A new side, time or
 * start position leads to prepare_game, which builds a fresh session; start_game then opens it for
 * moves. A player's move passes through play_player_move and after_push to start_engine, and the
 * reply comes back by signal to on_engine_move. One holder keeps the worker that searches, another
 * a spare that waits for the engine's next turn.
 */
#include "gui/play/play_controller.h"

#include "app/i18n.h"
#include "chess/pgn_writer.h"
#include "chess/san.h"
#include "core/engine/engine_move_worker.h"

#include <QDate>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick::gui {

PlayCatalogue PlayCatalogue::shipped() {
    return {play::load_openings(), play::load_endgames()};
}

PlayController::PlayController(QObject* parent)
    : PlayController(PlayCatalogue::shipped(), parent) {}

PlayController::PlayController(PlayCatalogue catalogue, QObject* parent)
    : QObject(parent), language_(DEFAULT_LANGUAGE), level_rating_(PLAY_RATING_DEFAULT),
      time_id_(DEFAULT_PLAY_TIME), openings_(std::move(catalogue.openings)),
      endgames_(std::move(catalogue.endgames)) {
    clock_timer_.setInterval(CLOCK_TICK_MS);
    connect(&clock_timer_, &QTimer::timeout, this, &PlayController::on_tick);
    connect(&engine_workers_, &WorkerHolder::finished, this, &PlayController::on_engine_finished);
    // Every way a game can end emits game_ended, so this one connection releases the spare for all
    // of them.
    connect(this, &PlayController::game_ended, &spare_engines_, &WorkerHolder::drop);
    prepare_game();
}

PlayController::~PlayController() {
    shutdown();
}

// Rounds to the nearest multiple of the step, with ties going to the even multiple, then clamps to
// the allowed range. If the step were 100, 1250 would stay at 1200, since 1200 is divisible by
// 200, while 1350 would go up to 1400.
int PlayController::snap_rating(int value) {
    const int step = PLAY_RATING_STEP;
    // The double remainder keeps the result non-negative for negative input: with a step of 100,
    // -30 gives a remainder of 70 and so -100 below it.
    const int below = value - ((value % step) + step) % step;
    const int rest = value - below;
    int snapped = below;
    if (rest * 2 > step) {
        snapped = below + step;
    } else if (rest * 2 == step) {
        snapped = (below % (2 * step) == 0) ? below : below + step;
    }
    return std::clamp(snapped, PLAY_RATING_MIN, PLAY_RATING_MAX);
}

// Unlike the other setup choices, a new level leaves the current game in place. start_engine
// compares the spare's rating with it, so the change takes effect at the engine's next turn. The
// return value is the snapped rating, which may differ from the one passed in.
int PlayController::set_level_rating(int value) {
    level_rating_ = snap_rating(value);
    emit state_changed();
    return level_rating_;
}

void PlayController::set_time_id(const QString& id) {
    // Choosing the same time again must not reach prepare_game, which would discard the game in
    // progress.
    if (id == time_id_) {
        return;
    }
    time_id_ = id;
    prepare_game();
}

void PlayController::set_human_color(chess::Color color) {
    if (color == session_.human_color()) {
        return;
    }
    // The session holds the only copy of the colour, and prepare_game reads it back from there, so
    // it has to be set first.
    session_.set_human_color(color);
    prepare_game();
}

void PlayController::set_start_mode(const QString& mode) {
    if (mode == QLatin1String("opening") && !selected_opening()) {
        return; // the page offers the picker first; without a line the mode cannot be entered
    }
    start_mode_ = mode;
    // Entering endgame mode without a valid choice takes the first entry. With an empty catalogue
    // nothing is selected, and prepare_game leaves the start position unset.
    if (mode == QLatin1String("endgame") && !selected_endgame() && !endgames_.isEmpty()) {
        endgame_index_ = 0;
    }
    prepare_game();
}

void PlayController::choose_opening(int index) {
    if (index < 0 || index >= openings_.size()) {
        return;
    }
    opening_index_ = index;
    start_mode_ = "opening";
    prepare_game();
}

// The index is stored as given, because selected_endgame() turns one out of range into no
// selection. The game is rebuilt only in endgame mode, as the other modes do not use the endgame.
void PlayController::set_endgame_index(int index) {
    endgame_index_ = index;
    if (start_mode_ == QLatin1String("endgame")) {
        prepare_game();
    }
}

const PlayTimeControl& PlayController::time_control() const {
    return play_time_control(time_id_);
}

std::optional<play::Opening> PlayController::selected_opening() const {
    if (opening_index_ < 0 || opening_index_ >= openings_.size()) {
        return std::nullopt;
    }
    return openings_[opening_index_];
}

std::optional<play::Endgame> PlayController::selected_endgame() const {
    if (endgame_index_ < 0 || endgame_index_ >= endgames_.size()) {
        return std::nullopt;
    }
    return endgames_[endgame_index_];
}

// The first match wins if names repeat. The -1 for no match is an index that choose_opening
// ignores.
int PlayController::opening_index_by_name(const QString& name) const {
    for (int i = 0; i < openings_.size(); ++i) {
        if (openings_[i].name == name) {
            return i;
        }
    }
    return -1;
}

bool PlayController::thinking() const {
    return engine_workers_.running();
}

bool PlayController::engine_to_move() const {
    return !session_.game_over() && session_.board().turn() != session_.human_color();
}

void PlayController::drop_engine_worker() {
    // Its later signals are no longer heard; one still searching after the wait runs on
    // unowned and its own `finished` releases it.
    engine_workers_.close(std::chrono::milliseconds(ENGINE_STOP_WAIT_MS));
}

void PlayController::prepare_game() {
    // Workers and timer are stopped before the session is replaced, so that no reply or tick meant
    // for the old game reaches the new one.
    drop_engine_worker();
    spare_engines_.drop();
    clock_timer_.stop();
    engine_error_.reset();
    started_ = false;

    play::PlaySession::NewGame options;
    options.human_color = session_.human_color();
    if (start_mode_ == QLatin1String("endgame")) {
        if (const auto endgame = selected_endgame()) {
            options.start_fen = endgame->fen.toStdString();
        }
    } else if (start_mode_ == QLatin1String("opening")) {
        if (const auto opening = selected_opening()) {
            options.opening_moves = opening->moves;
        }
    }
    options.time_control = time_control();
    options.now = play::monotonic_seconds();
    session_.new_game(options);
    ++game_serial_;

    emit game_prepared();
    // False marks a change that is not a newly played move, as here and in undo(); the two places
    // that push a move send true.
    emit moves_changed(false);
    emit clock_changed();
    emit state_changed();
}

void PlayController::start_game() {
    if (started_) {
        return;
    }
    started_ = true;
    // Taken at the start and kept for the PGN, so a game that runs past midnight keeps the day it
    // began.
    game_date_ = QDate::currentDate();
    emit game_started();
    emit state_changed();
    sync_clock_timer();
    emit clock_changed();
    // The turn depends on the start position as well as the chosen colour: in an endgame with
    // Black to move, the engine goes first against a player who has White.
    if (engine_to_move()) {
        start_engine();
    } else {
        prepare_spare_engine();
    }
}

// Asks whether a worker is held, where thinking() asks whether one is running.
bool PlayController::accepts_player_move() const {
    return started_ && !session_.paused() && !session_.game_over() && !engine_workers_.current() &&
           session_.board().turn() == session_.human_color();
}

// Returns false and leaves the session untouched when it is not the player's turn or the move is
// illegal.
bool PlayController::play_player_move(chess::Move move) {
    if (!accepts_player_move() || !session_.board().is_legal(move)) {
        return false;
    }
    session_.push(move);
    sync_clock_timer();
    emit moves_changed(true);
    after_push();
    return true;
}

void PlayController::after_push() {
    if (session_.finish_if_over()) {
        // Stopped before the signals go out, so no further tick can flag a game that is already
        // decided.
        clock_timer_.stop();
        emit clock_changed();
        emit game_ended();
        emit state_changed();
        return;
    }
    if (engine_to_move()) {
        start_engine();
    } else {
        emit clock_changed();
        emit state_changed();
    }
}

void PlayController::start_engine() {
    engine_error_.reset();
    auto* spare = qobject_cast<engine::EngineMoveWorker*>(spare_engines_.current());
    engine::EngineMoveWorker* worker = nullptr;
    // A spare is taken over only while it is still running, has not yet been given a position, and
    // was built for the current level and language. Anything else is dropped and a new worker
    // made, which covers a level changed during the game.
    if (spare && spare->isRunning() && spare->awaiting_position() &&
        spare->rating() == level_rating_ && spare->language() == language_) {
        worker = static_cast<engine::EngineMoveWorker*>(spare_engines_.take());
    } else {
        spare_engines_.drop();
        worker = new engine::EngineMoveWorker(level_rating_, language_);
    }
    // Connected before the position is handed over, so the answer cannot be missed. The worker is
    // captured so that the handlers can tell it from a later one.
    connect(worker, &engine::EngineMoveWorker::move_ready, this,
            [this, worker](const QString& uci) { on_engine_move(worker, uci); });
    connect(worker, &engine::EngineMoveWorker::failed, this,
            [this, worker](const Failure& failure) {
                on_engine_failed(worker, failure.message(language_));
            });
    // Started before the refresh, so that the panel already counts it as thinking.
    engine_workers_.start(worker);
    // Comes last for a taken spare and a new worker alike, once the handlers are connected and
    // engine_workers_ holds the worker that on_engine_move compares against.
    worker->set_position(QString::fromStdString(session_.board().fen()), engine_clock());
    emit state_changed();
}

std::optional<engine::GoClock> PlayController::engine_clock() const {
    const auto& remaining = session_.clock_remaining();
    if (!remaining) {
        return std::nullopt;
    }
    // Charge what the running clock owes since its last tick, so the engine never plans with
    // time it no longer has.
    std::array<double, 2> left = *remaining;
    // Only the side to move is charged. With 60 seconds left, the last tick at 100.0 and the time
    // now 100.25, it has 59.75 left, sent as 59750 ms; the other side's time goes out unchanged.
    if (clock_timer_.isActive() && session_.clock_last()) {
        const double owed = std::max(0.0, play::monotonic_seconds() - *session_.clock_last());
        double& mover = left[session_.board().turn()];
        mover = std::max(0.0, mover - owed);
    }
    // Rounds down, so the engine is never told of more time than there is.
    const auto ms = [](double seconds) { return qint64(std::floor(seconds * 1000.0)); };
    const qint64 increment = qint64(session_.time_control().increment) * 1000;
    return engine::GoClock{ms(left[chess::WHITE]), ms(left[chess::BLACK]), increment, increment};
}

// Readies a worker while the player thinks, so that start_engine can find one waiting. It does
// nothing when it is the engine's turn or a spare is already held, so repeated calls do not pile
// up workers.
void PlayController::prepare_spare_engine() {
    if (!started_ || session_.game_over() || engine_to_move() || spare_engines_.current()) {
        return;
    }
    spare_engines_.start(new engine::EngineMoveWorker(level_rating_, language_));
}

void PlayController::on_engine_move(engine::EngineMoveWorker* worker, const QString& uci) {
    // A reply counts only from the worker now in charge and only while the game is open; one that
    // arrives after a resignation or a flag is ignored.
    if (worker != engine_workers_.current() || session_.game_over()) {
        return;
    }
    const auto move = chess::parse_uci(session_.board(), uci.toStdString());
    if (!move) {
        return;
    }
    session_.push(*move);
    sync_clock_timer();
    emit moves_changed(true);
    if (session_.finish_if_over()) {
        clock_timer_.stop();
        emit clock_changed();
        emit game_ended();
    } else {
        prepare_spare_engine();
    }
    emit state_changed();
}

void PlayController::on_engine_failed(engine::EngineMoveWorker* worker, const QString& message) {
    if (worker != engine_workers_.current()) {
        return;
    }
    // Stays set until start_engine, undo or prepare_game clears it. Until then sync_clock_timer
    // keeps the clock stopped.
    engine_error_ = message;
    clock_timer_.stop();
    emit clock_changed();
    emit state_changed();
    emit engine_failed(message);
}

void PlayController::on_engine_finished() {
    // thinking() depends on the worker running, so the page must refresh once it stops, even
    // though the move was reported earlier.
    emit state_changed();
}

// The one place that starts the timer, called after each change that may affect whether the clock
// should run.
void PlayController::sync_clock_timer() {
    // A failed engine cannot move, so its clock must not run it out of time meanwhile.
    if (!visible_ || !started_ || !session_.clock_should_run() || engine_error_) {
        clock_timer_.stop();
        return;
    }
    // An active timer is left alone, since QTimer::start() would restart its interval and put off
    // the next tick.
    if (!clock_timer_.isActive()) {
        session_.start_clock(play::monotonic_seconds());
        clock_timer_.start();
    }
}

void PlayController::on_tick() {
    // Passes the real time rather than assuming that one interval went by, because timer events
    // can arrive late.
    if (const auto flagged = session_.tick(play::monotonic_seconds())) {
        session_.timeout(*flagged);
        clock_timer_.stop();
        emit game_ended();
        emit state_changed();
    }
    emit clock_changed();
}

PlayController::PauseAction PlayController::pause_action() const {
    // With a clock that has not started and no moves made, the button starts the clock instead of
    // pausing.
    if (session_.clock_enabled() && session_.moves().empty() && !session_.clock_started()) {
        return PauseAction::start_clock;
    }
    return session_.paused() ? PauseAction::resume : PauseAction::pause;
}

void PlayController::press_pause() {
    if (!pause_enabled()) {
        return;
    }
    if (pause_action() == PauseAction::start_clock) {
        // This only changes the session. The timer starts through sync_clock_timer, which still
        // holds it back while the page is hidden.
        session_.start_clock_early();
        sync_clock_timer();
        emit clock_changed();
        emit state_changed();
        return;
    }
    const bool paused = session_.toggle_pause();
    if (paused) {
        clock_timer_.stop();
    } else {
        sync_clock_timer();
    }
    emit paused_changed(paused);
    emit clock_changed();
    emit state_changed();
}

bool PlayController::undo() {
    // session_.undo() stands last because it changes the game: short-circuiting keeps it from
    // running unless the other checks have passed.
    if (!started_ || engine_workers_.current() || session_.game_over() || session_.paused() ||
        !session_.undo()) {
        return false;
    }
    // Cleared before sync_clock_timer, which would otherwise refuse to restart the clock.
    engine_error_.reset();
    emit moves_changed(false);
    sync_clock_timer();
    emit clock_changed();
    emit state_changed();
    // If the position after the undo has the engine to move, it must be asked again, or the game
    // would wait for a move that nobody is working on.
    if (engine_to_move()) {
        start_engine();
    } else {
        prepare_spare_engine();
    }
    return true;
}

void PlayController::resign() {
    if (!started_ || session_.game_over()) {
        return;
    }
    // This may happen while the engine is searching. The worker is not stopped here;
    // on_engine_move discards its reply because the game is over.
    session_.resign();
    clock_timer_.stop();
    emit clock_changed();
    emit game_ended();
    emit state_changed();
}

// A finished game, or one with nothing to take back, is left without asking.
bool PlayController::leave_needs_confirmation() const {
    return started_ && !session_.game_over() && session_.can_undo();
}

void PlayController::leave_game() {
    // Leaving sets up a fresh game with the same choices but does not start it.
    prepare_game();
}

void PlayController::new_game() {
    prepare_game();
    start_game();
}

void PlayController::send_to_analysis() {
    if (!session_.moves().empty()) {
        emit analysis_requested(game_pgn());
    }
}

void PlayController::set_visible(bool visible) {
    // Stored first because sync_clock_timer reads it. While it is false, an engine move that
    // arrives cannot restart the timer.
    visible_ = visible;
    if (visible) {
        sync_clock_timer();
    } else {
        clock_timer_.stop();
    }
}

void PlayController::shutdown() {
    drop_engine_worker();
    // Waits for the spare as well, where other paths just drop it, since the destructor relies on
    // this method to end the workers.
    spare_engines_.close(std::chrono::milliseconds(ENGINE_STOP_WAIT_MS));
    clock_timer_.stop();
}

bool PlayController::undo_enabled() const {
    return started_ && session_.can_undo() && !thinking() && !session_.game_over() &&
           !session_.paused();
}

bool PlayController::resign_enabled() const {
    return started_ && !session_.moves().empty() && !session_.game_over();
}

bool PlayController::pause_enabled() const {
    // Before the first move there is something to press only if the game has a clock, which can
    // then be started early. The paused case keeps resuming possible.
    return started_ && !session_.game_over() && !thinking() &&
           (!session_.moves().empty() || session_.clock_enabled() || session_.paused());
}

bool PlayController::new_game_visible() const {
    return session_.game_over();
}

bool PlayController::send_enabled() const {
    return started_ && !session_.moves().empty();
}

bool PlayController::status_is_result() const {
    return session_.result_kind().has_value();
}

// The order of the checks sets the precedence: a result hides an engine error, and an error hides
// the paused, thinking and turn texts.
QString PlayController::status_text() const {
    if (session_.result_kind()) {
        return t("play_result_" + play::to_text(*session_.result_kind()), language_);
    }
    if (engine_error_) {
        return t("play_engine_error", language_, {{"error", *engine_error_}});
    }
    if (!started_) {
        return {};
    }
    if (session_.paused()) {
        return t("play_status_paused", language_);
    }
    if (thinking()) {
        return t("play_status_engine_thinking", language_);
    }
    return t("play_status_your_turn", language_);
}

QString PlayController::summary_text() const {
    QStringList parts;
    parts << t(session_.human_color() == chess::WHITE ? "play_side_white" : "play_side_black",
               language_);
    parts << t(QString("play_time_") + time_control().id, language_);
    parts << t("play_level_" + play_rating_tier(level_rating_), language_);
    if (start_mode_ == QLatin1String("endgame")) {
        if (const auto endgame = selected_endgame()) {
            parts << t("play_endgame_" + endgame->id, language_);
        }
    } else if (start_mode_ == QLatin1String("opening")) {
        if (const auto opening = selected_opening()) {
            parts << play::opening_display_name(*opening, language_);
        }
    }
    return parts.join(QStringLiteral(" · "));
}

bool PlayController::clocks_visible() const {
    return started_ && session_.clock_enabled();
}

QString PlayController::clock_text(chess::Color side) const {
    const QString word =
        t(side == chess::WHITE ? "play_clock_white" : "play_clock_black", language_);
    const double remaining = session_.clock_remaining() ? (*session_.clock_remaining())[side] : 0.0;
    return word + ' ' + play::PlaySession::format_clock(remaining);
}

std::optional<chess::Color> PlayController::active_clock() const {
    if (session_.game_over() || session_.paused() || session_.moves().empty()) {
        return std::nullopt;
    }
    return session_.board().turn();
}

QString PlayController::engine_player_name() const {
    return QStringLiteral("Tarnwick %1").arg(level_rating_);
}

QString PlayController::game_pgn() const {
    chess::Game game = chess::game_from_position(session_.board());
    const bool human_white = session_.human_color() == chess::WHITE;
    // A blank name becomes a question mark, the PGN standard's mark for an unknown player.
    const QString human = player_name_.trimmed().isEmpty() ? QStringLiteral("?") : player_name_;
    game.set_header("White", (human_white ? human : engine_player_name()).toStdString());
    game.set_header("Black", (human_white ? engine_player_name() : human).toStdString());
    game.set_header("Date", game_date_.toString("yyyy.MM.dd").toStdString());

    // The session knows endings the position cannot show: a resignation or a flag.
    const chess::GameResult human_wins =
        human_white ? chess::GameResult::white_wins : chess::GameResult::black_wins;
    const chess::GameResult engine_wins =
        human_white ? chess::GameResult::black_wins : chess::GameResult::white_wins;
    // Remains as it is for a game sent to analysis while still in progress.
    std::string termination = "unterminated";
    if (const auto kind = session_.result_kind()) {
        switch (*kind) {
        // These endings can be read from the game itself, so the result from game_from_position
        // stands.
        case play::ResultKind::win:
        case play::ResultKind::lose:
        case play::ResultKind::draw:
            termination = "normal";
            break;
        // Only the player can resign, so the win goes to the engine's colour.
        case play::ResultKind::resign:
            game.result = engine_wins;
            termination = "normal";
            break;
        case play::ResultKind::timeout_win:
            game.result = human_wins;
            termination = "time forfeit";
            break;
        case play::ResultKind::timeout_lose:
            game.result = engine_wins;
            termination = "time forfeit";
            break;
        }
    }
    // Written after the switch, so that the header agrees with a result changed there.
    game.set_header("Result", std::string(chess::to_text(game.result)));
    game.set_header("Termination", termination);
    const PlayTimeControl& control = session_.time_control();
    // A base of 300 with an increment of 5 gives 300+5; a game without a base time gets a dash.
    game.set_header(
        "TimeControl",
        control.base
            ? QStringLiteral("%1+%2").arg(*control.base).arg(control.increment).toStdString()
            : std::string("-"));
    if (start_mode_ == QLatin1String("opening")) {
        if (const auto opening = selected_opening()) {
            game.set_header("Opening", opening->name.toStdString());
        }
    }
    return QString::fromStdString(chess::write_pgn(game));
}

// The limit includes the ellipsis. Sicilian Defence with a limit of 10 is cut to 9 characters,
// loses the trailing space, and ends up as Sicilian plus the ellipsis, 9 characters in all.
QString PlayController::shorten(const QString& text, int limit) {
    if (text.size() <= limit) {
        return text;
    }
    QString cut = text.left(limit - 1);
    while (!cut.isEmpty() && cut.back().isSpace()) {
        cut.chop(1);
    }
    return cut + QChar(0x2026);
}

} // namespace tarnwick::gui
