#include "core/engine/stockfish_analyzer.h"

#include "app/i18n.h"
#include "app/pgn_problem.h"
#include "app/resources.h"
#include "chess/pgn_reader.h"
#include "chess/polyglot.h"
#include "chess/san.h"
#include "core/engine/engine_budget.h"
#include "core/engine/evaluation.h"
#include "data/engine_path.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace tarnwick::engine {

namespace {

QString from_std(const std::string& text) {
    return QString::fromStdString(text);
}

EngineScore engine_score_of(const SearchResult& search) {
    const auto best = search.lines.find(1);
    if (best == search.lines.end() || !best->second.score) {
        return std::monostate{};
    }
    const UciScore& score = *best->second.score;
    if (score.mate) {
        if (*score.mate == 0) {
            return QStringLiteral("Checkmate");
        }
        return QString("Checkmate in %1").arg(*score.mate);
    }
    if (score.cp) {
        return *score.cp;
    }
    return std::monostate{};
}

std::optional<InfoReport> best_line(const SearchResult& search) {
    const auto best = search.lines.find(1);
    if (best == search.lines.end()) {
        return std::nullopt;
    }
    return best->second;
}

// The lines of a search, best first, each with its moves (up to KEPT_LINE_PLIES) or, when
// `keep` is off, only its first move; lines without moves are left out.
QList<CandidateLine> candidate_lines(const SearchResult& search, bool keep) {
    QList<CandidateLine> lines;
    for (const auto& [number, line] : search.lines) {
        if (line.pv.isEmpty()) {
            continue;
        }
        const EvalPair pair = read_score(line);
        lines.append({line.pv.first(), pair.cp, pair.mate,
                      keep ? line.pv.mid(0, KEPT_LINE_PLIES) : QStringList{}});
    }
    return lines;
}

// The start position is unusable when the FEN tag does not read or the position is illegal.
bool start_is_valid(const chess::Game& game) {
    if (const auto fen = game.header("FEN")) {
        const auto parsed = chess::Position::from_fen(*fen);
        if (!parsed || !parsed->is_valid()) {
            return false;
        }
    }
    return game.start().is_valid();
}

} // namespace

qint64 review_node_cap(int depth) {
    // Four million nodes at depth 14, doubling with each ply: five times the most any search
    // of the test games needed at depths 12 and 14, so that the depth, not the cap, ends a
    // search nearly always.
    const int shift = std::clamp(depth - 14, -8, 10);
    return shift >= 0 ? REVIEW_NODE_CAP_AT_14 << shift : REVIEW_NODE_CAP_AT_14 >> -shift;
}

// The engine's own node budget instead of a wall-clock cap: a busy machine searches as many
// nodes as a quiet one, so a review at a depth gives the same records under any load.
SearchLimit review_search_limit(const AnalysisLimit& limit) {
    return SearchLimit{limit.depth, std::nullopt, review_node_cap(limit.depth)};
}

qint64 search_nodes(const SearchResult& search) {
    qint64 nodes = 0;
    for (const auto& [number, line] : search.lines) {
        nodes = std::max(nodes, line.nodes.value_or(0));
    }
    return nodes;
}

StockfishAnalyzer::StockfishAnalyzer(std::optional<QString> engine_path, AnalysisLimit limit,
                                     std::optional<QString> book_path, int engines)
    : engine_path_(std::move(engine_path)), limit_(limit), book_path_(std::move(book_path)),
      engines_(std::max(1, engines)) {}

StockfishAnalyzer::~StockfishAnalyzer() {
    close();
}

void StockfishAnalyzer::close() {
    if (pool_) {
        for (const auto& job : {job_, queued_ ? queued_->job : std::nullopt}) {
            if (job) {
                pool_->release(*job);
            }
        }
    } else if (queued_ && queued_->job && shared_pool_) {
        shared_pool_->release(*queued_->job);
    }
    job_.reset();
    queued_.reset();
    pool_.reset();
    book_.reset();
    if (book_state_ == BookState::open) {
        book_state_ = BookState::unopened;
    }
}

qint64 StockfishAnalyzer::engine_process_id() const {
    if (pool_) {
        for (const qint64 id : pool_->process_ids()) {
            if (id != 0) {
                return id;
            }
        }
    }
    return 0;
}

void StockfishAnalyzer::open_book() {
    if (book_state_ != BookState::unopened) {
        return;
    }
    book_state_ = BookState::unusable;
    const std::optional<QString> path = book_path_ ? book_path_ : get_opening_book_path();
    if (!path) {
        return;
    }
    auto opened = chess::PolyglotBook::open(path->toStdString());
    if (opened) {
        book_ = std::make_unique<chess::PolyglotBook>(std::move(*opened));
        book_state_ = BookState::open;
    }
}

