// The training side of the Puzzles module: the answer checks, the schedule, the due queue
// and the story of the player's own positions.
#include "app/i18n.h"
#include "chess/san.h"
#include "data/puzzles.h"
#include "data/puzzles_schedule.h"
#include "gui/puzzles/puzzle_controller.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace tarnwick::gui {

namespace {

// The board must be the position before the move, since SAN depends on it: from the starting
// position "g1f3" becomes "Nf3". Text that does not parse there is returned unchanged.
QString san_of(const chess::Position& board, const QString& uci) {
    const auto move = chess::parse_uci(board, uci.toStdString());
    return move ? QString::fromStdString(chess::to_san(board, *move)) : uci;
}

} // namespace

// Switching off also clears checking_, so a verdict still on its way fails the first test in
// on_checked or on_check_failed and is ignored.
void PuzzleController::set_answer_checks(bool enabled) {
    answer_checks_ = enabled;
    if (!enabled) {
        checks_.drop();
        checking_ = false;
    }
}

// What is due depends on now(), so the count is worked out again at once. An empty function brings
// back the system clock.
void PuzzleController::set_clock(std::function<QDateTime()> clock) {
    clock_ = std::move(clock);
    refresh_due();
}

QDateTime PuzzleController::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

// Hands the move to the engine worker without playing it in the session; on_checked or
// on_check_failed settles it later. A worker that is still current is reused for the next
// question.
void PuzzleController::start_check(chess::Move move) {
    auto* worker = qobject_cast<puzzles::AnswerCheckWorker*>(checks_.current());
    if (!worker) {
        worker = new puzzles::AnswerCheckWorker(language_);
        if (!engine_path_.isEmpty()) {
            worker->set_engine_path(engine_path_);
        }
        // Connected once per worker and before it starts: a second connection would deliver each
        // verdict twice, a later one could miss an early verdict.
        connect(worker, &puzzles::AnswerCheckWorker::checked, this, &PuzzleController::on_checked);
        connect(worker, &puzzles::AnswerCheckWorker::failed, this,
                &PuzzleController::on_check_failed);
        checks_.start(worker);
    }
    checking_ = true;
    checking_move_ = move;
    // Each question gets its own number. If 5 is asked while 4 is still being answered, the reply
    // carrying 4 no longer matches and is dropped.
    ++check_token_;
    worker->request(QString::fromStdString(session_->board().fen()),
                    QString::fromStdString(move.to_uci()), check_token_);
    // The move stays where the player put it while the engine looks.
    std::vector<chess::Move> shown = session_->applied_moves();
    shown.push_back(move);
    emit moves_played(shown);
    set_status(QStringLiteral("puzzle_status_checking"));
    emit view_changed();
}

// Acts only on the answer to the latest question. A good move is accepted together with the
// engine's line; for any other, that line goes to on_wrong as the refutation.
void PuzzleController::on_checked(const puzzles::AnswerCheck& check) {
    if (!checking_ || check.token != check_token_ || !session_) {
        return;
    }
    checking_ = false;
    const chess::Move move = checking_move_;
    if (check.good) {
        after_verdict(session_->accept_alternative(move, check.line),
                      QStringLiteral("puzzle_status_good_enough"));
        return;
    }
    session_->play(move); // wrong: changes nothing
    on_wrong(move, check.line);
}

// The failure carries its token among its values; a missing one reads as 0. The same test as in
// on_checked keeps a stale failure from deciding a newer move.
void PuzzleController::on_check_failed(const Failure& failure) {
    if (!checking_ || failure.values.value(QStringLiteral("token")).toLongLong() != check_token_ ||
        !session_) {
        return;
    }
    // Without an engine the line alone decides, as it always did.
    checking_ = false;
    const puzzles::Verdict verdict = session_->play(checking_move_);
    if (verdict == puzzles::Verdict::wrong) {
        on_wrong(checking_move_, {});
    } else {
        after_verdict(verdict, QStringLiteral("puzzle_status_correct"));
    }
}

