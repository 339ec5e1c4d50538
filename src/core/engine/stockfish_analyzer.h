#pragma once

#include "app/config.h"
#include "core/engine/analysis_result.h"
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

// "white", "black" or "" when the username matches neither player tag of the first game.
QString player_side(const QString& pgn_text, const QString& username);

// The outcome of one full-game analysis: results and accuracy, or an error text.
struct GameAnalysis {
    std::optional<QList<AnalysisResult>> results;
    std::optional<QString> error;
    std::optional<double> accuracy;
};

// Runs the engine over every ply of a game. One analyzer serves one analysis: `analyze`
// always closes the engine and the book before it returns.
class StockfishAnalyzer {
public:
    using ProgressCallback = std::function<void(int percent)>;
    using MoveCallback =
        std::function<void(int index, int total, const QString& san, const QString& fen_after,
                           const AnalysisResult& record)>;
    using StopCallback = std::function<bool()>;

    // An absent engine path is looked up at start, an absent book path likewise.
    explicit StockfishAnalyzer(std::optional<QString> engine_path = std::nullopt,
                               AnalysisLimit limit = ENGINE_LIMIT,
                               std::optional<QString> book_path = std::nullopt);
    ~StockfishAnalyzer();
    StockfishAnalyzer(const StockfishAnalyzer&) = delete;
    StockfishAnalyzer& operator=(const StockfishAnalyzer&) = delete;

    // Errors of the engine during a search (EngineError) are thrown after the engine has been
    // closed; every other failure comes back as the error text.
    GameAnalysis analyze(const QString& pgn_text, const QString& language,
                         const ProgressCallback& on_progress = {}, const MoveCallback& on_move = {},
                         const StopCallback& should_stop = {});

    // Quits the engine and closes the book; safe when neither is open.
    void close();

    // What the last analysis cost: engine processes started, searches and the engine's own
    // reckoning of its search time.
    int engine_starts() const { return engine_starts_; }
    int searches() const { return searches_; }
    qint64 engine_time_ms() const { return engine_time_ms_; }
    qint64 engine_process_id() const { return engine_ ? engine_->process_id() : 0; }

private:
    enum class BookState { unopened, unusable, open };

    void open_book();
    SearchResult search(const QString& fen);

    std::optional<QString> engine_path_;
    AnalysisLimit limit_;
    std::optional<QString> book_path_;
    std::unique_ptr<UciEngine> engine_;
    std::unique_ptr<chess::PolyglotBook> book_;
    BookState book_state_ = BookState::unopened;
    int engine_starts_ = 0;
    int searches_ = 0;
    qint64 engine_time_ms_ = 0;
};

} // namespace tarnwick::engine