StockfishAnalyzer::Plan StockfishAnalyzer::plan(const chess::Game& game) {
    open_book();
    Plan planned;
    planned.moves = game.main_line();
    const std::vector<chess::Move>& moves = planned.moves;
    // Which positions need a search is known before any engine starts: a book move needs
    // none, and the after-search of one ply is the before-search of the next. Knowing them
    // all lets several engines search ahead while the plies are reported in order.
    planned.plies.resize(moves.size());
    std::vector<QString>& fens = planned.fens;
    chess::Position board = game.start();
    bool chained = false;
    for (size_t i = 0; i < moves.size(); ++i) {
        Plan::Ply& ply = planned.plies[i];
        if (book_ && int(i) < BOOK_MAX_PLIES) {
            try {
                ply.book = book_->contains(board, moves[i], BOOK_MIN_WEIGHT);
            } catch (const std::exception&) {
                ply.book = false;
            }
        }
        if (!ply.book) {
            if (!chained) {
                fens.push_back(from_std(board.fen()));
            }
            ply.before = fens.size() - 1;
        }
        board.push(moves[i]);
        if (!ply.book) {
            fens.push_back(from_std(board.fen()));
            ply.after = fens.size() - 1;
        }
        chained = !ply.book;
    }

    // The whole game is cut first, so the cut and each search's context never depend on the
    // cache. A run the cache holds whole is not searched; any other is searched whole, its
    // cached start too, since its later positions need the hash that start leaves.
    const std::vector<SearchRun> runs = plan_search_runs(fens);
    planned.contexts = search_contexts(fens, runs);
    planned.cached.resize(fens.size());
    for (const SearchRun& run : runs) {
        bool whole = cache_ != nullptr;
        for (size_t i = run.begin; whole && i < run.end; ++i) {
            planned.cached[i] = cache_->find(planned.contexts[i]);
            whole = planned.cached[i].has_value();
        }
        if (!whole) {
            std::fill(planned.cached.begin() + qsizetype(run.begin),
                      planned.cached.begin() + qsizetype(run.end), std::nullopt);
            planned.to_search.push_back(run);
            planned.searched_positions += run.end - run.begin;
        }
    }
    return planned;
}

SearchPool::Job StockfishAnalyzer::submit_to(SearchPool& pool, Plan& planned) {
    return pool.submit(planned.fens, planned.to_search, &planned.shared_positions);
}

void StockfishAnalyzer::submit(Plan& planned, const QString& language) {
    if (planned.job) {
        pool_ = shared_pool_;
        job_ = planned.job;
        shared_positions_ = planned.shared_positions;
        planned.job.reset();
        return;
    }
    if (shared_pool_) {
        pool_ = shared_pool_;
    } else {
        const QString path = engine_path_ ? *engine_path_ : get_stockfish_path(language);
        const std::optional<qint64> free_mb = free_memory_mb();
        const int engines = analysis_engines_in_memory(
            std::min<int>(engines_, int(planned.to_search.size())), free_mb);
        pool_ = std::make_shared<SearchPool>(
            SearchPool::Options{path, review_search_limit(limit_), REVIEW_MULTIPV, engines,
                                analysis_hash_mb(engines, free_mb)});
    }
    job_ = submit_to(*pool_, planned);
    shared_positions_ = planned.shared_positions;
}

void StockfishAnalyzer::queue(const chess::Game& game) {
    if (!shared_pool_ || queued_ || pgn_game_problem(game, QStringLiteral("en-US")) ||
        !start_is_valid(game)) {
        return;
    }
    Plan planned = plan(game);
    if (!planned.to_search.empty()) {
        planned.job = submit_to(*shared_pool_, planned);
    }
    queued_ = std::move(planned);
}

