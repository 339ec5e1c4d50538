#pragma once

#include "core/worker.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>

namespace tarnwick {

// Owns the workers of one controller, so that no page writes its own thread bookkeeping.
// One worker at a time is current; a worker replaced or dropped is asked to stop, is no
// longer heard, and is released by its own `finished` like every other. No worker is
// ever destroyed while its thread runs, and none is terminated.
class WorkerHolder : public QObject {
    Q_OBJECT
public:
    explicit WorkerHolder(QObject* parent = nullptr);
    // Closes with no wait: what still runs is detached.
    ~WorkerHolder() override;

    // Takes `worker` (it becomes this holder's child), drops the current one if any, and
    // starts it. Connect its signals before calling this. A worker handed over by take()
    // is already running and goes on as it is.
    void start(Worker* worker);
    // Hands the current worker over, still running, to another holder's start(): this one
    // neither hears nor owns it any more. Null when there is none.
    Worker* take();
    // The current worker, or null once it has finished or been dropped.
    Worker* current() const { return current_; }
    bool running() const { return current_ && current_->isRunning(); }
    // Workers not yet released, current or not.
    int alive() const;

    // Asks the current worker to stop and cuts every connection of its signals except
    // the one that releases it.
    void drop();

    // For closing: drops every worker and waits for them up to `wait` in all. Those that
    // ended are released (deleteLater); those still running lose their parent and are
    // released by their own `finished`. Answers whether every worker had ended.
    bool close(std::chrono::milliseconds wait);
    // close() in two halves, for closing many holders against one deadline: every holder
    // is told to stop first, so their waits overlap instead of adding up.
    void stop_all();
    bool wait_until(const QDeadlineTimer& deadline);

signals:
    // The current worker's thread ended; it is released right after.
    void finished(tarnwick::Worker* worker);

private:
    void release(Worker* worker);

    QPointer<Worker> current_;
    QList<QPointer<Worker>> workers_;
    QList<QPointer<Worker>> stopping_; // between stop_all() and wait_until()
};

// Closes every holder against one deadline: all are stopped, then waited for. Answers
// whether every worker had ended.
bool close_holders(const QList<WorkerHolder*>& holders, std::chrono::milliseconds wait);

} // namespace tarnwick
