#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

namespace tarnwick::cloud {

// Threads for work too slow for the thread that serves requests (password hashing costs a
// tenth of a second and 64 MiB a time). The owner must be `context` or live inside it, so
// that the pool has finished before the context goes and no result is posted to nothing.
class WorkerPool {
public:
    // At most `queued` jobs wait for one of the `threads`.
    WorkerPool(int threads, int queued) : capacity_(threads + std::max(0, queued)) {
        pool_.setMaxThreadCount(threads);
    }
    ~WorkerPool() { pool_.waitForDone(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `work` on a pool thread, then `done` with its result on `context`'s thread; false
    // (and nothing run) when the queue is full, so that a crowd is told so at once rather
    // than kept waiting behind each other.
    template <typename Result>
    bool run(QObject* context, std::function<Result()> work, std::function<void(Result)> done) {
        if (in_flight_.fetch_add(1) >= capacity_) {
            in_flight_.fetch_sub(1);
            return false;
        }
        pool_.start([this, context, work = std::move(work), done = std::move(done)]() mutable {
            Result result = work();
            in_flight_.fetch_sub(1);
            QMetaObject::invokeMethod(
                context,
                [done = std::move(done), result = std::move(result)]() mutable {
                    done(std::move(result));
                },
                Qt::QueuedConnection);
        });
        return true;
    }

private:
    const int capacity_;
    std::atomic<int> in_flight_{0};
    QThreadPool pool_;
};

} // namespace tarnwick::cloud
