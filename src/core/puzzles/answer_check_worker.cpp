/*
 * Judges a puzzle solver's move on a worker thread by comparing win percentages from two short
 * engine searches. request leaves a position and move in a single slot guarded by the mutex; work
 * takes it, searches the position for its best value, then values the played move by search or by
 * the rules, and emits checked. A request that fails is reported through fail with its token, and
 * the loop carries on with the next. The engine belongs to work alone, is kept between requests
 * and is told to quit when the loop ends.
 */
#include "core/puzzles/answer_check_worker.h"

#include "chess/position.h"
#include "chess/san.h"
#include "core/engine/evaluation.h"
#include "core/engine/uci_engine.h"
#include "core/review/move_classification.h"
#include "data/engine_path.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace tarnwick::puzzles {

namespace {

using engine::SearchLimit;
using engine::SearchResult;
using engine::UciEngine;

// The solver's win percentage from the best line of a search.
double solver_win(const SearchResult& result, chess::Color solver) {
    // Lines are keyed by rank, so 1 is the best one. A search without a usable score counts as an
    // even 50.
    const auto best = result.lines.find(1);
    const engine::EvalPair pair =
        engine::read_score(best == result.lines.end() ? std::nullopt : std::optional(best->second));
    const double white = review::win_percent(pair.cp, pair.mate).value_or(50.0);
    // The percentage is White's, so it is mirrored for a black solver: 70 for White is 30 for
    // Black.
    return solver == chess::WHITE ? white : 100.0 - white;
}

QStringList best_pv(const SearchResult& result) {
    const auto best = result.lines.find(1);
    return best == result.lines.end() ? QStringList() : best->second.pv;
}

// Judged by the rules where the move ends the game: the engine has nothing to search.
std::optional<double> final_win(const chess::Position& after, chess::Color solver) {
    // The side to move is the one mated. After the solver's own move that is the opponent, which
    // gives 100.
    if (after.is_checkmate()) {
        return after.turn() == solver ? 0.0 : 100.0;
    }
    if (after.is_stalemate()) {
        return 50.0;
    }
    return std::nullopt;
}

} // namespace

AnswerCheckWorker::AnswerCheckWorker(QString language, QObject* parent)
    : Worker(parent), language_(std::move(language)) {
    // Lets the result travel through a queued signal to a receiver in another thread.
    qRegisterMetaType<tarnwick::puzzles::AnswerCheck>();
}

AnswerCheckWorker::~AnswerCheckWorker() {
    // The thread has to be finished before this class's members are destroyed, because work uses
    // the mutex, the condition and the pending slot.
    stop();
    wait();
}

void AnswerCheckWorker::request(const QString& fen, const QString& move, qint64 token) {
    QMutexLocker lock(&mutex_);
    // Overwrites a request that has not been taken yet; one already being searched is still
    // finished and reported.
    pending_ = Request{fen, move, token};
    wake_.wakeAll();
}

void AnswerCheckWorker::wake() {
    // Holding the mutex keeps the wake-up from falling between the worker's check of its
    // conditions and its wait, where it would be lost.
    QMutexLocker lock(&mutex_);
    wake_.wakeAll();
}

void AnswerCheckWorker::work() {
    const auto open = [this] {
        return engine::open_stockfish(engine_path_ ? *engine_path_ : get_stockfish_path(language_));
    };
    std::unique_ptr<UciEngine> engine;
    for (;;) {
        Request next;
        {
            QMutexLocker lock(&mutex_);
            // A loop, because a condition can wake without cause. Stop is tested again afterwards
            // and takes priority, so a request still waiting at that point is dropped.
            while (!stop_requested() && !pending_) {
                wake_.wait(&mutex_);
            }
            if (stop_requested()) {
                break;
            }
            // Copied out so that the lock is released before the searches and request never has to
            // wait for them.
            next = *pending_;
            pending_.reset();
        }
        try {
            const auto position = chess::Position::from_fen(next.fen.toStdString());
            if (!position || !position->is_valid()) {
                throw engine::EngineError(QStringLiteral("invalid position"));
            }
            const auto move = chess::parse_uci(*position, next.move.toStdString());
            if (!move) {
                throw engine::EngineError(QStringLiteral("illegal move ") + next.move);
            }
            // An engine that died during an earlier check is replaced here, so one crash costs
            // only the request it hit.
            if (!engine || engine->state() == UciEngine::State::dead) {
                engine = open(); // started on the first check, so a page never waits for it
            }
            // Taken before the move is made: both values must be seen from the same side, and the
            // turn changes with the move.
            const chess::Color solver = position->turn();
            const QString fen = QString::fromStdString(position->fen());
            const SearchLimit limit{ANSWER_CHECK_DEPTH, ANSWER_CHECK_TIME, std::nullopt};
            const SearchResult root = engine->search(fen, limit, 1);
            chess::Position after = *position;
            after.push(*move);
            AnswerCheck check;
            check.token = next.token;
            check.move = next.move;
            check.best = root.best_move.value_or(QString());
            double played = 0.0;
            // When the move ends the game the value comes from the rules, and check.line stays
            // empty.
            if (const auto ended = final_win(after, solver)) {
                played = *ended;
            } else {
                const SearchResult reply = engine->search(fen, limit, 1, {}, {next.move});
                played = solver_win(reply, solver);
                check.line = best_pv(reply);
            }
            // Two limited searches can disagree, so the best is raised to the played value if that
            // is higher: 60 against 61.5 gives a loss of 0, not -1.5. A best of 70 against 68.5
            // gives 1.5, which is within the limit of 2.
            const double best = std::max(solver_win(root, solver), played);
            check.loss = best - played;
            // The engine's own first choice is good whatever the loss says, since the second
            // search may rate the same move lower.
            check.good = check.move == check.best || check.loss <= ANSWER_GOOD_ENOUGH;
            emit checked(check);
        } catch (const std::exception& error) {
            Failure failure = Failure::text(QString::fromUtf8(error.what()));
            // The token tells the receiver which request failed, as no AnswerCheck is emitted for
            // it.
            failure.values.insert(QStringLiteral("token"), next.token);
            fail(failure);
        }
    }
    if (engine) {
        engine->quit();
    }
}

} // namespace tarnwick::puzzles

#include "moc_answer_check_worker.cpp"
