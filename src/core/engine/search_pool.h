#pragma once

#include "core/engine/uci_engine.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace tarnwick::engine {

// Positions an engine takes at once, in game order, keeping its hash from one to the next.
// Each run starts from a cleared engine and the runs never depend on the number of engines,
// so a search's result depends on the game alone: one engine and several give the same
// numbers, and a review run twice gives them again.
inline constexpr size_t SEARCH_RUN_LENGTH = 8;

// Searches the positions of a game over several engine processes at once, each on its own
// thread. An idle engine takes the next run of positions nobody has taken, and the caller
// reads the results by index, in game order, whatever order they finish in. The engines
// start with the first list and serve later lists too (the games of one file) until the
// pool goes.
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

    // Hands the engines a new list of positions (FEN), dropping what is left of the last one.
    // The first call starts the engines and returns once one of them runs; it throws
    // EngineError with the first start error when none starts.
    void submit(std::vector<QString> fens);

    // The search of position `index` of the list, waited for while `should_stop` says no;
    // absent once stopped (the running searches are then broken off at once). Throws
    // EngineError when an engine failed, after stopping the others' searches.
    std::optional<SearchResult> take(size_t index, const std::function<bool()>& should_stop = {});

    // True once an engine failed or none is left: this pool will search no more.
    bool broken() const;
    int engines_running() const;
    int engine_starts() const;
    std::vector<qint64> process_ids() const;

private:
    void serve(size_t slot);
    bool all_gone() const; // every engine failed to start or died; under the lock

    Options options_;
    std::vector<std::unique_ptr<QThread>> threads_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<QString> fens_;
    std::vector<std::optional<SearchResult>> results_;
    size_t next_ = 0;    // the first position no engine has taken
    int generation_ = 0; // raised by every list, so a search of an old list is not kept
    bool stopped_ = false;
    bool shutdown_ = false;
    int tried_ = 0;   // engines that have tried to start
    int running_ = 0; // engines alive
    int starts_ = 0;
    QString start_error_;
    std::optional<QString> failure_;
    std::vector<qint64> process_ids_;
};

} // namespace tarnwick::engine
