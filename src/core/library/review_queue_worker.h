#pragma once

#include "core/worker.h"

#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tarnwick::library {

// How far the queue has come. `seconds_left` is -1 until a game has been timed.
struct QueueProgress {
    qint64 game_id = 0;
    int game_percent = 0;
    int done = 0;  // games finished (reviewed or failed) of this queue
    int total = 0; // games in this queue
    int seconds_left = -1;
    int cache_hits = 0; // positions of this run taken from the cache
    int searches = 0;   // positions of this run searched by an engine
    // Of `searches`, those another game's identical run searched at the same time.
    int shared = 0;
};

// Reviews the library's queued games one after another on one shared set of engines,
// storing each review as it finishes. The queue lives in the library file, so a new worker
// after a restart goes on with the first game not yet done; a game broken off by a stop or
// a pause is done again from its start (its runs searched whole so far come from the position
// cache).
class ReviewQueueWorker : public Worker {
    Q_OBJECT
public:
    ReviewQueueWorker(QString library_path, QString language, int engines,
                      QObject* parent = nullptr);

    void set_engine_path(const QString& path) { engine_path_ = path; }
    void set_book_path(const QString& path) { book_path_ = path; }
    // Without the position cache every position is searched (for measuring what it saves).
    void set_cache_enabled(bool enabled) { cache_enabled_ = enabled; }
    // Callable from any thread; a pause breaks off the game under way.
    void set_paused(bool paused);
    bool paused() const;

signals:
    void progress(const tarnwick::library::QueueProgress& progress);
    // A game's review was stored (review id) or it failed (error text, review id 0).
    void game_finished(qint64 game_id, qint64 review_id, const QString& error);
    // Nothing is left to review.
    void queue_done(const tarnwick::library::QueueProgress& last);

protected:
    void work() override;
    void wake() override;

private:
    bool wait_while_paused();

    QString library_path_;
    QString language_;
    int engines_;
    std::optional<QString> engine_path_;
    std::optional<QString> book_path_;
    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    bool paused_ = false;
    bool cache_enabled_ = true;
};

} // namespace tarnwick::library

Q_DECLARE_METATYPE(tarnwick::library::QueueProgress)
