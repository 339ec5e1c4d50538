#include "core/library/review_queue_worker.h"

#include "app/analysis_limits.h"
#include "core/engine/engine_budget.h"
#include "core/engine/search_cache.h"
#include "core/engine/search_runs.h"
#include "core/engine/stockfish_analyzer.h"
#include "core/library/library_game.h"
#include "core/library/stored_review.h"
#include "core/review/move_classification.h"
#include "data/engine_path.h"
#include "data/library_store.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <cmath>
#include <deque>
#include <memory>

namespace tarnwick::library {

namespace {

// The cache of one engine at one depth and hash size over the library's table, keyed by each
// search's context; rows of older versions, keyed by a position alone, no longer match. New
// searches are written with the review of their game, in one transaction per game.
class LibrarySearchCache : public engine::SearchCache {
public:
    LibrarySearchCache(LibraryStore& store, QString engine, int depth, int hash_mb)
        : store_(store), prefix_(QString("%1|%2|%3MB|run:").arg(engine).arg(depth).arg(hash_mb)) {}

    std::optional<engine::SearchResult> find(const QString& context) override {
        const QString key = prefix_ + context;
        if (const auto it = pending_.constFind(key); it != pending_.cend()) {
            return engine::decode_search(*it);
        }
        if (auto bytes = store_.cached_search(key)) {
            return engine::decode_search(*bytes);
        }
        return std::nullopt;
    }
    void store(const QString& context, const engine::SearchResult& result) override {
        pending_.insert(prefix_ + context, engine::encode_search(result));
    }
    std::optional<LibraryError> flush() {
        QList<QPair<QString, QByteArray>> rows;
        for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
            rows.append({it.key(), it.value()});
        }
        pending_.clear();
        return rows.isEmpty() ? std::nullopt : store_.cache_searches(rows);
    }

private:
    LibraryStore& store_;
    QString prefix_;
    QHash<QString, QByteArray> pending_;
};

// However short the games, no more than this many wait behind the current one.
constexpr size_t MOST_GAMES_AHEAD = 16;

// The engine as reviews name it: its file, since that is what decides its searches.
QString engine_label(const QString& path) {
    const QFileInfo info(path);
    const QFileInfo target(info.canonicalFilePath().isEmpty() ? path : info.canonicalFilePath());
    return QString("%1 %2").arg(target.fileName()).arg(target.size());
}

} // namespace

ReviewQueueWorker::ReviewQueueWorker(QString library_path, QString language, int engines,
                                     QObject* parent)
    : Worker(parent), library_path_(std::move(library_path)), language_(std::move(language)),
      engines_(std::max(1, engines)) {
    qRegisterMetaType<tarnwick::library::QueueProgress>();
}

void ReviewQueueWorker::set_paused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    resumed_.notify_all();
}

bool ReviewQueueWorker::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void ReviewQueueWorker::wake() {
    resumed_.notify_all();
}

bool ReviewQueueWorker::wait_while_paused() {
    std::unique_lock lock(mutex_);
    resumed_.wait(lock, [this] { return !paused_ || stop_requested(); });
    return !stop_requested();
}

