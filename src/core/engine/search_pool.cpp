#include "core/engine/search_pool.h"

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
    options_.engines = std::max(1, options_.engines);
}

SearchPool::~SearchPool() {
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
    }
    changed_.notify_all();
    for (const auto& thread : threads_) {
        thread->wait();
    }
}

void SearchPool::submit(std::vector<QString> fens) {
    std::unique_lock lock(mutex_);
    ++generation_;
    results_.assign(fens.size(), std::nullopt);
    fens_ = std::move(fens);
    next_ = 0;
    stopped_ = false;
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
        throw EngineError(start_error_);
    }
}

bool SearchPool::all_gone() const {
    return running_ == 0 && tried_ == int(threads_.size());
}

std::optional<SearchResult> SearchPool::take(size_t index,
                                             const std::function<bool()>& should_stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (index < results_.size() && results_[index]) {
            return results_[index];
        }
        if (failure_) {
            stopped_ = true;
            changed_.notify_all();
            throw EngineError(*failure_);
        }
        if (all_gone()) {
            throw EngineError(start_error_.isEmpty() ? QStringLiteral("the engine is not running.")
                                                     : start_error_);
        }
        if (stopped_ || index >= fens_.size()) {
            return std::nullopt;
        }
        changed_.wait_for(lock, STOP_POLL);
        if (should_stop) {
            lock.unlock();
            const bool stop = should_stop();
            lock.lock();
            if (stop) {
                stopped_ = true;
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
                size = std::max(size, hash->min_value().value_or(size));
                size = std::min(size, hash->max_value().value_or(size));
                engine->set_option("Hash", QString::number(size));
            }
        }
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

    size_t index = 0;
    size_t end = 0;
    int generation = -1;
    for (;;) {
        QString fen;
        bool run_starts = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return shutdown_ || failure_ ||
                       (!stopped_ &&
                        ((generation == generation_ && index < end) || next_ < fens_.size()));
            });
            if (shutdown_ || failure_) {
                break;
            }
            if (generation != generation_ || index >= end) {
                index = next_;
                end = std::min(next_ + SEARCH_RUN_LENGTH, fens_.size());
                next_ = end;
                generation = generation_;
                run_starts = true;
            }
            fen = fens_[index];
        }
        const auto wanted = [this, generation] {
            std::lock_guard lock(mutex_);
            return !shutdown_ && !stopped_ && !failure_ && generation_ == generation;
        };
        try {
            if (run_starts) {
                engine->new_game();
            }
            SearchResult result =
                engine->search(fen, options_.limit, options_.multipv, {}, {}, wanted);
            std::lock_guard lock(mutex_);
            // A search broken off is not the search asked for, so it is never kept.
            if (!shutdown_ && !stopped_ && generation_ == generation) {
                results_[index] = std::move(result);
            }
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex_);
            if (!failure_) {
                failure_ = QString::fromUtf8(error.what());
            }
            changed_.notify_all();
            break;
        }
        ++index;
        changed_.notify_all();
    }
    engine->quit();
    {
        std::lock_guard lock(mutex_);
        --running_;
        process_ids_[slot] = 0;
    }
    changed_.notify_all();
}

bool SearchPool::broken() const {
    std::lock_guard lock(mutex_);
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
