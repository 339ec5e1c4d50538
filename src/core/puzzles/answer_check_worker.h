#pragma once

#include "core/worker.h"

#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <optional>

namespace tarnwick::puzzles {

// A quick look, not a review: as deep as this or as long as that, whichever comes first.
inline constexpr int ANSWER_CHECK_DEPTH = 14;
inline constexpr std::chrono::milliseconds ANSWER_CHECK_TIME{300};
// A move this close to the best (in the solver's win points) is as good as the solution.
inline constexpr double ANSWER_GOOD_ENOUGH = 2.0;

// What the check found about one move of the solver.
struct AnswerCheck {
    qint64 token = 0;
    QString move;      // the solver's move, UCI
    bool good = false; // within ANSWER_GOOD_ENOUGH of the best
    double loss = 0.0; // win points below the best, never below 0
    QString best;      // the engine's best move in the position
    QStringList line;  // the engine's line after the solver's move: the reply first
};

// Keeps one engine running for the Puzzles module and judges the solver's moves that differ
// from the stored solution: the position is searched once for its best value and once after
// the move, each to ANSWER_CHECK_DEPTH or for ANSWER_CHECK_TIME. A newer request replaces
// one not yet taken. Runs until stop(); `failed` (the engine's message as detail) carries
// the token in its values ("token") and does not end it.
class AnswerCheckWorker : public Worker {
    Q_OBJECT
public:
    explicit AnswerCheckWorker(QString language, QObject* parent = nullptr);
    ~AnswerCheckWorker() override;

    void set_engine_path(const QString& path) { engine_path_ = path; }

    // Callable from any thread.
    void request(const QString& fen, const QString& move, qint64 token);

signals:
    void checked(const tarnwick::puzzles::AnswerCheck& result);

protected:
    void work() override;
    void wake() override;

private:
    struct Request {
        QString fen;
        QString move;
        qint64 token = 0;
    };

    QString language_;
    std::optional<QString> engine_path_;
    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<Request> pending_;
};

} // namespace tarnwick::puzzles

Q_DECLARE_METATYPE(tarnwick::puzzles::AnswerCheck)
