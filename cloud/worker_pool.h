#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <utility>

namespace tarnwick::cloud {

// Threads for work too slow for the thread that serves requests (password hashing costs a
// tenth of a second and 64 MiB a time). The owner must be `context` or live inside it, so
// that the pool has finished before the context goes and no result is posted to nothing.
class WorkerPool {
public:
    explicit WorkerPool(int threads) { pool_.setMaxThreadCount(threads); }
    ~WorkerPool() { pool_.waitForDone(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `work` on a pool thread, then `done` with its result on `context`'s thread.
    template <typename Result>
    void run(QObject* context, std::function<Result()> work, std::function<void(Result)> done) {
        pool_.start([context, work = std::move(work), done = std::move(done)]() mutable {
            Result result = work();
            QMetaObject::invokeMethod(
                context,
                [done = std::move(done), result = std::move(result)]() mutable {
                    done(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }

private:
    QThreadPool pool_;
};

} // namespace tarnwick::cloud
