/*
 * Keeps each worker listed from start() until it is released, handed over or left to run unowned.
 * In normal use a worker leaves through its own `finished`. For closing, stop_all() moves the list
 * to stopping_ and wait_until() then releases or detaches what it finds there, so the two belong
 * together in that order.
 */
#include "core/worker_holder.h"

#include <QDeadlineTimer>

namespace tarnwick {

WorkerHolder::WorkerHolder(QObject* parent) : QObject(parent) {}

WorkerHolder::~WorkerHolder() {
    close(std::chrono::milliseconds(0));
}

int WorkerHolder::alive() const {
    int count = 0;
    for (const QPointer<Worker>& worker : workers_) {
        count += worker ? 1 : 0;
    }
    return count;
}

void WorkerHolder::start(Worker* worker) {
    drop();
    worker->setParent(this);
    workers_.append(worker);
    current_ = worker;
    connect(worker, &QThread::finished, this, [this, worker] {
        if (worker == current_) {
            // Cleared before the signal, so that a slot which calls start() at once does not drop
            // the worker that has just ended.
            current_.clear();
            emit finished(worker);
        }
        release(worker);
    });
    if (!worker->isRunning()) {
        worker->start();
    }
}

Worker* WorkerHolder::take() {
    Worker* worker = current_;
    current_.clear();
    if (!worker) {
        return nullptr;
    }
    // Only the connections to this holder go; those to other receivers stay for the next holder.
    disconnect(worker, nullptr, this, nullptr);
    workers_.removeAll(worker);
    worker->setParent(nullptr);
    return worker;
}

void WorkerHolder::drop() {
    Worker* worker = current_;
    current_.clear();
    if (!worker) {
        return;
    }
    // This also cuts the releasing connection made in start(), so it is made anew before the stop.
    worker->disconnect();
    connect(worker, &QThread::finished, this, [this, worker] { release(worker); });
    worker->stop();
}

void WorkerHolder::release(Worker* worker) {
    workers_.removeAll(worker);
    worker->deleteLater();
}

bool WorkerHolder::close(std::chrono::milliseconds wait) {
    stop_all();
    return wait_until(QDeadlineTimer(wait));
}

void WorkerHolder::stop_all() {
    drop();
    // Appended rather than assigned, so a second call before wait_until() keeps the earlier
    // workers.
    stopping_ += workers_;
    workers_.clear();
    for (const QPointer<Worker>& worker : stopping_) {
        if (worker) {
            worker->disconnect();
            worker->stop();
        }
    }
}

bool WorkerHolder::wait_until(const QDeadlineTimer& deadline) {
    const QList<QPointer<Worker>> workers = stopping_;
    stopping_.clear();
    bool all_ended = true;
    for (const QPointer<Worker>& worker : workers) {
        if (!worker) {
            continue;
        }
        if (worker->wait(deadline)) {
            worker->deleteLater(); // its thread has ended; the owner may still look at it
        } else {
            // Still inside its work: it runs on unowned and its `finished` releases it.
            all_ended = false;
            // Without this the holder's destructor would delete a running child. The connection
            // below has the worker as its own context, so it outlives the holder.
            worker->setParent(nullptr);
            connect(worker.data(), &QThread::finished, worker.data(), &QObject::deleteLater);
        }
    }
    return all_ended;
}

bool close_holders(const QList<WorkerHolder*>& holders, std::chrono::milliseconds wait) {
    for (WorkerHolder* holder : holders) {
        holder->stop_all();
    }
    const QDeadlineTimer deadline(wait);
    bool all_ended = true;
    for (WorkerHolder* holder : holders) {
        // The wait stands left of && so that it runs even after an earlier holder has failed.
        all_ended = holder->wait_until(deadline) && all_ended;
    }
    return all_ended;
}

} // namespace tarnwick

#include "moc_worker_holder.cpp"