// Common end of every wrong answer here. With a move and a readable first reply it shows both for
// a while; otherwise it only reports the miss. A call without a move leaves the board display
// alone.
void PuzzleController::on_wrong(std::optional<chess::Move> move, const QStringList& refutation) {
    add_missed_to_favorites();
    // The miss is recorded once; while missed_ stays set, further wrong moves do not count again.
    if (!missed_) {
        missed_ = true;
        record_attempt(false);
    }
    std::optional<chess::Move> reply;
    // A copy, so pushing the wrong move leaves the session untouched. The reply has to be parsed
    // after that move, because it is only legal there.
    chess::Position after = session_->board();
    if (move) {
        after.push(*move);
        if (!refutation.isEmpty()) {
            if (const auto parsed = chess::parse_uci(after, refutation.first().toStdString())) {
                reply = *parsed;
            }
        }
    }
    if (move && reply) {
        refuting_ = true;
        std::vector<chess::Move> shown = session_->applied_moves();
        shown.push_back(*move);
        shown.push_back(*reply);
        emit refutation_shown(shown);
        set_status(QStringLiteral("puzzle_status_refuted"),
                   {{"move", QString::fromStdString(chess::to_san(session_->board(), *move))},
                    {"reply", san_of(after, refutation.first())}});
        // Another puzzle may be on the board when the timer fires. The captured serial lets
        // end_refutation notice that and leave the new one alone. Passing this as context cancels
        // the call if the controller is gone.
        const quint64 serial = session_serial_;
        QTimer::singleShot(PUZZLE_REFUTATION_MS, this, [this, serial] { end_refutation(serial); });
    } else {
        if (move) {
            // start_check may have left the wrong move on display, so the board is sent back to
            // the moves the session really holds.
            emit puzzle_shown(puzzle_->fen, session_->human_color(), session_->applied_moves());
        }
        set_status(QStringLiteral("puzzle_status_wrong"));
    }
    emit view_changed();
}

void PuzzleController::end_refutation(quint64 serial) {
    if (serial != session_serial_ || !refuting_ || !session_) {
        return;
    }
    refuting_ = false;
    emit puzzle_shown(puzzle_->fen, session_->human_color(), session_->applied_moves());
    emit view_changed();
}

// The player's own positions always count for the schedule; favorites count only while due
// training runs, so browsing them records nothing.
bool PuzzleController::is_scheduled() const {
    const QString id = selected_id();
    return id == QLatin1String(MY_GAMES_COLLECTION_ID) ||
           (due_training_ && id == QLatin1String(FAVORITES_COLLECTION_ID));
}

// The first result stands: after a miss has been recorded as false, solving the same puzzle later
// cannot turn it into a first-try success.
void PuzzleController::record_attempt(bool first_try) {
    if (recorded_ || !puzzle_ || !is_scheduled()) {
        return;
    }
    const QString key = puzzle_key(*puzzle_);
    if (key.isEmpty()) {
        return;
    }
    // Set before the write, so a store error is shown once and not tried again on the next move.
    recorded_ = true;
    try {
        record_review(key, first_try, now());
    } catch (const PuzzleStoreError& error) {
        show_store_error(error);
    }
    refresh_due();
}

// Reloads the player's positions, brings the collection row in line with them, then recounts what
// is due. When the row is still missing it rebuilds the list and returns before the counting.
void PuzzleController::refresh_due() {
    mine_ = load_game_positions();
    const bool listed = std::any_of(collections_.begin(), collections_.end(), [](const auto& c) {
        return c->id() == QLatin1String(MY_GAMES_COLLECTION_ID);
    });
    if (!listed && !mine_.isEmpty()) {
        refresh_collections(selected_id()); // the collection appears at the top of the list
        return;
    }
    // Only a differing count reopens the reader: 12 in the row against 11 just loaded does, 12
    // against 12 does not.
    for (auto& collection : collections_) {
        if (collection->id() == QLatin1String(MY_GAMES_COLLECTION_ID) &&
            collection->count() != mine_.size()) {
            // Reviews or deletions made elsewhere changed the file under the reader.
            collection = std::make_unique<PuzzleCollection>(collection->meta());
            emit row_changed(collection->id());
        }
    }
    const ScheduleBook book = load_schedule(now());
    const QList<PuzzleRecord> favorites = due_favorites_ ? load_favorites() : QList<PuzzleRecord>();
    const int due = int(puzzles::due_items(mine_, favorites, book, book.today()).size());
    retention_ = puzzles::retention(mine_, book, book.today());
    // Both signals go out only when the number changes; callers that need a redraw regardless emit
    // view_changed themselves, as set_due_includes_favorites does.
    if (due != due_count_) {
        due_count_ = due;
        emit due_count_changed(due_count_);
        emit view_changed();
    }
}

void PuzzleController::set_due_includes_favorites(bool include) {
    if (include == due_favorites_) {
        return;
    }
    due_favorites_ = include;
    refresh_due();
    emit view_changed();
}

