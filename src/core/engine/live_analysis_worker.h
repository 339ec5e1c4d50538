#pragma once

#include "app/analysis_limits.h"
#include "core/engine/evaluation.h"
#include "core/worker.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <optional>

namespace tarnwick::engine {

class UciEngine;

// Keeps one engine running and evaluates whatever position it is last asked for. Requests
// never queue: a new one replaces the one not yet taken, and a search that has been
// overtaken stops at its next engine report. It runs until stop(); `failed` (the engine's
// message as detail) does not end it, the next request gets a fresh engine.
class LiveAnalysisWorker : public Worker {
    Q_OBJECT
public:
    explicit LiveAnalysisWorker(QString language, QObject* parent = nullptr);
    ~LiveAnalysisWorker() override;

    void set_engine_path(const QString& path) { engine_path_ = path; }
    // The running engine's process id, 0 when none runs.
    qint64 engine_process_id() const { return engine_pid_; }

    // Callable from any thread. `lines`: how many of the engine's best lines to report.
    void request(const QString& fen, int depth, qint64 token, int lines = EVAL_MULTIPV);

    // The shortest time between two intermediate results of one search.
    static constexpr std::chrono::milliseconds EVAL_EMIT_INTERVAL{80};

signals:
    void evaluated(const tarnwick::engine::LiveEvaluation& result);

protected:
    void work() override;
    void wake() override;

private:
    struct Request {
        QString fen;
        int depth;
        qint64 token;
        int lines;
    };

    void search(UciEngine& engine, const Request& request, quint64 generation);
    // True until stop() and while no newer request has come.
    bool is_current(quint64 generation);

    QString language_;
    std::optional<QString> engine_path_;
    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<Request> pending_;
    quint64 generation_ = 0;
    std::atomic<qint64> engine_pid_ = 0;
};

} // namespace tarnwick::engine
