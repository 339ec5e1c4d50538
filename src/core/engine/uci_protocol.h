#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace tarnwick::engine {

// A score as the engine reports it: from the point of view of the side to move in the
// searched position.
struct UciScore {
    std::optional<int> cp;
    std::optional<int> mate;
    bool lowerbound = false;
    bool upperbound = false;
};

// One "info" line of a search.
struct InfoReport {
    std::optional<int> depth;
    std::optional<int> seldepth;
    std::optional<int> multipv;
    std::optional<qint64> time_ms;
    std::optional<qint64> nodes;
    std::optional<UciScore> score;
    QStringList pv;
    // Not part of the line: stamped by the connection from the searched position so that a
    // report can be turned to White's point of view on its own.
    bool white_to_move = true;

    // Lines such as "info string ..." or "info depth 9 currmove e2e4" say nothing about a line.
    bool describes_line() const { return score.has_value() || !pv.isEmpty(); }
};

// An option the engine declares in its handshake, bounds kept as text: an engine may
// declare a bound that is no number.
struct EngineOption {
    QString name;
    QString type; // check, spin, combo, button, string
    QString default_value;
    QString min;
    QString max;
    QStringList vars;

    std::optional<qint64> min_value() const;
    std::optional<qint64> max_value() const;
};

struct BestMove {
    std::optional<QString> move; // absent for "(none)" or "0000"
    std::optional<QString> ponder;
};

// Pure readers of the engine's lines; each returns absent for a line of another kind.
std::optional<InfoReport> parse_info(const QString& line);
std::optional<EngineOption> parse_option(const QString& line);
std::optional<BestMove> parse_bestmove(const QString& line);

// Both players' clocks as "go wtime ... winc ..." gives them, so the engine budgets its own
// time.
struct GoClock {
    qint64 white_ms = 0;
    qint64 black_ms = 0;
    qint64 white_increment_ms = 0;
    qint64 black_increment_ms = 0;
};

// The "go" parameters for a limit; empty when nothing limits the search.
struct SearchLimit {
    std::optional<int> depth;
    std::optional<std::chrono::milliseconds> movetime;
    std::optional<qint64> nodes;
    std::optional<GoClock> clock = std::nullopt;
};
QString go_command(const SearchLimit& limit);

} // namespace tarnwick::engine
