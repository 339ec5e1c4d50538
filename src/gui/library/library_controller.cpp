/*
 * Runs library imports, queued reviews, list queries and dashboard figures on workers, and does
 * the shorter reads and writes directly through `store_`. Workers are given the library's path
 * instead of `store_`, since a database connection belongs to the thread that opened it, and their
 * results come back as signals. Reviews go through a queue kept in the store, so `review_games`
 * first enqueues and then starts the worker. `paused_` mirrors a value in the store, and `last_`
 * holds the latest progress for signals sent between worker reports. The username and depth are
 * read at the time of each call, so they must be set beforehand.
 */
#include "gui/library/library_controller.h"

#include "app/i18n.h"
#include "chess/pgn_reader.h"
#include "core/engine/engine_budget.h"
#include "core/library/dashboard_worker.h"
#include "core/library/library_export.h"
#include "core/library/library_game.h"
#include "core/library/library_import_worker.h"
#include "core/library/list_worker.h"
#include "core/library/stored_review.h"
#include "core/puzzles/game_positions.h"
#include "data/atomic_file.h"
#include "data/puzzles.h"
#include "data/puzzles_mine.h"
#include "data/settings.h"

#include <QThread>
#include <algorithm>

namespace tarnwick::gui {

namespace {

// The store keeps "1" for paused and "0" for running; a missing value reads as running.
constexpr const char* PAUSED_KEY = "queue_paused";

// The queue leaves two cores to the live evaluation and Play, which keep running beside it.
int queue_engines(std::optional<int> asked) {
    // An explicit count bypasses the setting but is raised to at least one, so 0 or -3 gives 1.
    if (asked) {
        return std::max(1, *asked);
    }
    const int cores = QThread::idealThreadCount();
    const int setting = get_analysis_engines();
    // A setting of zero or less means choose by cores: 8 cores give 6 engines, while 2 cores would
    // give 0 and are raised to 1.
    return setting > 0 ? setting : std::max(1, cores - 2);
}

} // namespace

LibraryController::LibraryController(QString library_path, QObject* parent)
    : QObject(parent),
      path_(library_path.isEmpty() ? LibraryStore::default_path() : std::move(library_path)),
      import_(this), queue_(this), dashboard_(this), list_(this) {
    // Opening can succeed and still leave a notice, so `problem_` may be set while `store_` is
    // usable. Test `store_`, not `problem_`, to learn whether the library is open.
    std::optional<LibraryError> notice;
    auto opened = LibraryStore::open(path_, &notice);
    if (auto* error = std::get_if<LibraryError>(&opened)) {
        problem_ = error->code;
    } else {
        store_ = std::move(std::get<std::unique_ptr<LibraryStore>>(opened));
        paused_ = store_->meta(PAUSED_KEY).value_or(QString()) == QLatin1String("1");
        if (notice) {
            problem_ = notice->code;
        }
    }
    // Running is passed as a plain false here, because this reports the end of the queue's worker.
    connect(&queue_, &WorkerHolder::finished, this, [this] {
        emit queue_changed(last_, false, paused_);
        emit library_changed();
    });
}

// No wait is granted here; an owner that wants to give the workers time calls `shutdown` first
// with a longer limit.
LibraryController::~LibraryController() {
    shutdown(std::chrono::milliseconds(0));
}

// The code is translated and the detail, when there is one, follows untranslated in brackets, as
// in "text (detail)".
void LibraryController::report(const LibraryError& error) {
    const QString text = t(error.code, language_);
    emit notice(error.detail.isEmpty() ? text : text + QStringLiteral(" (") + error.detail + ')');
}

// `username_` goes along with the history, so the username has to be set before this call.
void LibraryController::migrate_history(const QList<QPair<QString, double>>& history,
                                        const QStringList& texts) {
    if (!store_) {
        return;
    }
    if (auto error = library::migrate_profile_history(*store_, username_, history, texts)) {
        report(*error);
    }
}

void LibraryController::import_file(const QString& path, bool review) {
    // A second import is ignored while one runs. The check comes before `review_after_import_` is
    // written, so the running import keeps its own choice.
    if (!store_ || import_.running()) {
        return;
    }
    review_after_import_ = review;
    auto* worker = new library::LibraryImportWorker(path_, path, username_);
    connect(worker, &library::LibraryImportWorker::progress, this,
            &LibraryController::import_progress);
    connect(worker, &library::LibraryImportWorker::done, this,
            [this](const library::ImportReport& report) {
                // An error does not end the handling: the report is still passed on, and any games
                // it lists can still be queued for review.
                if (report.error) {
                    this->report(*report.error);
                }
                emit import_finished(report);
                emit library_changed();
                if (review_after_import_ && !report.ids.isEmpty()) {
                    review_games(report.ids);
                }
            });
    connect(worker, &Worker::failed, this,
            [this](const Failure& failure) { emit notice(failure.message(language_)); });
    // The worker starts only after its signals are connected, so no early progress or result is
    // missed.
    import_.start(worker);
}

void LibraryController::review_games(const QList<qint64>& ids) {
    if (!store_ || ids.isEmpty()) {
        return;
    }
    // The games are written to the store before any worker starts, so they stay queued if the
    // queue is paused.
    if (auto error = store_->enqueue(ids, depth_)) {
        report(*error);
        return;
    }
    const QueueCounts counts = store_->queue_counts();
    // Failed games count as dealt with, or the progress could never reach its total: 5 done and 1
    // failed show as 6.
    last_.done = counts.done + counts.failed;
    last_.total = counts.total();
    if (!paused_) {
        start_queue();
    }
    emit queue_changed(last_, queue_.running(), paused_);
}

void LibraryController::resume_pending() {
    // A paused queue stays in the store untouched, and with nothing pending no worker is started.
    if (store_ && !paused_ && !queue_.running() && store_->queue_counts().pending > 0) {
        start_queue();
    }
}

void LibraryController::start_queue() {
    // One queue worker at a time; callers may call this without checking first.
    if (queue_.running()) {
        return;
    }
    auto* worker = new library::ReviewQueueWorker(path_, language_, queue_engines(engines_));
    if (engine_path_) {
        worker->set_engine_path(*engine_path_);
    }
    if (book_path_) {
        worker->set_book_path(*book_path_);
    }
    connect(worker, &library::ReviewQueueWorker::progress, this,
            [this](const library::QueueProgress& progress) {
                last_ = progress;
                emit queue_changed(progress, true, paused_);
            });
    connect(worker, &library::ReviewQueueWorker::game_finished, this,
            [this] { emit library_changed(); });
    // The queue is cleared only when nothing is pending, so games left by an early stop remain for
    // `resume_pending`.
    connect(worker, &library::ReviewQueueWorker::queue_done, this,
            [this](const library::QueueProgress& progress) {
                last_ = progress;
                // A finished queue starts afresh next time: its counts say "7 of 7" no more.
                if (store_ && store_->queue_counts().pending == 0) {
                    store_->clear_queue();
                }
            });
    connect(worker, &Worker::failed, this,
            [this](const Failure& failure) { emit notice(failure.message(language_)); });
    queue_.start(worker);
}

void LibraryController::pause() {
    if (!store_ || paused_) {
        return;
    }
    paused_ = true;
    store_->set_meta(PAUSED_KEY, QStringLiteral("1"));
    // The cast gives null when no worker is present. The stored flag then suffices, since
    // `review_games` and `resume_pending` both check `paused_` before starting one.
    if (auto* worker = qobject_cast<library::ReviewQueueWorker*>(queue_.current())) {
        worker->set_paused(true);
    }
    emit queue_changed(last_, queue_.running(), paused_);
}

void LibraryController::resume() {
    if (!store_ || !paused_) {
        return;
    }
    // This must be cleared before `resume_pending`, which does nothing while `paused_` is set.
    paused_ = false;
    store_->set_meta(PAUSED_KEY, QStringLiteral("0"));
    // A worker that is still there is merely told to go on; a new one is started only when there
    // is none, such as after a restart in the paused state.
    if (auto* worker = qobject_cast<library::ReviewQueueWorker*>(queue_.current())) {
        worker->set_paused(false);
    } else {
        resume_pending();
    }
    emit queue_changed(last_, queue_.running(), paused_);
}

void LibraryController::cancel() {
    // The worker is dropped before its queue is cleared. Cancelling also lifts a pause, so the
    // next games queued start at once.
    queue_.drop();
    if (store_) {
        if (auto error = store_->clear_queue()) {
            report(*error);
        }
        paused_ = false;
        store_->set_meta(PAUSED_KEY, QStringLiteral("0"));
    }
    last_ = {};
    emit queue_changed(last_, false, false);
}

void LibraryController::record_analysis(const QString& pgn,
                                        const QList<review::AnnotatedResult>& records,
                                        double accuracy, int depth) {
    if (!store_ || records.isEmpty()) {
        return;
    }
    // PGN that cannot be read is skipped without a notice, and nothing is stored.
    const auto game = chess::read_game(pgn.toStdString());
    if (!game || !game->ok()) {
        return;
    }
    const LibraryGame stored =
        library::library_game(*game, library::side_in_game(*game, username_));
    // One game goes in, so the first entry of the answer is its id. The game is then read back,
    // because the review is attached to the stored record and not to the one built here.
    auto added = store_->add_games({stored});
    if (auto* error = std::get_if<LibraryError>(&added)) {
        report(*error);
        return;
    }
    const qint64 id = std::get<QList<LibraryStore::Added>>(added).first().id;
    const std::optional<LibraryGame> kept = store_->game(id);
    if (!kept) {
        return;
    }
    auto result = library::store_review(*store_, *kept, *game, records, accuracy, depth,
                                        QStringLiteral("stockfish"));
    if (auto* error = std::get_if<LibraryError>(&result)) {
        report(*error);
        return;
    }
    emit library_changed();
}

bool LibraryController::delete_games(const QList<qint64>& ids) {
    if (!store_) {
        return false;
    }
    // The ids are computed from the PGN, so they must be collected before the games are removed.
    QStringList gone; // the games' ids among the training positions
    for (const qint64 id : ids) {
        if (const auto game = store_->game(id)) {
            gone << puzzles::game_content_id(game->pgn);
        }
    }
    // If removal fails, the function returns before touching the training positions, so they stay
    // with their games.
    if (auto error = store_->remove_games(ids)) {
        report(*error);
        return false;
    }
    // Their positions go too, unless trained.
    for (const QString& game : gone) {
        try {
            remove_game_positions(game);
        } catch (const PuzzleStoreError&) {
            // The games are gone either way; their positions wait for the next removal.
        }
    }
    emit library_changed();
    return true;
}

bool LibraryController::export_games(const QList<qint64>& ids, bool annotated,
                                     const QString& path) {
    if (!store_) {
        return false;
    }
    // The whole text is built in memory first, then written as UTF-8.
    const QString text = library::export_pgn(*store_, ids, annotated);
    if (auto error = write_file_atomically(path, text.toUtf8(), FileAccess::usual)) {
        emit notice(t("library_export_failed", language_,
                      {{QStringLiteral("error"), error->text(language_)}}));
        return false;
    }
    emit notice(
        t("library_exported", language_, {{QStringLiteral("count"), QString::number(ids.size())}}));
    return true;
}

std::optional<StoredGame> LibraryController::stored_game(qint64 id) const {
    if (!store_) {
        return std::nullopt;
    }
    const std::optional<LibraryGame> game = store_->game(id);
    if (!game) {
        return std::nullopt;
    }
    // The PGN is parsed again because the stored review is turned into per-move results against
    // the game's moves; a game that does not parse yields nothing.
    const std::optional<chess::Game> pgn = library::pgn_game(*game);
    if (!pgn) {
        return std::nullopt;
    }
    StoredGame stored;
    stored.id = id;
    stored.pgn = game->pgn;
    // Without a review the game is still returned, with empty records and unset accuracy and
    // depth.
    if (const auto review = store_->current_review(id)) {
        stored.records = library::annotated_results(*review, *pgn);
        stored.accuracy = review->accuracy;
        stored.depth = review->depth;
    }
    return stored;
}

void LibraryController::request_dashboard(const library::StatsFilter& filter) {
    if (!store_) {
        return;
    }
    auto* worker = new library::DashboardWorker(path_, filter);
    connect(worker, &library::DashboardWorker::ready, this, &LibraryController::dashboard_ready);
    dashboard_.start(worker);
}

void LibraryController::request_list(const library::ListQuery& query) {
    if (!store_) {
        return;
    }
    auto* worker = new library::ListWorker(path_, query);
    connect(worker, &library::ListWorker::ready, this, &LibraryController::list_ready);
    list_.start(worker);
}

void LibraryController::shutdown(std::chrono::milliseconds wait) {
    // All four workers share one call and one limit, instead of each being given the full wait in
    // turn.
    close_holders({&dashboard_, &list_, &import_, &queue_}, wait);
}

} // namespace tarnwick::gui
