/*
 * Holds one game tree and the node shown on the board, and coordinates loading, stepping, editing,
 * engine review, live evaluation and saving. Text, pasted games and picked file entries become a
 * GameInput, which load checks and take_game installs. Slow work runs in workers owned by separate
 * holders, and their signals return to the handlers here. While a review runs, new games and tree
 * edits are refused but stepping still works. Each live request carries live_token_, so raising
 * that number makes earlier results stale.
 */
#include "gui/analysis/analysis_controller.h"

#include "app/coach_prompt.h"
#include "app/i18n.h"
#include "app/pgn_problem.h"
#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "chess/san.h"
#include "core/analysis/pgn_index_worker.h"
#include "core/engine/analysis_worker.h"
#include "core/engine/live_analysis_worker.h"
#include "core/files/file_save_worker.h"
#include "core/review/annotated_pgn.h"
#include "core/review/player_match.h"
#include "gui/preferences.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>

namespace tarnwick::gui {

namespace {

// An empty text stands for the usual starting position, so listeners get a FEN only when the game
// begins elsewhere.
QString start_fen_of(const chess::Game& game) {
    const std::string fen = game.start().fen();
    return fen == chess::STARTING_FEN ? QString() : QString::fromStdString(fen);
}

GameInput refused(const QString& message) {
    GameInput input;
    input.error = message;
    return input;
}

} // namespace

// With `any_position` a FEN that parses is accepted even if the position is impossible in play.
// The resulting text is the PGN of a game without moves, not the FEN itself.
GameInput GameInput::from_fen(const QString& fen, const QString& language, bool any_position) {
    const auto position = chess::Position::from_fen(fen.trimmed().toStdString());
    if (!position.ok() || (!any_position && !position->is_valid())) {
        return refused(t("paste_no_game", language));
    }
    GameInput input;
    input.game = chess::Game(*position);
    input.text = QString::fromStdString(chess::write_pgn(input.game)).trimmed();
    return input;
}

// When `more` is given and a second game follows, the returned input is empty and carries no
// error. The caller must therefore look at `more` before using the result. Without `more`, the
// first game is taken and the rest ignored.
GameInput GameInput::from_text(const QString& text, const QString& language, LoadSource source,
                               bool* more) {
    if (more) {
        *more = false;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return refused(
            t(source == LoadSource::paste ? "paste_no_game" : "empty_pgn_error", language));
    }
    // FEN is tried before PGN. A FEN of an impossible position is not accepted here and falls
    // through to the PGN reader.
    const auto position = chess::Position::from_fen(trimmed.toStdString());
    if (position.ok() && position->is_valid()) {
        return from_fen(trimmed, language);
    }
    chess::PgnReader reader{trimmed.toStdString()};
    const std::optional<chess::Game> game = reader.next();
    if (more && game) {
        // Stray text after the game is not a second game.
        const std::optional<chess::Game> second = reader.next();
        *more = second && (second->has_moves() || !second->headers.empty());
        if (*more) {
            return {};
        }
    }
    if (const auto problem = pgn_game_problem(game, language)) {
        // A paste of anything else says what the clipboard lacked rather than how PGN failed.
        if (source == LoadSource::paste && (!game || !game->has_moves())) {
            return refused(t("paste_no_game", language));
        }
        return refused(t("parse_failed", language, {{QStringLiteral("error"), *problem}}));
    }
    GameInput input;
    input.game = *game;
    input.text = trimmed;
    return input;
}

GameInput GameInput::from_entry(const analysis::PgnIndexEntry& entry, const QString& language) {
    if (!entry.problem.isEmpty()) {
        return refused(t("parse_failed", language, {{QStringLiteral("error"), entry.problem}}));
    }
    GameInput input;
    input.game = entry.game();
    input.text = entry.pgn();
    // The index judged the game in its own language; this checks it again as read.
    if (const auto problem = pgn_game_problem(input.game, language)) {
        return refused(t("parse_failed", language, {{QStringLiteral("error"), *problem}}));
    }
    return input;
}

AnalysisController::AnalysisController(Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {
    // Connected once, because the holder serves successive runs; the signals of a single worker
    // are connected when that worker is made.
    connect(&reviews_, &WorkerHolder::finished, this, &AnalysisController::on_review_finished);
}

AnalysisController::~AnalysisController() {
    shut_down();
}

// The key covers the start position, the headers in their stored order and the main line, but not
// side lines, so adding a variation keeps it. The separators keep neighbouring fields apart: a
// result header and two moves are hashed as "\n[Result]1-0\ne2e4 e7e5 ".
QString AnalysisController::game_key(const chess::Game& game) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(game.start().fen()));
    for (const auto& [name, value] : game.headers) {
        hash.addData(QByteArrayView("\n["));
        hash.addData(QByteArray::fromStdString(name));
        hash.addData(QByteArrayView("]"));
        hash.addData(QByteArray::fromStdString(value));
    }
    hash.addData(QByteArrayView("\n"));
    for (const chess::Move move : game.main_line()) {
        hash.addData(QByteArray::fromStdString(move.to_uci()));
        hash.addData(QByteArrayView(" "));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The shown line is the path to the current node followed by its first continuations. The root is
// not in it, so the element at i leads to ply i + 1; go_to and play_move rely on that offset.
std::vector<chess::NodeId> AnalysisController::line_nodes() const {
    std::vector<chess::NodeId> nodes = game_.path(node_);
    for (chess::NodeId next = game_.next(node_); next != chess::NO_NODE; next = game_.next(next)) {
        nodes.push_back(next);
    }
    return nodes;
}

std::vector<chess::Move> AnalysisController::shown_line() const {
    std::vector<chess::Move> moves;
    for (const chess::NodeId id : line_nodes()) {
        moves.push_back(game_.node(id).move);
    }
    return moves;
}

QString AnalysisController::shown_fen() const {
    return QString::fromStdString(game_.position(node_).fen());
}

// Gives the ply at which the side line leaves the main line: if its first move is ply 4, the
// result is 3. Absent means the shown node is on the main line.
std::optional<int> AnalysisController::side_line_from() const {
    const chess::NodeId start = game_.side_line_start(node_);
    if (start == chess::NO_NODE) {
        return std::nullopt;
    }
    return game_.ply(start) - 1;
}

// The position tab is requested even when the load is then refused, so the player sees the
// message. A refusal leaves the current game and its review untouched.
bool AnalysisController::load(const GameInput& input, LoadSource source, int ply) {
    if (shut_down_) {
        return false;
    }
    emit position_tab_requested();
    if (source == LoadSource::play || source == LoadSource::library) {
        emit module_requested();
    }
    if (input.error) {
        emit status_changed(*input.error);
        return false;
    }
    // The run belongs to the game on the board; the player stops it first.
    if (review_running()) {
        emit status_changed(t("load_busy_review", preferences_.language()));
        return false;
    }
    take_game(input);
    // take_game has already shown the start, so only a later ply needs a step; go_to clamps one
    // beyond the end.
    if (ply > 0) {
        go_to(ply);
    }
    emit status_changed(QString());
    return true;
}

bool AnalysisController::open_reviewed(const GameInput& input,
                                       const QList<review::AnnotatedResult>& records,
                                       std::optional<double> accuracy, int ply) {
    if (!load(input, LoadSource::library, ply)) {
        return false;
    }
    // The stored review is put in after load, because take_game clears whatever review was there.
    if (!records.isEmpty()) {
        review_.annotated = records;
        review_.accuracy = accuracy;
        review_.partial = false;
        emit review_changed(review_);
    }
    return true;
}

void AnalysisController::take_game(const GameInput& input) {
    // The old review goes first, so the new game is not announced while it still stands. The node
    // is reset before show_line, since the previous id belonged to the replaced tree.
    clear_review();
    has_game_ = true;
    game_ = input.game;
    game_text_ = input.text;
    player_side_ = review::player_side(game_, preferences_.username());
    node_ = chess::Game::ROOT;
    emit game_changed(game_text_);
    show_line();
}

void AnalysisController::clear() {
    // Unlike load, this does not refuse during a review: it drops the run and announces the end
    // itself.
    if (review_running()) {
        reviews_.drop();
        emit review_running_changed(false);
    }
    has_game_ = false;
    game_ = chess::Game{};
    node_ = chess::Game::ROOT;
    game_text_.clear();
    player_side_.reset();
    clear_review();
    emit game_changed(QString());
    emit status_changed(QString());
    show_line();
}

// True means only that reading has started. How it ended is told later by file_finished.
bool AnalysisController::open_file(const QString& path, LoadSource source) {
    if (shut_down_) {
        return false;
    }
    emit position_tab_requested();
    if (review_running()) {
        emit status_changed(t("load_busy_review", preferences_.language()));
        return false;
    }
    start_listing(new analysis::PgnIndexWorker(path, preferences_.language()), source);
    return true;
}

bool AnalysisController::paste_text(const QString& text) {
    if (shut_down_) {
        return false;
    }
    bool more = false;
    GameInput input = GameInput::from_text(text, preferences_.language(), LoadSource::paste, &more);
    // One game is loaded directly. Several go through the same listing and choice as a file, and
    // the empty input from from_text is left unused.
    if (!more) {
        return load(input, LoadSource::paste);
    }
    emit position_tab_requested();
    if (review_running()) {
        emit status_changed(t("load_busy_review", preferences_.language()));
        return false;
    }
    start_listing(analysis::PgnIndexWorker::for_text(text, preferences_.language()),
                  LoadSource::paste);
    return true;
}

// The worker must be a PgnIndexWorker, as the cast below assumes. Its signals are connected before
// it starts, so early batches are not missed.
void AnalysisController::start_listing(Worker* worker, LoadSource source) {
    // A new file replaces the one being read or chosen from.
    if (listing_) {
        // The previous listing is ended, with its own file_finished, before the new state is set;
        // otherwise that call would clear the new listing.
        files_.drop();
        end_listing(false);
    }
    listing_ = true;
    file_source_ = source;
    entries_.clear();
    auto* index = static_cast<analysis::PgnIndexWorker*>(worker);
    connect(index, &analysis::PgnIndexWorker::games_found, this,
            &AnalysisController::on_games_found);
    connect(index, &analysis::PgnIndexWorker::progress, this,
            &AnalysisController::listing_progress);
    connect(index, &analysis::PgnIndexWorker::done, this, &AnalysisController::on_listing_done);
    connect(index, &Worker::failed, this, [this](const Failure& failure) {
        emit status_changed(failure.message(preferences_.language()));
        end_listing(false);
    });
    files_.start(worker);
    emit status_changed(t("status_reading_file", preferences_.language()));
}

void AnalysisController::on_games_found(const QList<analysis::PgnIndexEntry>& games) {
    entries_.append(games);
    // The picker opens at the second game, so a one-game file never shows it.
    if (!choosing_ && entries_.size() > 1) {
        choosing_ = true;
        emit status_changed(QString());
        emit game_choice_started();
        emit games_listed(entries_);
    } else if (choosing_) {
        emit games_listed(games);
    }
}

void AnalysisController::on_listing_done(int games) {
    // With the picker open, the listing stays alive after reading ends, until choose_game or
    // cancel_game_choice closes it.
    if (choosing_) {
        emit listing_finished(games);
        return;
    }
    const QString language = preferences_.language();
    if (entries_.isEmpty()) {
        emit status_changed(t(file_source_ == LoadSource::paste ? "paste_no_game" : "parse_failed",
                              language, {{QStringLiteral("error"), t("pgn_invalid", language)}}));
        end_listing(false);
        return;
    }
    // The single game is loaded while entries_ still holds it; end_listing clears the list and
    // reports whether the load succeeded.
    const bool taken = load(GameInput::from_entry(entries_.first(), language), file_source_);
    end_listing(taken);
}

bool AnalysisController::choose_game(int number) {
    if (!choosing_) {
        return false;
    }
    // The number is matched with the one each entry carries, not used as a position in the list.
    const auto entry = std::find_if(entries_.cbegin(), entries_.cend(),
                                    [number](const auto& e) { return e.number == number; });
    if (entry == entries_.cend()) {
        return false;
    }
    // Built as a value of its own before end_listing clears entries_, which `entry` points into.
    const GameInput input = GameInput::from_entry(*entry, preferences_.language());
    // The rest of the file is not needed any more.
    files_.drop();
    const bool taken = load(input, file_source_);
    // A refused game ends the choice too, so the picker does not stay open over a dropped reader.
    end_listing(taken);
    return taken;
}

void AnalysisController::cancel_game_choice() {
    if (!listing_) {
        return;
    }
    files_.drop();
    emit status_changed(QString());
    end_listing(false);
}

void AnalysisController::end_listing(bool taken) {
    // This guard gives one file_finished per listing. The state is reset before the signals, so a
    // slot that opens another file meets a clean controller.
    if (!listing_) {
        return;
    }
    listing_ = false;
    entries_.clear();
    if (choosing_) {
        choosing_ = false;
        emit game_choice_ended();
    }
    emit file_finished(taken);
}

void AnalysisController::clear_review() {
    // Nothing is emitted when there is no review to clear, which lets callers use this freely.
    if (review_.annotated.isEmpty() && !review_.accuracy && !review_.partial) {
        return;
    }
    review_ = ReviewView{};
    emit review_changed(review_);
}

// Sends the whole line again, for when its moves may have changed. A step along the same line
// needs only index_changed.
void AnalysisController::show_line() {
    emit line_shown(start_fen_of(game_), shown_line(), index());
    request_live_eval();
}

void AnalysisController::tree_changed() {
    // The stored text must follow the tree, because start_review compares it with the editor to
    // decide whether a different game was typed.
    game_text_ = QString::fromStdString(chess::write_pgn(game_)).trimmed();
    has_game_ = true;
    emit game_changed(game_text_);
}

void AnalysisController::start_review(const QString& text) {
    if (review_running() || shut_down_) {
        return;
    }
    const QString language = preferences_.language();
    // What the editor holds is the loaded game unless the player typed another one.
    if (!has_game_ || text.trimmed() != game_text_) {
        if (!load(GameInput::from_text(text, language), LoadSource::typed)) {
            return;
        }
    }
    // A game made from a FEN has a position but nothing to review.
    if (!game_.has_moves()) {
        emit status_changed(
            t("parse_failed", language, {{QStringLiteral("error"), t("pgn_no_moves", language)}}));
        return;
    }
    // The review is of the main line: a side line on the board goes back to it.
    if (on_side_line()) {
        show_main_line();
    }
    clear_review();
    stop_asked_ = false;
    follow_review_ = true;
    seconds_left_.reset();
    // The shown evaluation belongs to the position before; later results are dropped.
    ++live_token_;
    emit live_cleared();

    auto* worker =
        new engine::AnalysisWorker(game_.without_side_lines(), language,
                                   depth_override_.value_or(preferences_.analysis_depth()));
    if (engine_path_) {
        worker->set_engine_path(*engine_path_);
    }
    if (book_path_) {
        worker->set_book_path(*book_path_);
    }
    connect(worker, &engine::AnalysisWorker::progress, this, &AnalysisController::review_progress);
    // The estimate is only stored here and appears with the next finished move; a negative one
    // counts as zero.
    connect(worker, &engine::AnalysisWorker::time_left, this,
            [this](int seconds) { seconds_left_ = std::max(0, seconds); });
    connect(worker, &engine::AnalysisWorker::move_done, this,
            [this](int index, int total, const QString&, const QString&) {
                on_move_done(index, total);
            });
    connect(worker, &engine::AnalysisWorker::done, this, &AnalysisController::on_review_done);
    // Only the message is set here. The end of the run is announced by on_review_finished.
    connect(worker, &Worker::failed, this, [this](const Failure& failure) {
        const QString language = preferences_.language();
        emit status_changed(
            t("analysis_failed", language, {{QStringLiteral("error"), failure.message(language)}}));
    });
    reviews_.start(worker);
    emit review_progress(0);
    emit status_changed(t("status_parsing", language));
    emit review_running_changed(true);
    emit position_tab_requested();
}

void AnalysisController::stop_review() {
    if (!review_running()) {
        return;
    }
    // Set before the worker is asked to stop, so that on_move_done no longer replaces the stopped
    // message with progress. The worker is not dropped, because on_review_done can still show the
    // moves it covered.
    stop_asked_ = true;
    reviews_.current()->stop();
    emit status_changed(t("analysis_stopped", preferences_.language()));
}

void AnalysisController::on_move_done(int index, int total) {
    if (total <= 0) {
        return;
    }
    // The fraction is cut, not rounded: 10 of 40 gives 25, and 2 of 3 gives 66.
    const int percent = static_cast<int>(static_cast<double>(index) / total * 100.0);
    emit review_progress(percent);
    if (!stop_asked_) {
        show_review_status(percent);
    }
    const std::vector<chess::NodeId> main = game_.main_line_nodes();
    // Index 0 is the start position and index n the position after move n, which is why the upper
    // bound is inclusive and the node is found at n - 1.
    if (follow_review_ && index != this->index() && index >= 0 && index <= int(main.size())) {
        const bool single = std::abs(index - this->index()) == 1;
        // The node is set directly instead of through go_to, which would take the step for the
        // player's own and stop following the review.
        node_ = index == 0 ? chess::Game::ROOT : main[std::size_t(index - 1)];
        emit index_changed(index, single);
    }
}

void AnalysisController::show_review_status(int percent) {
    const QString language = preferences_.language();
    const QString status = t("status_analyzing", language, {{QStringLiteral("percent"), percent}});
    // The plain status is used until a first estimate arrives, and again at 100 percent.
    if (!seconds_left_ || percent >= 100) {
        emit status_changed(status);
        return;
    }
    emit status_changed(
        t("status_time_left", language,
          {{QStringLiteral("status"), status}, {QStringLiteral("seconds"), *seconds_left_}}));
}

void AnalysisController::on_review_done(const QList<engine::AnalysisResult>& records,
                                        double accuracy) {
    const QString language = preferences_.language();
    // No record at all means there is nothing to show, so the cleared review stays empty and no
    // game is recorded.
    if (records.isEmpty()) {
        emit review_progress(0);
        emit status_changed(t("analysis_stopped", language));
        return;
    }
    const auto classified = review::classify(records, game_);
    review_.annotated = classified.first;
    // A run stopped early is shown for what it covers but neither rated nor recorded: the
    // book moves it may hold alone would make any game look perfect.
    const int plies = int(game_.main_line().size());
    // A stop that comes after the last move does not make the review partial. Of 60 plies, 25
    // records after a stop are partial, while 60 records are rated and recorded as usual.
    review_.partial = stop_asked_ && records.size() < qsizetype(plies);
    review_.accuracy = review_.partial ? std::nullopt : std::optional<double>(accuracy);
    emit review_changed(review_);
    if (review_.partial) {
        emit status_changed(
            t("analysis_stopped_partial", language,
              {{QStringLiteral("done"), int(records.size())}, {QStringLiteral("total"), plies}}));
        return;
    }
    emit review_progress(100);
    emit status_changed(t("analysis_done", language));
    emit position_tab_requested();
    const QString reviewed = coach_pgn(game_);
    preferences_.record_game(accuracy, reviewed, game_key(game_));
    emit game_reviewed(ReviewedGame{game_, reviewed, review::compact_analysis(review_.annotated),
                                    player_side_, review_.annotated, accuracy,
                                    depth_override_.value_or(preferences_.analysis_depth())});
}

void AnalysisController::on_review_finished() {
    emit review_running_changed(false);
    // Live evaluation was refused during the run, so the position now on the board has to be
    // requested again.
    request_live_eval();
}

void AnalysisController::go_to(int index) {
    const std::vector<chess::NodeId> nodes = line_nodes();
    // Callers may pass any number: step(-1) at the start gives -1, which becomes 0 and then counts
    // as no step.
    index = std::clamp(index, 0, int(nodes.size()));
    // The board reports the step it was just given; only the player's own steps count.
    if (index == this->index()) {
        return;
    }
    if (review_running()) {
        // One step by the player ends the following for the rest of this run; start_review turns
        // it on again.
        follow_review_ = false;
    }
    // Worked out before node_ changes, because index() describes the shown node.
    const bool single = std::abs(index - this->index()) == 1;
    node_ = index == 0 ? chess::Game::ROOT : nodes[std::size_t(index - 1)];
    emit index_changed(index, single);
    request_live_eval();
}

void AnalysisController::step(int delta) {
    go_to(index() + delta);
}

void AnalysisController::go_to_end() {
    go_to(int(line_nodes().size()));
}

void AnalysisController::show_node(chess::NodeId node) {
    if (!game_.contains(node) || node == node_) {
        return;
    }
    const std::vector<chess::NodeId> nodes = line_nodes();
    // A node on the shown line needs only a step. Any other brings a different line, which must be
    // sent whole.
    if (std::find(nodes.begin(), nodes.end(), node) != nodes.end()) {
        go_to(game_.ply(node));
        return;
    }
    if (review_running()) {
        follow_review_ = false;
    }
    node_ = node;
    show_line();
}

// A move takes one of three ways: it steps along the shown line, switches to a variation already
// in the tree, or adds a new one. Only the last changes the game's text.
bool AnalysisController::play_move(chess::Move move) {
    if (review_running() || shut_down_) {
        return false;
    }
    const std::vector<chess::NodeId> nodes = line_nodes();
    const int at = index();
    // The next move of the shown line: only a step.
    if (at < int(nodes.size()) && game_.node(nodes[std::size_t(at)]).move == move) {
        go_to(at + 1);
        return true;
    }
    // Must be asked before add_move, since afterwards the move is among the children in either
    // case.
    const bool existed = [&] {
        for (const chess::NodeId child : game_.node(node_).children) {
            if (game_.node(child).move == move) {
                return true;
            }
        }
        return false;
    }();
    const chess::NodeId next = game_.add_move(node_, move);
    if (next == chess::NO_NODE) {
        return false;
    }
    node_ = next;
    if (!existed) {
        tree_changed();
    }
    show_line();
    emit status_changed(QString());
    return true;
}

// Adds a line of UCI moves below the shown node but shows only its first move, leaving the rest
// ahead to step through. True means that at least that move is in the tree.
bool AnalysisController::play_line(const QStringList& uci) {
    if (review_running() || shut_down_ || uci.isEmpty()) {
        return false;
    }
    chess::Position position = game_.position(node_);
    const auto first = chess::parse_uci(position, uci.first().toStdString());
    // An unplayable first move is turned away before the tree is touched.
    if (!first || !position.is_legal(*first)) {
        return false;
    }
    // Comparing node counts at the end tells whether anything was new; a line already in the tree
    // leaves the text alone.
    const std::size_t before = game_.node_ids().size();
    chess::NodeId at = node_;
    chess::NodeId after_first = chess::NO_NODE;
    for (const QString& text : uci) {
        const auto move = chess::parse_uci(position, text.toStdString());
        if (!move || !position.is_legal(*move)) {
            break; // a line that stops playing is kept as far as it plays
        }
        at = game_.add_move(at, *move);
        if (at == chess::NO_NODE) {
            break;
        }
        if (after_first == chess::NO_NODE) {
            after_first = at;
        }
        // The position advances with the tree, because each UCI move is parsed and checked against
        // the one it is played in.
        position.push(*move);
    }
    if (after_first == chess::NO_NODE) {
        return false;
    }
    node_ = after_first;
    if (game_.node_ids().size() != before) {
        tree_changed();
    }
    show_line();
    emit status_changed(QString());
    return true;
}

void AnalysisController::show_main_line() {
    const auto from = side_line_from();
    if (!from) {
        return;
    }
    const std::vector<chess::NodeId> main = game_.main_line_nodes();
    // Returns to the position where the side line left: with `from` at 3 this is main[2], the
    // third move, and with 0 the root.
    node_ = *from == 0 ? chess::Game::ROOT : main[std::size_t(*from - 1)];
    show_line();
}

void AnalysisController::take_back() {
    // This only steps back; the move stays in the tree and can be stepped to again.
    if (index() > 0) {
        step(-1);
    }
    // The board took the move off its own line: it gets the whole line back.
    emit line_shown(start_fen_of(game_), shown_line(), index());
}

bool AnalysisController::promote_line(chess::NodeId node) {
    // promote comes last in the condition because it changes the tree, so the other checks must
    // have passed first.
    if (review_running() || !game_.contains(node) || !game_.promote(node)) {
        return false;
    }
    // The main line is another now: what was reviewed is no longer the game.
    clear_review();
    tree_changed();
    show_line();
    return true;
}

bool AnalysisController::delete_side_line(chess::NodeId node) {
    if (review_running() || !game_.contains(node) || game_.on_main_line(node)) {
        return false;
    }
    const chess::NodeId start = game_.side_line_start(node);
    // Showing a node inside what goes: the board steps back to where the line left.
    const std::vector<chess::NodeId> path = game_.path(node_);
    // node_ has to leave the line before it is deleted, or it would name a removed node. The
    // parent of the line's first move remains.
    if (std::find(path.begin(), path.end(), start) != path.end()) {
        node_ = game_.node(start).parent;
    }
    if (!game_.delete_side_line(node)) {
        return false;
    }
    tree_changed();
    show_line();
    return true;
}

void AnalysisController::request_live_eval() {
    if (live_failed_ || shut_down_ || review_running()) {
        return;
    }
    const QString fen = shown_fen();
    // Raised even when nothing will be searched, so a late result for the previous position cannot
    // appear after live_cleared.
    ++live_token_;
    live_fen_ = fen;
    // A finished game has nothing to search (the board shows its result), and an
    // impossible position read from a picture is not for the engine.
    const auto position = chess::Position::from_fen(fen.toStdString());
    if (!position.ok() || !position->is_valid() || position->is_game_over()) {
        emit live_cleared();
        return;
    }
    ensure_live_worker();
    // The cast holds because live_ is only given workers made by ensure_live_worker, which must
    // run first.
    static_cast<engine::LiveAnalysisWorker*>(live_.current())
        ->request(fen, preferences_.eval_depth(), live_token_, live_lines_);
}

void AnalysisController::set_live_lines(int lines) {
    lines = std::clamp(lines, 1, LIVE_LINES_MAX);
    // An unchanged count, after clamping, does not restart the search.
    if (lines == live_lines_) {
        return;
    }
    live_lines_ = lines;
    request_live_eval();
}

// A failure blocks live requests until this is called, so a broken engine is not started again at
// each step.
void AnalysisController::retry_live_eval() {
    const bool had_failed = live_failed_;
    live_failed_ = false;
    if (had_failed) {
        request_live_eval();
    }
}

void AnalysisController::ensure_live_worker() {
    // One worker serves successive positions. The engine path and language are handed over here
    // only when a new one is made.
    if (live_.running()) {
        return;
    }
    auto* worker = new engine::LiveAnalysisWorker(preferences_.language());
    if (engine_path_) {
        worker->set_engine_path(*engine_path_);
    }
    connect(worker, &engine::LiveAnalysisWorker::evaluated, this,
            &AnalysisController::on_live_eval);
    connect(worker, &Worker::failed, this, &AnalysisController::on_live_failed);
    live_.start(worker);
}

void AnalysisController::stop_live_eval() {
    // Raised before the drop, so a result already on its way no longer matches.
    ++live_token_;
    live_.drop();
}

void AnalysisController::on_live_eval(const engine::LiveEvaluation& result) {
    // If request 7 is followed by 8, a result marked 7 is ignored. A match also means live_fen_ is
    // still the position that was searched.
    if (result.token != live_token_) {
        return;
    }
    emit live_evaluated(live_fen_, result.lines, result.depth);
}

void AnalysisController::on_live_failed() {
    live_failed_ = true;
    stop_live_eval();
}

QString AnalysisController::annotated_pgn() const {
    // A partial review is enough for annotations; only a missing one gives an empty text, which
    // save_annotated takes as nothing to save.
    if (!has_game_ || review_.annotated.isEmpty()) {
        return {};
    }
    return review::annotated_pgn(game_, review_.annotated);
}

bool AnalysisController::save_annotated(const QString& path) {
    const QString text = annotated_pgn();
    // One save runs at a time. True means that writing has started, and its outcome arrives as a
    // status message.
    if (text.isEmpty() || saves_.running() || shut_down_) {
        return false;
    }
    const QString language = preferences_.language();
    auto* worker = new FileSaveWorker(path, text.toUtf8(), language);
    connect(worker, &FileSaveWorker::saved, this, [this](const QString& saved) {
        emit status_changed(t("annotated_saved", preferences_.language(),
                              {{QStringLiteral("name"), QFileInfo(saved).fileName()}}));
    });
    connect(worker, &Worker::failed, this, [this](const Failure& failure) {
        const QString language = preferences_.language();
        emit status_changed(t("annotated_save_failed", language,
                              {{QStringLiteral("error"), failure.message(language)}}));
    });
    saves_.start(worker);
    return true;
}

void AnalysisController::shut_down() {
    if (shut_down_) {
        return;
    }
    // Set before the workers are dropped, so that nothing reached from here can start new work. A
    // second call, such as the destructor's after an explicit one, does nothing.
    shut_down_ = true;
    ++live_token_;
    reviews_.drop();
    live_.drop();
    files_.drop();
    saves_.drop();
    // The listing is reset directly instead of through end_listing, so no signals go out while the
    // controller is closing.
    listing_ = false;
    choosing_ = false;
    entries_.clear();
}

} // namespace tarnwick::gui
