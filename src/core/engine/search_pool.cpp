/*
 * Feeds runs of positions to engine processes, each driven by its own thread in serve, while
 * callers block in take for one result at a time. A submitted list becomes a set of run states,
 * which equal runs share, and engines fill in their results position by position. Lists, runs and
 * counters are guarded by one mutex, and one condition variable wakes engines and callers alike. A
 * failed start only matters when no engine is left, whereas a failed search ends the whole pool.
 */
#include "core/engine/search_pool.h"

#include <QCryptographicHash>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <exception>

namespace tarnwick::engine {

namespace {

// How often a waiting caller asks whether to stop.
constexpr auto STOP_POLL = std::chrono::milliseconds(20);

} // namespace

SearchPool::SearchPool(Options options) : options_(std::move(options)) {
    // With no engines all_gone() would hold from the start and every submit would throw.
    options_.engines = std::max(1, options_.engines);
}

SearchPool::~SearchPool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that an engine thread about to sleep cannot miss the
        // notification. The threads use the pool's members until they finish, hence the wait for
        // each below.
        shutdown_ = true;
    }
    changed_.notify_all();
    for (const auto& thread : threads_) {
        thread->wait();
    }
}

SearchPool::Job SearchPool::submit(std::vector<QString> fens, std::vector<SearchRun> runs,
                                   int* shared) {
    std::sort(runs.begin(), runs.end(),
              [](const SearchRun& a, const SearchRun& b) { return a.begin < b.begin; });
    // One engine takes as long in any order, so it goes in game order and the plies come out
    // steadily. Several take the longest first, so that no long run starts last, except the
    // game's first run, which lets the progress start at once.
    if (options_.engines > 1 && !runs.empty()) {
        // The first run stays in front: costs 5, 9, 2, 9 in game order become 5, 9, 9, 2, and
        // equal costs keep their game order.
        std::stable_sort(runs.begin() + 1, runs.end(),
                         [](const SearchRun& a, const SearchRun& b) { return a.cost > b.cost; });
    }
    std::unique_lock lock(mutex_);
    const Job id = ++last_job_;
    JobState& job = jobs_.emplace_back();
    job.id = id;
    int served = 0;
    job.where.assign(fens.size(), {nullptr, 0});
    for (const SearchRun& run : runs) {
        // An empty run or one reaching past the list is skipped; its positions keep a null entry
        // in `where` unless another run covers them.
        if (run.begin >= run.end || run.end > fens.size()) {
            continue;
        }
        std::vector<QString> run_fens(fens.begin() + qsizetype(run.begin),
                                      fens.begin() + qsizetype(run.end));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QString& fen : run_fens) {
            // The separator keeps the boundaries between positions in the key, so "ab", "c" and
            // "a", "bc" do not hash alike.
            hash.addData(fen.toUtf8());
            hash.addData("\n");
        }
        const QByteArray key = hash.result();
        std::shared_ptr<RunState> state;
        if (const auto held = held_runs_.find(key); held != held_runs_.end()) {
            // The map holds only weak pointers: the lists that want a run, and the engine working
            // on it, keep it alive.
            state = held->second.lock();
        }
        if (state) {
            served += int(state->fens.size());
        } else {
            state = std::make_shared<RunState>();
            state->results.assign(run_fens.size(), std::nullopt);
            state->fens = std::move(run_fens);
            state->key = key;
            held_runs_[key] = state;
        }
        ++state->holders;
        for (size_t at = 0; at < state->fens.size(); ++at) {
            // The raw pointer stays valid because the same list owns the run through `runs`, and
            // both go together in drop.
            job.where[run.begin + at] = {state.get(), at};
        }
        job.runs.push_back(std::move(state));
    }
    if (shared) {
        *shared = served;
    }
    // The new threads may start at once, but they cannot report in until the wait below lets go of
    // the mutex.
    if (threads_.empty()) {
        process_ids_.assign(size_t(options_.engines), 0);
        for (size_t slot = 0; slot < size_t(options_.engines); ++slot) {
            threads_.emplace_back(QThread::create([this, slot] { serve(slot); }));
            threads_.back()->start();
        }
    }
    changed_.notify_all();
    changed_.wait(lock, [this] { return running_ > 0 || all_gone(); });
    if (running_ == 0) {
        drop(id);
        throw EngineError(start_error_);
    }
    return id;
}

SearchPool::Job SearchPool::submit(std::vector<QString> fens) {
    std::vector<SearchRun> runs = plan_search_runs(fens);
    return submit(std::move(fens), std::move(runs));
}

bool SearchPool::all_gone() const {
    // `running_` alone is not enough: while 3 engines start and 1 has failed, it is 0 but `tried_`
    // is 1, so there is still hope.
    return running_ == 0 && tried_ == int(threads_.size());
}

SearchPool::JobState* SearchPool::find(Job job) {
    const auto it = std::find_if(jobs_.begin(), jobs_.end(),
                                 [job](const JobState& state) { return state.id == job; });
    return it == jobs_.end() ? nullptr : &*it;
}

void SearchPool::drop(Job job) {
    const auto it = std::find_if(jobs_.begin(), jobs_.end(),
                                 [job](const JobState& state) { return state.id == job; });
    if (it == jobs_.end()) {
        return;
    }
    for (const std::shared_ptr<RunState>& run : it->runs) {
        // Holders are counted apart from the shared pointers, since an engine thread keeps one
        // too. At zero the key goes as well, so a later equal run starts afresh instead of joining
        // one whose searches are being abandoned.
        if (--run->holders == 0) {
            held_runs_.erase(run->key);
        }
    }
    jobs_.erase(it);
}

void SearchPool::release(Job job) {
    {
        std::lock_guard lock(mutex_);
        drop(job);
    }
    changed_.notify_all();
}