GameAnalysis StockfishAnalyzer::analyze(const chess::Game& game, const QString& language,
                                        const ProgressCallback& on_progress,
                                        const MoveCallback& on_move,
                                        const StopCallback& should_stop) {
    struct Closer {
        StockfishAnalyzer* analyzer;
        ~Closer() { analyzer->close(); }
    } closer{this};
    engine_starts_ = 0;
    searches_ = 0;
    capped_searches_ = 0;
    cache_hits_ = 0;
    shared_positions_ = 0;
    engine_time_ms_ = 0;
    engine_nodes_ = 0;

    // The board takes games by the same verdict, so a main line that broke off at a bad
    // move is refused here too rather than reviewed short.
    if (auto problem = pgn_game_problem(game, language)) {
        return {std::nullopt, std::move(problem), std::nullopt};
    }
    if (!start_is_valid(game)) {
        return {std::nullopt, t("pgn_invalid", language), std::nullopt};
    }
    const std::vector<chess::Move> moves = game.main_line();

    Plan planned = [&] {
        if (queued_ && queued_->moves == moves) {
            Plan taken = std::move(*queued_);
            queued_.reset();
            return taken;
        }
        return plan(game);
    }();
    const std::vector<Plan::Ply>& plan = planned.plies;
    const std::vector<std::optional<SearchResult>>& cached = planned.cached;
    const std::vector<QString>& contexts = planned.contexts;
    const size_t to_search = planned.searched_positions;

    chess::Position board = game.start();
    const int total = int(moves.size());
    QList<AnalysisResult> results;
    double score_sum = 0.0;
    QElapsedTimer since_start;
    int starts_before = 0;
    std::optional<std::pair<size_t, SearchResult>> held; // the last search taken
    if (planned.job) { // queued ahead: its engines already search it
        starts_before = shared_pool_->engine_starts();
        submit(planned, language);
        since_start.start();
    }
    const auto take = [&](size_t index) -> std::optional<SearchResult> {
        if (held && held->first == index) {
            return held->second;
        }
        if (cached[index]) {
            ++cache_hits_;
            held.emplace(index, *cached[index]);
            return cached[index];
        }
        std::optional<SearchResult> found = pool_->take(*job_, index, should_stop);
        if (found) {
            ++searches_;
            if (const auto best = best_line(*found);
                best && best->depth && *best->depth < limit_.depth) {
                ++capped_searches_;
            }
            engine_time_ms_ += found->engine_time_ms;
            engine_nodes_ += search_nodes(*found);
            held.emplace(index, *found);
            if (cache_) {
                cache_->store(contexts[index], *found);
            }
        }
        return found;
    };

    for (int index = 1; index <= total; ++index) {
        if (should_stop && should_stop()) {
            break;
        }
        const chess::Move move = moves[size_t(index - 1)];
        const Plan::Ply& ply = plan[size_t(index - 1)];
        const bool white = board.turn() == chess::WHITE;
        AnalysisResult record;
        record.turn_color =
            QString("Turn %1 %2").arg(board.fullmove_number()).arg(white ? "White" : "Black");
        record.move = from_std(chess::to_san(board, move));
        record.move_uci = from_std(move.to_uci());
        record.legal_count = int(board.legal_moves().size());

        if (ply.book) {
            board.push(move);
            record.book = true;
            record.move_score = 1.0;
        } else {
            // The engines start at the first ply that needs them.
            if (!pool_ && to_search > 0) {
                try {
                    starts_before = shared_pool_ ? shared_pool_->engine_starts() : 0;
                    submit(planned, language);
                    since_start.start();
                } catch (const std::exception& error) {
                    return {std::nullopt, QString::fromUtf8(error.what()), std::nullopt};
                }
            }
            const std::optional<SearchResult> before = take(ply.before);
            const std::optional<SearchResult> after = before ? take(ply.after) : std::nullopt;
            if (!after) {
                break; // stopped: the ply under way is dropped
            }
            const std::optional<InfoReport> before_best = best_line(*before);
            if (before_best && !before_best->pv.isEmpty()) {
                record.best_move = before_best->pv.first();
            }
            record.eval_before = read_score(before_best);
            record.alts = candidate_lines(*before, keep_lines_);
            board.push(move);
            record.eval_after = read_score(best_line(*after));
            record.replies = candidate_lines(*after, keep_lines_);
            record.move_score =
                score_move(record.eval_before, record.eval_after, board.is_checkmate(), white);
            record.engine_score = engine_score_of(*after);
        }
        record.fen_after = from_std(board.fen());

        score_sum += record.move_score;
        results.append(record);
        if (on_move) {
            on_move(index, total, record.move, record.fen_after, record);
        }
        if (on_progress) {
            std::optional<int> seconds_left;
            if (searches_ > 0) {
                const double pace = double(since_start.elapsed()) / 1000.0 / searches_;
                seconds_left = int(std::ceil(pace * double(to_search - size_t(searches_))));
            } else if (to_search == 0) {
                seconds_left = 0;
            }
            on_progress(index * 100 / total, seconds_left);
        }
    }

    if (pool_) {
        engine_starts_ = pool_->engine_starts() - starts_before;
    }
    std::optional<double> accuracy;
    if (!results.isEmpty()) {
        accuracy = accuracy_of(score_sum, int(results.size()));
    }
    return {results, std::nullopt, accuracy};
}

} // namespace tarnwick::engine
