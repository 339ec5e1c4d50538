#pragma once

#include "core/library/library_list.h"
#include "core/worker.h"

namespace tarnwick::library {

// Reads which games the list shows for a query, through its own connection: a text filter
// over a large library takes longer than a frame.
class ListWorker : public Worker {
    Q_OBJECT
public:
    ListWorker(QString library_path, ListQuery query, QObject* parent = nullptr);

signals:
    void ready(const tarnwick::library::ListResult& result);

protected:
    void work() override;

private:
    QString library_path_;
    ListQuery query_;
};

} // namespace tarnwick::library
