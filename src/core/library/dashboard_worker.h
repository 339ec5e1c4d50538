#pragma once

#include "core/library/library_stats.h"
#include "core/worker.h"

namespace tarnwick::library {

// Works out the dashboard's figures off the GUI thread, through its own connection: over a
// large library the aggregates take longer than a frame.
class DashboardWorker : public Worker {
    Q_OBJECT
public:
    DashboardWorker(QString library_path, StatsFilter filter, QObject* parent = nullptr);

signals:
    void ready(const tarnwick::library::Dashboard& board);

protected:
    void work() override;

private:
    QString library_path_;
    StatsFilter filter_;
};

} // namespace tarnwick::library
