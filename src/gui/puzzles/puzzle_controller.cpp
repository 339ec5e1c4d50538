/*
 * Drives puzzle solving without touching a widget: it holds the collections, the selected row, the
 * shown puzzle with its session, and the status. Selecting a collection leads through
 * load_collection() to load_puzzle(), where a playable record becomes a session; a move then goes
 * from play_move() to after_verdict() and, after a short delay, play_reply(). Changes are
 * announced by view_changed, after which the listener asks status_text(), info_lines() and
 * controls() for the new picture. Delayed replies carry session_serial_, which drop_puzzle()
 * raises, so one meant for an earlier puzzle is ignored. Imports run in a worker and report back
 * through signals.
 */
#include "gui/puzzles/puzzle_controller.h"

#include "app/i18n.h"
#include "chess/san.h"
#include "core/puzzles/puzzle_import_worker.h"
#include "data/puzzle_line.h"
#include "data/puzzles.h"
#include "data/puzzles_mine.h"
#include "gui/puzzles/jump_number.h"

#include <QTimer>
#include <algorithm>

namespace tarnwick::gui {

namespace {

// Flagged at import, or found out now for a collection stored before imports checked.
bool playable(const PuzzleRecord& record) {
    if (!record.playable) {
        return false;
    }
    const std::string fen = record.fen.toStdString();
    std::vector<std::string> texts;
    for (const QString& move : record.moves) {
        texts.push_back(move.toStdString());
    }
    // The views point into `texts`, so they are built once it has stopped growing; a reallocation
    // in the loop would leave them dangling.
    const std::vector<std::string_view> moves(texts.begin(), texts.end());
    return check_puzzle_line(fen, moves) == PuzzleLineCheck::plays;
}

// Codes that go into the text key as they are; on_import_failed() turns a code outside this list
// into read_error.
const QStringList IMPORT_ERROR_CODES = {"unsupported_format", "empty", "read_error",
                                        "disk_full",          "busy",  "write_error"};

} // namespace

PuzzleController::PuzzleController(QObject* parent) : QObject(parent), language_(DEFAULT_LANGUAGE) {
    connect(&imports_, &WorkerHolder::finished, this, &PuzzleController::on_import_finished);
    // Opening the store clears what an import cut short by a crash left behind.
    tidy_puzzle_store();
}

PuzzleController::~PuzzleController() {
    shutdown();
}

// Texts are made when asked for, so a signal is enough to have them shown in the new language.
void PuzzleController::set_language(const QString& language) {
    language_ = language;
    emit view_changed();
}

// Null when no row is selected. The object belongs to collections_, so the pointer must not be
// kept across refresh_collections() or, for the favourites, refresh_favorites_row().
PuzzleCollection* PuzzleController::current() const {
    if (current_ < 0 || current_ >= int(collections_.size())) {
        return nullptr;
    }
    return collections_[std::size_t(current_)].get();
}

qint64 PuzzleController::size() const {
    PuzzleCollection* collection = current();
    return collection ? collection->count() : 0;
}

// The readers are made anew, which leaves current_ and the shown puzzle meaningless, so the
// selection is dropped before anything is signalled. `select_id` is handled after the status is
// set, because loading a collection sets its own.
void PuzzleController::refresh_collections(const QString& select_id) {
    collections_.clear();
    for (const CollectionDescriptor& descriptor : list_collections()) {
        collections_.push_back(std::make_unique<PuzzleCollection>(descriptor));
    }
    forget_selection();
    due_training_ = false;
    favorite_keys_ = favorite_keys();
    refresh_due();
    emit collections_reset();
    emit board_cleared();

    const bool any = std::any_of(collections_.begin(), collections_.end(),
                                 [](const auto& collection) { return !collection->favorite(); });
    set_status(any ? QString() : QStringLiteral("puzzle_empty"));
    if (!select_id.isEmpty()) {
        select_collection(select_id);
    }
    emit view_changed();
}

void PuzzleController::forget_selection() {
    current_ = -1;
    solved_.clear();
    index_ = 0;
    drop_puzzle();
}

// Ends the attempt: the flags go back to their start and the serial moves on, so a reply timer or
// an open promotion pop-up from before finds a different number.
void PuzzleController::drop_puzzle() {
    puzzle_.reset();
    session_.reset();
    ++session_serial_;
    checking_ = false;
    refuting_ = false;
    missed_ = false;
    hinted_ = false;
    recorded_ = false;
}

void PuzzleController::select_collection(const QString& id) {
    // Choosing a collection by hand ends a due round; otherwise next() would go on serving due
    // positions.
    due_training_ = false;
    for (int row = 0; row < int(collections_.size()); ++row) {
        if (!id.isEmpty() && collections_[std::size_t(row)]->id() == id) {
            load_collection(row);
            return;
        }
    }
    forget_selection();
    emit collection_selected({});
    emit board_cleared();
    emit view_changed();
}

void PuzzleController::load_collection(int row) {
    current_ = row;
    PuzzleCollection* collection = current();
    // solved_ holds indices into the selected collection, so it has to change together with
    // current_.
    solved_ = solved_indices(collection->id());
    emit collection_selected(collection->id());
    const qint64 count = collection->count();
    if (count <= 0) {
        index_ = 0;
        drop_puzzle();
        emit board_cleared();
        // Empty favourites are normal and info_lines() explains them; another collection without
        // puzzles is reported as bad data.
        set_status(collection->favorite() ? QString() : QStringLiteral("puzzle_status_bad_data"));
        emit view_changed();
        return;
    }
    // The first unsolved puzzle that can be played; else the first that can be played.
    std::optional<qint64> start;
    // With five puzzles, 0 and 1 solved and 2 unplayable, this stops at 3. The solved test comes
    // first because solvable() reads the record and checks its line.
    for (qint64 index = 0; index < count && !start; ++index) {
        if (!solved_.contains(index) && solvable(index)) {
            start = index;
        }
    }
    if (!start) {
        start = next_solvable(-1, 1);
    }
    // With nothing playable, index 0 is loaded anyway, so that load_puzzle() clears the board and
    // reports bad data.
    load_puzzle(start.value_or(0));
}

bool PuzzleController::solvable(qint64 index) {
    PuzzleCollection* collection = current();
    const std::optional<PuzzleRecord> record = collection ? collection->get(index) : std::nullopt;
    return record && playable(*record);
}

// Starts one step away from `from`, which is why load_collection() passes -1 to begin at 0.
// Nothing is returned when the walk leaves 0..size-1.
std::optional<qint64> PuzzleController::next_solvable(qint64 from, int step) {
    const qint64 total = size();
    for (qint64 index = from + step; index >= 0 && index < total; index += step) {
        if (solvable(index)) {
            return index;
        }
    }
    return std::nullopt;
}

// Shows the puzzle at `index` as a fresh attempt, also when it is the one already shown; retry()
// relies on that.
void PuzzleController::load_puzzle(qint64 index) {
    PuzzleCollection* collection = current();
    if (!collection) {
        return;
    }
    std::optional<PuzzleRecord> record = collection->get(index);
    std::optional<puzzles::PuzzleSession> session;
    // Asked again here because jump() and the fallback to index 0 come without this test.
    if (record && playable(*record)) {
        session = puzzles::PuzzleSession::from_record(*record).session;
    }
    // The index moves onto an unreadable record too, so that Next goes past it.
    index_ = index;
    if (!session) {
        drop_puzzle();
        emit board_cleared();
        set_status(QStringLiteral("puzzle_status_bad_data"));
        emit view_changed();
        return;
    }
    // Dropped before the new puzzle is stored, so the serial changes and the flags of the last
    // attempt do not carry over.
    drop_puzzle();
    puzzle_ = std::move(record);
    session_ = std::move(session);
    emit puzzle_shown(puzzle_->fen, session_->human_color(), session_->applied_moves());
    set_status({});
    emit view_changed();
}

// play_move() and hint() both start with this test, which also tells them that session_ is set. It
// is false while an answer is being checked or a refutation is on the board.
bool PuzzleController::accepts_moves() const {
    return session_ && !session_->solved() && session_->is_human_turn() && !checking_ && !refuting_;
}

bool PuzzleController::needs_promotion(int from, int to) const {
    if (!session_ || from < 0 || from > 63 || to < 0 || to > 63) {
        return false;
    }
    const auto piece = session_->board().piece_at(from);
    const int rank = chess::square_rank(to);
    return piece && piece->type == chess::PAWN && (rank == 0 || rank == 7);
}

void PuzzleController::play_move(chess::Move move) {
    if (!accepts_moves() || !session_->board().is_legal(move)) {
        return;
    }
    const auto expected = session_->expected_move();
    // With the check on, a move that differs from the solution goes to start_check() unless it
    // mates: a mate needs no engine and goes to the session like the expected move.
    if (answer_checks_ && expected && QString::fromStdString(move.to_uci()) != *expected) {
        chess::Position after = session_->board();
        after.push(move);
        if (!after.is_checkmate()) {
            start_check(move);
            return;
        }
    }
    after_verdict(session_->play(move), QStringLiteral("puzzle_status_correct"));
}

void PuzzleController::after_verdict(puzzles::Verdict verdict, const QString& correct_key) {
    if (verdict == puzzles::Verdict::wrong) {
        on_wrong(std::nullopt, {});
        return;
    }
    emit moves_played(session_->applied_moves());
    if (session_->solved()) {
        // Set before mark_shown_solved(), so that an error in saving the mark replaces it.
        set_status(QStringLiteral("puzzle_status_solved"));
        mark_shown_solved();
    } else {
        set_status(correct_key);
        // The serial is captured by value: if another puzzle is loaded within the 220 ms,
        // play_reply() sees a different number and does nothing. With `this` as context the timer
        // is also void once the controller is destroyed.
        const quint64 serial = session_serial_;
        QTimer::singleShot(PUZZLE_REPLY_DELAY_MS, this, [this, serial] { play_reply(serial); });
    }
    emit view_changed();
}

void PuzzleController::play_reply(quint64 serial) {
    if (serial != session_serial_ || !session_ || session_->solved()) {
        return;
    }
    if (!session_->opponent_reply()) {
        return;
    }
    emit moves_played(session_->applied_moves());
    // The opponent's move can be the last of the line, so the end is tested here as well.
    if (session_->solved()) {
        set_status(QStringLiteral("puzzle_status_solved"));
        mark_shown_solved();
    }
    emit view_changed();
}

void PuzzleController::mark_shown_solved() {
    // A solve after a hint is recorded as not a first try; an attempt with a wrong move records
    // nothing at this point.
    if (!missed_) {
        record_attempt(!hinted_);
    }
    PuzzleCollection* collection = current();
    if (!collection || solved_.contains(index_)) {
        return;
    }
    solved_.insert(index_);
    try {
        // The whole set: marks that an earlier write could not save go in with this one.
        mark_solved(collection->id(), solved_);
    } catch (const PuzzleStoreError& error) {
        show_store_error(error);
    }
}

// Sets the status without a signal; view_changed is left to the callers.
void PuzzleController::show_store_error(const PuzzleStoreError& error) {
    if (error.error.disk_full()) {
        set_status(QStringLiteral("puzzle_status_save_disk_full"));
    } else {
        set_status(QStringLiteral("puzzle_status_save_error"),
                   {{"error", error.error.text(language_)}});
    }
}

void PuzzleController::add_missed_to_favorites() {
    PuzzleCollection* collection = current();
    if (!collection || !puzzle_) {
        return;
    }
    bool added = false;
    try {
        added = add_favorite(*puzzle_, collection->id());
    } catch (const PuzzleStoreError& error) {
        // Told instead of the miss: the board shows that the move was not taken anyway.
        show_store_error(error);
        emit view_changed();
        return;
    }
    if (added) {
        favorite_keys_ = favorite_keys();
        refresh_favorites_row();
    }
}

// The reader is replaced in its old slot, so current_ keeps its meaning while pointers from
// current() to the favourites become invalid.
void PuzzleController::refresh_favorites_row() {
    for (auto& collection : collections_) {
        if (collection->favorite()) {
            // A new reader counts the rewritten file again.
            collection = std::make_unique<PuzzleCollection>(collection->meta());
            emit row_changed(collection->id());
        }
    }
}

void PuzzleController::hint() {
    if (!accepts_moves()) {
        return;
    }
    if (const auto expected = session_->expected_move()) {
        // Remembered so that solving the puzzle later does not count as a first try.
        hinted_ = true;
        emit hint_shown(*expected);
        set_status(QStringLiteral("puzzle_status_hint"), {{"move", *expected}});
        emit view_changed();
    }
}

void PuzzleController::retry() {
    if (puzzle_) {
        load_puzzle(index_);
    }
}

// Both pass over puzzles that cannot be played; with none left that way they stay put.
void PuzzleController::previous() {
    if (current() && index_ > 0) {
        if (const auto target = next_solvable(index_, -1)) {
            load_puzzle(*target);
        }
    }
}

void PuzzleController::next() {
    if (due_training_) {
        // A position left without a solution or a recorded result is noted as passed over in this
        // round, before the next one is picked.
        if (puzzle_ && !(session_ && session_->solved()) && !recorded_) {
            due_passed_.insert(puzzle_key(*puzzle_));
        }
        start_due_training();
        return;
    }
    if (current() && index_ + 1 < size()) {
        if (const auto target = next_solvable(index_, 1)) {
            load_puzzle(*target);
        }
    }
}

// Unlike previous() and next(), a jump goes exactly where it is told, even to a record that cannot
// be played, which is then reported as bad data.
void PuzzleController::jump(const QString& text) {
    if (!current()) {
        return;
    }
    const qint64 target = jump_target(text, index_, size());
    if (target != index_) {
        load_puzzle(target);
    } else {
        // Nothing to load, yet the box may hold "abc" or a number past the end; the signal makes
        // the listener put the real number back.
        emit view_changed();
    }
}

void PuzzleController::toggle_favorite() {
    PuzzleCollection* collection = current();
    if (!collection || !puzzle_) {
        return;
    }
    bool added = false;
    try {
        // Qualified, since the plain name would find this member function instead of the store's.
        added = tarnwick::toggle_favorite(*puzzle_, collection->id());
    } catch (const PuzzleStoreError& error) {
        show_store_error(error);
        emit view_changed();
        return;
    }
    const bool in_favorites = collection->favorite();
    favorite_keys_ = favorite_keys();
    refresh_favorites_row(); // replaces the favourites' reader, so `collection` may be gone
    if (in_favorites) {
        // The favourites have just changed under the shown puzzle, so indices and count are stale
        // and the collection is loaded afresh.
        load_collection(current_);
    }
    // Comes last, because loading a puzzle sets the status too.
    set_status(added ? QStringLiteral("puzzle_favorited") : QStringLiteral("puzzle_unfavorited"));
    emit view_changed();
}

bool PuzzleController::import_running() const {
    return imports_.current() != nullptr;
}

bool PuzzleController::start_import(const QString& path) {
    if (import_running()) {
        return false;
    }
    auto* worker = new puzzles::PuzzleImportWorker(path);
    connect(worker, &puzzles::PuzzleImportWorker::progress, this, [this](int count, int permille) {
        import_permille_ = permille;
        set_status(QStringLiteral("puzzle_status_importing"), {{"count", count}});
        emit view_changed();
    });
    connect(worker, &puzzles::PuzzleImportWorker::done, this, &PuzzleController::on_import_done);
    connect(worker, &puzzles::PuzzleImportWorker::failed, this,
            &PuzzleController::on_import_failed);
    // Status and progress are reset before the worker starts, so they cannot overwrite its first
    // report.
    set_status(QStringLiteral("puzzle_status_loading"));
    import_permille_ = 0;
    imports_.start(worker);
    emit view_changed();
    return true;
}

void PuzzleController::cancel_import() {
    if (!import_running()) {
        return;
    }
    // The worker removes its own unfinished files at its next report; nothing of it is
    // heard from now on.
    imports_.drop();
    set_status(QStringLiteral("puzzle_status_import_cancelled"));
    emit view_changed();
}

void PuzzleController::on_import_done(const CollectionDescriptor& descriptor,
                                      const ImportSummary& summary) {
    // refresh_collections() sets a status of its own, and set_status() clears the summary, so the
    // summary has to be stored last.
    refresh_collections(descriptor.id);
    set_status({});
    status_summary_ = summary;
    emit view_changed();
}

void PuzzleController::on_import_failed(const Failure& failure) {
    // An unlisted code such as "timeout" becomes read_error, giving the key
    // puzzle_import_error_read_error; the detail is passed on unchanged.
    const QString code =
        IMPORT_ERROR_CODES.contains(failure.code) ? failure.code : QStringLiteral("read_error");
    set_status(QStringLiteral("puzzle_import_error_") + code, {{"error", failure.detail}});
    emit view_changed();
}

void PuzzleController::on_import_finished() {
    emit view_changed();
}

void PuzzleController::shutdown() {
    // Read before closing, so that the view is told only if an import was running. This method may
    // run more than once: the page calls it, and so does the destructor.
    const bool was_running = import_running();
    // A worker still writing after the wait finishes unowned instead of being destroyed.
    imports_.close(std::chrono::milliseconds(PUZZLE_SHUTDOWN_WAIT_MS));
    checks_.close(std::chrono::milliseconds(PUZZLE_SHUTDOWN_WAIT_MS));
    checking_ = false;
    if (was_running) {
        emit view_changed();
    }
}

void PuzzleController::delete_collection(const QString& id) {
    if (id.isEmpty() || id == FAVORITES_COLLECTION_ID) {
        return;
    }
    try {
        tarnwick::delete_collection(id);
    } catch (const PuzzleStoreError& error) {
        // Refreshed first, because it sets the status and would wipe out the error.
        refresh_collections();
        show_store_error(error);
        emit view_changed();
        return;
    }
    refresh_collections();
}

void PuzzleController::set_status(const QString& key, const QVariantMap& values) {
    status_key_ = key;
    status_values_ = values;
    // status_text() prefers the summary, so a new status has to remove it to be seen. No signal is
    // sent from here.
    status_summary_.reset();
}

QString PuzzleController::status_text() const {
    if (status_summary_) {
        return import_summary_text(*status_summary_, language_);
    }
    return status_key_.isEmpty() ? QString() : t(status_key_, language_, status_values_);
}

// Favourites, the built-in sample and the player's games are named in the current language; other
// collections keep their own name.
QString PuzzleController::display_name(const QString& id) const {
    for (const auto& collection : collections_) {
        if (collection->id() != id) {
            continue;
        }
        if (collection->favorite()) {
            return t("puzzle_favorites_name", language_);
        }
        if (collection->builtin()) {
            return t("puzzle_builtin_name", language_);
        }
        if (collection->id() == QLatin1String(MY_GAMES_COLLECTION_ID)) {
            return t("puzzle_my_games_name", language_);
        }
        return collection->name();
    }
    return {};
}

QString PuzzleController::row_text(const QString& id) const {
    for (const auto& collection : collections_) {
        if (collection->id() == id) {
            return QStringLiteral("%1 (%2)").arg(display_name(id)).arg(collection->count());
        }
    }
    return {};
}

QList<CollectionRow> PuzzleController::rows() const {
    QList<CollectionRow> result;
    for (const auto& collection : collections_) {
        result.append({collection->id(), row_text(collection->id())});
    }
    return result;
}

QString PuzzleController::selected_id() const {
    PuzzleCollection* collection = current();
    return collection ? collection->id() : QString();
}

qint64 PuzzleController::solved_below_size() const {
    // progress.json may remember positions past the end (favourites that were removed);
    // they are kept there but never counted.
    const qint64 total = size();
    // With 3 puzzles in the collection and {0, 2, 7} remembered, the result is 2.
    return std::count_if(solved_.begin(), solved_.end(),
                         [total](qint64 index) { return index >= 0 && index < total; });
}

QStringList PuzzleController::info_lines() const {
    PuzzleCollection* collection = current();
    if (!collection) {
        return {};
    }
    if (!puzzle_) {
        if (collection->favorite() && collection->count() == 0) {
            return {t("puzzle_favorites_empty", language_)};
        }
        return {};
    }
    QStringList lines;
    lines << t("puzzle_info", language_,
               {{"name", display_name(collection->id())},
                {"solved", solved_below_size()},
                {"total", collection->count()}});
    // A stored rating of 0 is treated like none.
    if (puzzle_->rating && *puzzle_->rating != 0) {
        lines << t("puzzle_rating", language_, {{"rating", *puzzle_->rating}});
    }
    if (!puzzle_->themes.isEmpty()) {
        lines << t("puzzle_themes", language_, {{"themes", puzzle_->themes.join(", ")}});
    }
    return lines;
}

PuzzleControls PuzzleController::controls() const {
    PuzzleControls c;
    PuzzleCollection* collection = current();
    const qint64 total = size();
    c.collection_selected = collection != nullptr;
    c.hint = accepts_moves();
    c.retry = session_.has_value();
    c.favorite = session_.has_value();
    c.remove = collection && !collection->favorite() &&
               collection->id() != QLatin1String(MY_GAMES_COLLECTION_ID);
    // Only the position counts for these two buttons: finding out whether a playable puzzle lies
    // beyond would read records on each view change.
    c.previous = collection && index_ > 0;
    c.next = collection && index_ < total - 1;
    // Looked up in cached keys instead of the store, so code that changes the favourites must
    // refresh favorite_keys_ as well.
    c.is_favorite = puzzle_ && favorite_keys_.contains(puzzle_key(*puzzle_));
    c.jump = collection && total > 0;
    if (c.jump) {
        // Index 4 of 20 puzzles shows as "5" and "/20".
        c.jump_text = QString::number(index_ + 1);
        c.jump_total = QStringLiteral("/%1").arg(total);
    }
    c.import = !import_running();
    c.import_running = import_running();
    c.import_permille = import_permille_;
    c.due_training = due_training_;
    c.due = due_count_;
    c.include_favorites = due_favorites_;
    if (due_training_) {
        // Next serves the next due position; there is no going back in the queue.
        c.previous = false;
        c.next = session_.has_value() || puzzle_ == std::nullopt;
        // Number and size describe a place in the collection, not in the queue, so the box is
        // disabled and emptied.
        c.jump = false;
        c.jump_text.clear();
        c.jump_total.clear();
    }
    return c;
}

} // namespace tarnwick::gui
