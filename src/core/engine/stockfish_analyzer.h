#pragma once

#include "app/analysis_limits.h"
#include "chess/game.h"
#include "core/engine/analysis_result.h"
#include "core/engine/search_cache.h"
#include "core/engine/search_pool.h"
#include "core/engine/uci_engine.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick::chess {
class PolyglotBook;
}

namespace tarnwick::engine {

inline constexpr qint64 REVIEW_NODE_CAP_AT_14 = 4'000'000;
// Most nodes one review search at `depth` may take; reaching it is counted, not hidden.
qint64 review_node_cap(int depth);
// What one position search of a full-game analysis asks of the engine.
SearchLimit review_search_limit(const AnalysisLimit& limit);
// The nodes a search took, as the engine last reported them.
qint64 search_nodes(const SearchResult& search);

// The outcome of one full-game analysis: results and accuracy, or an error text.
struct GameAnalysis {
    std::optional<QList<AnalysisResult>> results;
    std::optional<QString> error;
    std::optional<double> accuracy;
};

// Runs the engine over every ply of a game. One analyzer serves one analysis: `analyze`
// always closes its engines and the book before it returns. The searches of a game are
// spread over `engines` engine processes (at most one per search), the results still taken
// in game order; a pool handed over with `share_engines` serves several games instead.
class StockfishAnalyzer {
public:
    // `seconds_left`: the time the remaining searches will take at the pace of those done so
    // far; absent until one is done.
    using ProgressCallback = std::function<void(int percent, std::optional<int> seconds_left)>;
    using MoveCallback =
        std::function<void(int index, int total, const QString& san, const QString& fen_after,
                           const AnalysisResult& record)>;
    using StopCallback = std::function<bool()>;

    // An absent engine path is looked up at start, an absent book path likewise.
    explicit StockfishAnalyzer(std::optional<QString> engine_path = std::nullopt,
                               AnalysisLimit limit = ENGINE_LIMIT,
                               std::optional<QString> book_path = std::nullopt, int engines = 1);
    ~StockfishAnalyzer();
    StockfishAnalyzer(const StockfishAnalyzer&) = delete;
    StockfishAnalyzer& operator=(const StockfishAnalyzer&) = delete;

    // Errors of the engine during a search (EngineError) are thrown after the engines have
    // been closed; every other failure comes back as the error text. A stop breaks off the
    // searches under way at once and keeps the plies done.
    // The main line of `game` is reviewed; a game whose reading broke off is refused.
    GameAnalysis analyze(const chess::Game& game, const QString& language,
                         const ProgressCallback& on_progress = {}, const MoveCallback& on_move = {},
                         const StopCallback& should_stop = {});

    // Hands `game`'s searches to the shared engines now, behind those already queued, so that
    // they start as soon as an engine is free (the next game of a file, while this one's last
    // searches run); `analyze` of the same game then takes them. Without shared engines, or
    // for a game `analyze` would refuse, it does nothing. EngineError when no engine starts.
    void queue(const chess::Game& game);
    // Positions `queue` handed to the engines and `analyze` has not taken up yet.
    size_t queued_positions() const { return queued_ ? queued_->searched_positions : 0; }

    // Searches with these engines (started with this analyzer's limit and REVIEW_MULTIPV)
    // rather than starting its own; they outlive `close`.
    void share_engines(std::shared_ptr<SearchPool> pool) { shared_pool_ = std::move(pool); }
    // Takes the runs `cache` holds whole from it and gives it every new search; the cache
    // must hold this analyzer's engine, depth and hash size. Null: every position is searched.
    void set_search_cache(SearchCache* cache) { cache_ = cache; }

    // Whether records keep each line's moves (on by default) or only its first move; off
    // exists to measure what keeping them costs.
    void set_keep_lines(bool keep) { keep_lines_ = keep; }

    // Lets go of the engines and closes the book; safe when neither is open.
    void close();

    // What the last analysis cost: engine processes started, searches and the engines' own
    // reckoning of their search time (summed over the engines).
    int engine_starts() const { return engine_starts_; }
    int searches() const { return searches_; }
    // Searches of the last analysis that the node cap ended before they reached the depth.
    int capped_searches() const { return capped_searches_; }
    // Positions of the last analysis taken from the search cache instead of an engine.
    int cache_hits() const { return cache_hits_; }
    // Positions of the last analysis that another game's run on the shared engines served.
    int shared_positions() const { return shared_positions_; }
    qint64 engine_time_ms() const { return engine_time_ms_; }
    // The nodes of the last analysis's searches: unlike times, the same on a loaded machine.
    qint64 engine_nodes() const { return engine_nodes_; }
    // The first running engine's process, or 0.
    qint64 engine_process_id() const;

private:
    enum class BookState { unopened, unusable, open };

    // Which positions a game needs searched, worked out before any engine starts.
    struct Plan {
        struct Ply {
            bool book = false;
            size_t before = 0; // indexes into `fens`
            size_t after = 0;
        };
        std::vector<chess::Move> moves;
        std::vector<Ply> plies;
        std::vector<QString> fens;
        std::vector<QString> contexts; // search_contexts of `fens`
        std::vector<std::optional<SearchResult>> cached;
        std::vector<SearchRun> to_search; // the runs not wholly in the cache
        size_t searched_positions = 0;    // in `to_search`
        int shared_positions = 0;         // of `to_search`, served by another game's runs
        std::optional<SearchPool::Job> job;
    };

    void open_book();
    Plan plan(const chess::Game& game);
    void submit(Plan& plan, const QString& language); // starts the engines if need be
    static SearchPool::Job submit_to(SearchPool& pool, Plan& plan);

    std::optional<QString> engine_path_;
    AnalysisLimit limit_;
    std::optional<QString> book_path_;
    int engines_;
    std::shared_ptr<SearchPool> pool_;
    std::shared_ptr<SearchPool> shared_pool_;
    std::optional<Plan> queued_;
    std::optional<SearchPool::Job> job_; // the list of the analysis under way
    std::unique_ptr<chess::PolyglotBook> book_;
    BookState book_state_ = BookState::unopened;
    bool keep_lines_ = true;
    int engine_starts_ = 0;
    int searches_ = 0;
    int capped_searches_ = 0;
    int cache_hits_ = 0;
    int shared_positions_ = 0;
    SearchCache* cache_ = nullptr;
    qint64 engine_time_ms_ = 0;
    qint64 engine_nodes_ = 0;
};

} // namespace tarnwick::engine
