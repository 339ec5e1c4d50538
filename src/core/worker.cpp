/*
 * Runs the subclass's work() behind a catch for everything, turning an escaped exception into one
 * `failed` signal unless a stop was requested.
 */
#include "core/worker.h"

#include <exception>

namespace tarnwick {

Worker::Worker(QObject* parent) : QThread(parent) {
    qRegisterMetaType<tarnwick::Failure>();
}

Worker::~Worker() {
    if (isRunning()) {
        stop();
        wait();
    }
}

void Worker::stop() {
    // Set before wake(), so that work roused from its sleep already sees the request.
    stop_ = true;
    requestInterruption();
    wake();
}

void Worker::run() {
    try {
        work();
        return;
    } catch (const FailureError& error) {
        if (!stop_requested()) {
            fail(error.failure());
        }
    } catch (const std::exception& error) {
        if (!stop_requested()) {
            fail(Failure::text(QString::fromUtf8(error.what())));
        }
    } catch (...) {
        if (!stop_requested()) {
            fail(Failure::text(QStringLiteral("Unexpected error.")));
        }
    }
}

} // namespace tarnwick

#include "moc_worker.cpp"
