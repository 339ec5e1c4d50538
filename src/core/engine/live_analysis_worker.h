#pragma once

#include "core/engine/evaluation.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <optional>

namespace tarnwick::engine {

class UciEngine;

// Keeps one engine running and evaluates whatever position it is last asked for. Requests
// never queue: a new one replaces the one not yet taken, and a search that has been
// overtaken stops at its next engine report.
class LiveAnalysisWorker : public QThread {
    Q_OBJECT
public:
    explicit LiveAnalysisWorker(QString language, QObject* owner = nullptr);
    ~LiveAnalysisWorker() override;

    void set_engine_path(const QString& path) { engine_path_ = path; }
    // The running engine's process id, 0 when none runs.
    qint64 engine_process_id() const { return engine_pid_; }

    // Both callable from any thread.
    void request(const QString& fen, int depth, qint64 token);
    void stop();

    // The shortest time between two intermediate results of one search.
    static constexpr double _EVAL_EMIT_INTERVAL = 0.08;

signals:
    void evaluated(const tarnwick::engine::LiveEvaluation& result);
    void failed(const QString& message);

protected:
    void run() override;

private:
    struct Request {
        QString fen;
        int depth;
        qint64 token;
    };

    void search(UciEngine& engine, const Request& request, quint64 generation);
    // True while the running flag is set and no newer request has come.
    bool is_current(quint64 generation);

    QString language_;
    std::optional<QString> engine_path_;
    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<Request> pending_;
    quint64 generation_ = 0;
    bool running_ = true;
    std::atomic<qint64> engine_pid_ = 0;
};

} // namespace tarnwick::engine