void ReviewQueueWorker::work() {
    auto opened = LibraryStore::open(library_path_);
    if (auto* error = std::get_if<LibraryError>(&opened)) {
        fail(Failure{error->code, {}, error->detail});
        return;
    }
    LibraryStore& store = *std::get<std::unique_ptr<LibraryStore>>(opened);
    const QString engine_path = engine_path_ ? *engine_path_ : get_stockfish_path(language_);
    const QString engine = engine_label(engine_path);

    QueueProgress state;
    {
        const QueueCounts counts = store.queue_counts();
        state.done = counts.done + counts.failed;
        state.total = counts.total();
    }
    std::shared_ptr<engine::SearchPool> pool;
    int pool_depth = 0;
    int pool_engines = 1;
    int pool_hash_mb = 0;
    // A game after the current one, its searches already queued behind the current one's.
    struct Ahead {
        qint64 game_id = 0;
        std::unique_ptr<LibrarySearchCache> cache;
        std::unique_ptr<engine::StockfishAnalyzer> analyzer; // goes before its cache
    };
    // Games after the current one, in queue order.
    std::deque<std::unique_ptr<Ahead>> ahead;
    // The pace of games that needed the engines; those served by the cache say nothing.
    double timed_seconds = 0.0;
    int timed_games = 0;

    while (!stop_requested()) {
        if (!wait_while_paused()) {
            break;
        }
        const std::optional<QueueEntry> entry = store.next_pending();
        if (!entry) {
            emit queue_done(state);
            return;
        }
        state.game_id = entry->game_id;
        state.game_percent = 0;
        emit progress(state);
        const std::optional<LibraryGame> game = store.game(entry->game_id);
        const std::optional<chess::Game> pgn = game ? pgn_game(*game) : std::nullopt;
        if (!game || !pgn) {
            store.finish_queued(entry->game_id, QStringLiteral("The stored game does not read."));
            ++state.done;
            emit game_finished(entry->game_id, 0, QStringLiteral("The stored game does not read."));
            continue;
        }

        const AnalysisLimit limit = analysis_limit(double(entry->depth));
        if (!pool || pool->broken() || pool_depth != entry->depth) {
            ahead.clear();
            pool.reset();
            const std::optional<qint64> free_mb = engine::free_memory_mb();
            const int engines = engine::analysis_engines_in_memory(engines_, free_mb);
            pool_hash_mb = engine::analysis_hash_mb(engines, free_mb);
            pool = std::make_shared<engine::SearchPool>(
                engine::SearchPool::Options{engine_path, engine::review_search_limit(limit),
                                            REVIEW_MULTIPV, engines, pool_hash_mb});
            pool_depth = entry->depth;
            pool_engines = engines;
        }
        const auto prepare = [&](qint64 game_id, const chess::Game& pgn, int depth) {
            auto review = std::make_unique<Ahead>();
            review->game_id = game_id;
            review->analyzer = std::make_unique<engine::StockfishAnalyzer>(
                engine_path, analysis_limit(double(depth)), book_path_, engines_);
            review->analyzer->share_engines(pool);
            review->cache =
                std::make_unique<LibrarySearchCache>(store, engine, depth, pool_hash_mb);
            if (cache_enabled_) {
                review->analyzer->set_search_cache(review->cache.get());
            }
            try {
                review->analyzer->queue(pgn);
            } catch (const std::exception&) {
                // No engine starts: the analysis itself reports it.
            }
            return review;
        };
        std::unique_ptr<Ahead> current;
        if (!ahead.empty() && ahead.front()->game_id == entry->game_id) {
            current = std::move(ahead.front());
            ahead.pop_front();
        } else {
            ahead.clear(); // the queue changed
            current = prepare(entry->game_id, *pgn, entry->depth);
        }
        // The next games' searches are queued now, enough for two runs an engine, so the
        // engines that finish this game's last searches go on with them instead of waiting.
        // The current game is the first pending one; those queued ahead follow it unless the
        // queue changed meanwhile.
        const QList<QueueEntry> pending = store.pending_entries(int(MOST_GAMES_AHEAD) + 1);
        qsizetype at = 1;
        while (at - 1 < qsizetype(ahead.size()) && at < pending.size() &&
               ahead[size_t(at - 1)]->game_id == pending[at].game_id) {
            ++at;
        }
        ahead.resize(size_t(at - 1));
        size_t positions = 0;
        for (const auto& queued : ahead) {
            positions += queued->analyzer->queued_positions();
        }
        const size_t wanted = size_t(pool_engines) * 2 * engine::SEARCH_RUN_LENGTH;
        while (at < pending.size() && positions < wanted && pending[at].depth == entry->depth) {
            const std::optional<LibraryGame> next_game = store.game(pending[at].game_id);
            const std::optional<chess::Game> next_pgn =
                next_game ? pgn_game(*next_game) : std::nullopt;
            if (!next_pgn) {
                break; // reported when its turn comes
            }
            ahead.push_back(prepare(pending[at].game_id, *next_pgn, pending[at].depth));
            positions += ahead.back()->analyzer->queued_positions();
            ++at;
        }
        engine::StockfishAnalyzer& analyzer = *current->analyzer;
        LibrarySearchCache& cache = *current->cache;
        const QElapsedTimer game_timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        const int pending_after = store.queue_counts().pending - 1;
        const auto interrupted = [this] { return stop_requested() || paused(); };
        const engine::GameAnalysis outcome = analyzer.analyze(
            *pgn, language_,
            [&](int percent, std::optional<int> game_seconds_left) {
                state.game_percent = percent;
                // The games after this one at the pace of those timed so far.
                const double per_game = timed_games > 0 ? timed_seconds / timed_games
                                                        : double(game_timer.elapsed()) / 1000.0 /
                                                              std::max(0.01, percent / 100.0);
                if (game_seconds_left || timed_games > 0) {
                    state.seconds_left = int(std::ceil(game_seconds_left.value_or(0) +
                                                       per_game * std::max(0, pending_after)));
                }
                emit progress(state);
            },
            {}, interrupted);
        state.cache_hits += analyzer.cache_hits();
        state.searches += analyzer.searches();
        state.shared += analyzer.shared_positions();
        if (auto error = cache.flush()) {
            fail(Failure{error->code, {}, error->detail});
            return;
        }
        if (interrupted()) {
            ahead.clear(); // no engine works while the queue is paused or stopping
            continue;      // stays pending: done again from its start, its searches from the cache
        }
        QString error;
        qint64 review_id = 0;
        if (outcome.error) {
            error = *outcome.error;
        } else {
            const auto records = review::classify(*outcome.results, *pgn).first;
            auto stored = store_review(store, *game, *pgn, records, outcome.accuracy.value_or(0.0),
                                       entry->depth, engine);
            if (auto* failed = std::get_if<LibraryError>(&stored)) {
                // A full disk stops the queue; the game stays queued for later.
                fail(Failure{failed->code, {}, failed->detail});
                return;
            }
            review_id = std::get<qint64>(stored);
        }
        if (auto failed = store.finish_queued(entry->game_id, error)) {
            fail(Failure{failed->code, {}, failed->detail});
            return;
        }
        if (analyzer.searches() > 0) {
            ++timed_games;
            timed_seconds += double(game_timer.elapsed()) / 1000.0;
        }
        ++state.done;
        state.game_percent = 100;
        emit game_finished(entry->game_id, review_id, error);
        emit progress(state);
    }
}

} // namespace tarnwick::library

#include "moc_review_queue_worker.cpp"
