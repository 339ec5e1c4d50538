#pragma once

#include "core/engine/search_runs.h"
#include "core/engine/uci_engine.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace tarnwick::engine {

// Searches the positions of games over several engine processes at once, each on its own
// thread. A list comes with its runs (search_runs.h); an idle engine takes the longest run
// left of the oldest list (a lone engine: the next in game order), then of the next list, so
// the engines that finish a game's last runs already work on the next game. A run equal to
// one a list still holds (two games that open alike) is searched once for both. The caller
// reads the results by index, in game order, whatever order they finish in. The engines
// start with the first list and serve later lists too until the pool goes.
class SearchPool {
public:
    struct Options {
        QString engine_path;
        SearchLimit limit;
        int multipv = 1;
        int engines = 1; // processes to start
        int hash_mb = 0; // 0 leaves the engine's own hash size
    };

    explicit SearchPool(Options options);
    // Breaks off every search and quits every engine.
    ~SearchPool();
    SearchPool(const SearchPool&) = delete;
    SearchPool& operator=(const SearchPool&) = delete;

    // Which list a search belongs to.
    using Job = qint64;

    // Queues a list of positions (FEN) behind those handed over before; only the positions of
    // `runs` (a cut of `fens` by plan_search_runs, or part of one) are searched, each run from a
    // cleared engine. The first call starts the engines and returns once one of them runs; it
    // throws EngineError with the first start error when none starts. `shared`, when given,
    // gets how many of the positions a run of an earlier list serves.
    Job submit(std::vector<QString> fens, std::vector<SearchRun> runs, int* shared = nullptr);
    // The same with every position searched, cut by plan_search_runs.
    Job submit(std::vector<QString> fens);

    // The search of position `index` of list `job`, waited for while `should_stop` says no;
    // absent once stopped (the list is then released: its searches under way are broken off
    // at once and the rest is never searched). Throws EngineError when an engine failed, after
    // stopping the others' searches.
    std::optional<SearchResult> take(Job job, size_t index,
                                     const std::function<bool()>& should_stop = {});

    // Forgets a list: what is left of it is not searched, its searches under way are broken
    // off. Safe for a list already released.
    void release(Job job);

    // True once an engine failed or none is left: this pool will search no more.
    bool broken() const;
    int engines_running() const;
    int engine_starts() const;
    std::vector<qint64> process_ids() const;

private:
    // One run's positions and results, held by every list that wants it.
    struct RunState {
        std::vector<QString> fens;
        std::vector<std::optional<SearchResult>> results;
        QByteArray key;
        bool taken = false; // an engine has it
        int holders = 0;    // lists that want it
    };
    struct JobState {
        Job id = 0;
        std::vector<std::shared_ptr<RunState>> runs; // in the order engines take them
        size_t next_run = 0;
        // Each position's run and place in it; null for a position not searched.
        std::vector<std::pair<RunState*, size_t>> where;
    };

    void serve(size_t slot);
    bool all_gone() const;   // every engine failed to start or died; under the lock
    JobState* find(Job job); // under the lock; null once released
    void drop(Job job);      // under the lock

    Options options_;
    std::vector<std::unique_ptr<QThread>> threads_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<JobState> jobs_;                               // oldest first
    std::map<QByteArray, std::weak_ptr<RunState>> held_runs_; // by their positions
    Job last_job_ = 0;
    bool shutdown_ = false;
    int tried_ = 0;   // engines that have tried to start
    int running_ = 0; // engines alive
    int starts_ = 0;
    QString start_error_;
    std::optional<QString> failure_;
    std::vector<qint64> process_ids_;
};

} // namespace tarnwick::engine