std::optional<SearchResult> SearchPool::take(Job job, size_t index,
                                             const std::function<bool()>& should_stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Looked up again on each round, because the list may have been released, or moved within
        // the deque, while the lock was free.
        const JobState* state = find(job);
        const RunState* run =
            state && index < state->where.size() ? state->where[index].first : nullptr;
        // Checked before any failure, so results finished earlier can still be read after the pool
        // has broken.
        if (run && run->results[state->where[index].second]) {
            return run->results[state->where[index].second];
        }
        if (failure_) {
            throw EngineError(*failure_);
        }
        if (all_gone()) {
            throw EngineError(start_error_.isEmpty() ? QStringLiteral("the engine is not running.")
                                                     : start_error_);
        }
        if (!run) { // released, or a position this list does not search
            return std::nullopt;
        }
        changed_.wait_for(lock, STOP_POLL);
        if (should_stop) {
            // The callback runs without the lock: it may be slow, and one that calls back into the
            // pool would otherwise deadlock.
            lock.unlock();
            const bool stop = should_stop();
            lock.lock();
            if (stop) {
                drop(job);
                changed_.notify_all();
                return std::nullopt;
            }
        }
    }
}

void SearchPool::serve(size_t slot) {
    std::unique_ptr<UciEngine> engine;
    try {
        engine = open_stockfish(options_.engine_path);
        // One thread each: the engines themselves are the parallelism.
        if (engine->option("Threads")) {
            engine->set_option("Threads", "1");
        }
        if (options_.hash_mb > 0) {
            if (const EngineOption* hash = engine->option("Hash")) {
                qint64 size = options_.hash_mb;
                // Brought into the range the engine declares: 8 with a minimum of 16 becomes 16. A
                // bound it does not declare changes nothing.
                size = std::max(size, hash->min_value().value_or(size));
                size = std::min(size, hash->max_value().value_or(size));
                engine->set_option("Hash", QString::number(size));
            }
        }
        // Whatever throws up to here counts as a failed start and leaves the other engines
        // working.
        engine->ping();
    } catch (const std::exception& error) {
        if (engine) {
            engine->quit();
        }
        std::lock_guard lock(mutex_);
        if (start_error_.isEmpty()) {
            start_error_ = QString::fromUtf8(error.what());
        }
        ++tried_;
        changed_.notify_all();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++tried_;
        ++running_;
        ++starts_;
        process_ids_[slot] = engine->process_id();
    }
    changed_.notify_all();

    // The run under way and the next position in it.
    std::shared_ptr<RunState> run;
    size_t at = 0;
    for (;;) {
        QString fen;
        bool run_starts = false;
        {
            std::unique_lock lock(mutex_);
            std::shared_ptr<RunState> next;
            // The condition also picks the work, in order of preference: the next position of the
            // run in hand while some list wants it, then a run not yet taken. It changes
            // `next_run` and `next`, which is sound because it is evaluated under the lock.
            changed_.wait(lock, [&] {
                if (shutdown_ || failure_) {
                    return true;
                }
                if (run && at < run->fens.size() && run->holders > 0) {
                    return true;
                }
                // The oldest list with a run nobody has taken.
                for (JobState& queued : jobs_) {
                    // A shared run may have been taken through another list, so it is passed over
                    // here; its results reach this list through the shared state.
                    while (queued.next_run < queued.runs.size() &&
                           queued.runs[queued.next_run]->taken) {
                        ++queued.next_run;
                    }
                    if (queued.next_run < queued.runs.size()) {
                        next = queued.runs[queued.next_run++];
                        return true;
                    }
                }
                return false;
            });
            if (shutdown_ || failure_) {
                break;
            }
            if (next) {
                run = std::move(next);
                // Marked under the same lock that chose it, so no two engines get the same run.
                run->taken = true;
                at = 0;
                run_starts = true;
            }
            fen = run->fens[at];
        }
        // Takes the mutex itself, so the search has to be called with it released. The bare
        // pointer is good for that long because `run` keeps the state alive.
        const auto wanted = [this, held = run.get()] {
            std::lock_guard lock(mutex_);
            return !shutdown_ && !failure_ && held->holders > 0;
        };
        try {
            // Cleared only between runs: within one, the engine carries over what it learned from
            // earlier positions, so a run stays with one engine and is searched in order.
            if (run_starts) {
                engine->new_game();
            }
            SearchResult result =
                engine->search(fen, options_.limit, options_.multipv, {}, {}, wanted);
            std::lock_guard lock(mutex_);
            // A search broken off is not the search asked for, so it is never kept.
            if (run->holders > 0 && !shutdown_) {
                run->results[at] = std::move(result);
            }
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex_);
            if (!failure_) {
                // The first error is kept for the callers; once it is set, the other engines'
                // searches are no longer wanted and their loops end.
                failure_ = QString::fromUtf8(error.what());
            }
            changed_.notify_all();
            break;
        }
        ++at;
        changed_.notify_all();
    }
    engine->quit();
    {
        std::lock_guard lock(mutex_);
        // When the last engine leaves, all_gone() turns true, and the notification lets waiting
        // callers throw instead of waiting on.
        --running_;
        process_ids_[slot] = 0;
    }
    changed_.notify_all();
}

bool SearchPool::broken() const {
    std::lock_guard lock(mutex_);
    // Before the first submit there are no threads and all_gone() is trivially true, yet the pool
    // is merely unused.
    return failure_.has_value() || (!threads_.empty() && all_gone());
}

int SearchPool::engines_running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int SearchPool::engine_starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

std::vector<qint64> SearchPool::process_ids() const {
    std::lock_guard lock(mutex_);
    return process_ids_;
}

} // namespace tarnwick::engine
