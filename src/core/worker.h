#pragma once

#include "core/failure.h"

#include <QThread>
#include <atomic>

namespace tarnwick {

// Work that runs on its own thread. Every worker in core is one of these: it speaks only
// through its signals (emitted from its own thread, so a receiver on the GUI thread gets
// them queued), reports any failure through `failed`, and takes its parent last.
//
// How a GUI owner holds and releases a worker (WorkerHolder does all of it):
//  - Create it, connect its result signals and `failed`, then start() it.
//  - To end it early call stop(): it ends at its next checkpoint. After stop() it may
//    still deliver a result it already had, but it never reports `failed` for the
//    interruption itself. Never terminate() a worker.
//  - Release it only from `finished`: connect `finished` to deleteLater. Until then it
//    may still emit, so an owner that no longer wants its signals disconnects them.
//  - Never delete it while it runs, directly or through its parent. At close, stop it,
//    wait a bounded time, and if it still runs take it from its parent and let its own
//    `finished` release it (it keeps running, unowned, until its checkpoint).
// Deleting a running worker anyway makes the destructor stop it and block until it ends.
class Worker : public QThread {
    Q_OBJECT
public:
    ~Worker() override;

    // Asks the work to end at its next checkpoint; also before start(). Callable from any
    // thread. requestInterruption() alone is honoured too, except for wake().
    void stop();
    bool stop_requested() const { return stop_ || isInterruptionRequested(); }

signals:
    void failed(const tarnwick::Failure& failure);

protected:
    explicit Worker(QObject* parent);

    // The work itself, on the worker's thread. An exception that escapes is reported as
    // `failed` (a FailureError with its own failure, anything else with its text),
    // unless stop() was asked for.
    virtual void work() = 0;
    // Called by stop() on the caller's thread, for work that sleeps on its own condition.
    virtual void wake() {}

    void fail(const Failure& failure) { emit failed(failure); }

private:
    void run() final;

    std::atomic<bool> stop_ = false;
};

} // namespace tarnwick