// Loads the first due item that was not passed over. Each call reads the schedule afresh, so items
// reviewed in between drop out by themselves.
void PuzzleController::start_due_training() {
    refresh_due();
    const ScheduleBook book = load_schedule(now());
    const QList<PuzzleRecord> favorites = due_favorites_ ? load_favorites() : QList<PuzzleRecord>();
    const QString shown = puzzle_ ? puzzle_key(*puzzle_) : QString();
    for (const puzzles::DueItem& item : puzzles::due_items(mine_, favorites, book, book.today())) {
        // The puzzle on screen is skipped only when training already runs. With A, B and C due and
        // A shown, the first call may load A and the next moves on to B.
        if (due_passed_.contains(item.key) || (item.key == shown && due_training_)) {
            continue;
        }
        // Set before loading, because is_scheduled needs it to count a favorite.
        due_training_ = true;
        load_item(item.collection_id, item.index);
        return;
    }
    // Nothing left: what was shown stays, with its story.
    due_training_ = false;
    // Forgetting the passed items lets a later start offer them again.
    due_passed_.clear();
    set_status(QStringLiteral("puzzle_due_done"));
    emit view_changed();
}

// Selects the row and its solved set before loading the puzzle, so listeners to
// collection_selected already find both in place. An unknown id changes nothing.
void PuzzleController::load_item(const QString& collection_id, qint64 index) {
    for (int row = 0; row < int(collections_.size()); ++row) {
        if (collections_[std::size_t(row)]->id() != collection_id) {
            continue;
        }
        current_ = row;
        solved_ = solved_indices(collection_id);
        emit collection_selected(collection_id);
        load_puzzle(index);
        return;
    }
}

// Whether the row was listed is noted before the write, because a first game can create the file
// and then needs a whole new list.
void PuzzleController::add_reviewed_game(const puzzles::ReviewedGame& game) {
    const bool listed = std::any_of(collections_.begin(), collections_.end(), [](const auto& c) {
        return c->id() == QLatin1String(MY_GAMES_COLLECTION_ID);
    });
    try {
        puzzles::add_reviewed_game(game);
    } catch (const PuzzleStoreError& error) {
        show_store_error(error);
        emit view_changed();
        return;
    }
    const bool exists = QFileInfo::exists(my_games_collection().file);
    if (!listed && exists) {
        refresh_collections(); // the collection appears at the top of the list
        return;
    }
    // Reopened whatever the count is, unlike in refresh_due, so a change that leaves the number of
    // positions equal is still picked up.
    for (auto& collection : collections_) {
        if (collection->id() == QLatin1String(MY_GAMES_COLLECTION_ID)) {
            collection = std::make_unique<PuzzleCollection>(collection->meta());
            emit row_changed(collection->id());
        }
    }
    refresh_due();
    emit view_changed();
}

void PuzzleController::remove_game(const QString& game_id) {
    try {
        remove_game_positions(game_id);
    } catch (const PuzzleStoreError& error) {
        show_store_error(error);
        emit view_changed();
        return;
    }
    // Indices in the file moved: start the collection afresh.
    refresh_collections(selected_id());
}

// An empty id is turned away first, as it could otherwise match a record that has none. Positions
// without a source have nothing to tell and are passed over.
std::optional<GamePosition> PuzzleController::shown_position() const {
    if (!puzzle_ || puzzle_->id.isEmpty()) {
        return std::nullopt;
    }
    for (const GamePosition& position : mine_) {
        if (position.record.id == puzzle_->id && !position.sources.isEmpty()) {
            return position;
        }
    }
    return std::nullopt;
}

// Empty until the puzzle was missed or solved. The last source is told in full and the others only
// counted: three sources give a count of 2.
std::optional<PuzzleStory> PuzzleController::story() const {
    if (!puzzle_ || !session_ || !(missed_ || session_->solved())) {
        return std::nullopt;
    }
    const auto position = shown_position();
    if (!position) {
        return std::nullopt;
    }
    const PositionSource& source = position->sources.last();
    PuzzleStory story;
    story.lines << t("puzzle_story_played", language_,
                     {{"move", puzzles::played_with_glyph(source)},
                      {"date", source.date},
                      {"label", source.label}});
    story.lines << t("puzzle_story_game", language_,
                     {{"white", source.white.isEmpty() ? QStringLiteral("?") : source.white},
                      {"black", source.black.isEmpty() ? QStringLiteral("?") : source.black},
                      {"number", source.move_number}});
    if (position->sources.size() > 1) {
        story.lines << t("puzzle_story_more", language_, {{"count", position->sources.size() - 1}});
    }
    story.can_open = stored_game(source.game).has_value();
    return story;
}

// The stored game is looked up again here, since it may have gone after can_open was worked out
// for the view.
void PuzzleController::open_story_game() {
    const auto shown = story();
    const auto position = shown_position();
    if (!shown || !shown->can_open || !position) {
        return;
    }
    const PositionSource& source = position->sources.last();
    if (const auto game = stored_game(source.game)) {
        emit open_game_requested(game->pgn, source.ply);
    }
}

} // namespace tarnwick::gui
