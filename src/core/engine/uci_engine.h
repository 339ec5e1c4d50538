#pragma once

#include "core/engine/uci_protocol.h"
#include "core/failure.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::engine {

// Anything that goes wrong with the engine process or its protocol. The text is meant for
// the player: it names the executable and what it failed to do.
class EngineError : public FailureError {
public:
    explicit EngineError(const QString& text) : FailureError(Failure::text(text)) {}
};

struct SearchResult {
    // The latest report of each line, by the engine's line number (1 = best).
    std::map<int, InfoReport> lines;
    std::optional<QString> best_move;
    // The engine's own reckoning of how long it searched (its last reported "time").
    qint64 engine_time_ms = 0;
};

// Called with every report of a running search; return false to abandon the search.
using ReportCallback = std::function<bool(const InfoReport&)>;

// One UCI engine running as a child process. Every call blocks its thread with a deadline,
// so a dead or hung engine becomes an EngineError, never a hang. An instance belongs to the
// thread that opened it.
class UciEngine {
public:
    enum class State { starting, idle, searching, stopping, dead };

    struct Timeouts {
        std::chrono::milliseconds handshake{5000};
        std::chrono::milliseconds ready{5000};
        // Longest silence tolerated during a search without a time limit.
        std::chrono::milliseconds silence{30000};
        // Extra time given beyond a search's own time limit, and for answering "stop".
        std::chrono::milliseconds grace{3000};
        std::chrono::milliseconds quit{1000};
    };

    // Starts the executable and completes the handshake; throws EngineError.
    explicit UciEngine(const QString& path, Timeouts timeouts);
    ~UciEngine();
    UciEngine(const UciEngine&) = delete;
    UciEngine& operator=(const UciEngine&) = delete;

    State state() const { return state_; }
    const QString& path() const { return path_; }
    const QString& name() const { return name_; }
    const std::vector<EngineOption>& options() const { return options_; }
    const EngineOption* option(const QString& name) const;

    // Sets a declared option. An unknown option or a value outside its declared bounds is
    // refused with a reason and nothing is sent.
    std::optional<QString> set_option(const QString& name, const QString& value);

    // Searches the position (FEN, plus moves played from it) and returns the latest report of
    // each line. `on_report` sees each report as it arrives; returning false stops the search.
    // `keep_searching`, when given, is also asked between reports (a few times a second), so a
    // caller can break off a deep search whose next report is slow to come.
    SearchResult search(const QString& fen, const SearchLimit& limit, int multipv = 1,
                        const ReportCallback& on_report = {}, const QStringList& moves = {},
                        const std::function<bool()>& keep_searching = {});

    // The engine's move in the position given by FEN alone, or absent when it has none.
    std::optional<QString> play(const QString& fen, const SearchLimit& limit);

    // Sends "isready" and waits for the answer.
    void ping();

    // Makes the engine forget its earlier searches ("ucinewgame": hash and move-ordering
    // tables) and waits until it is ready.
    void new_game();

    // Ends the process: "quit", a bounded wait, then a kill. Never throws.
    void quit();

    int search_count() const { return search_count_; }
    qint64 process_id() const { return process_ ? process_->processId() : 0; }

private:
    void send(const QString& command);
    // The next line from the engine, or absent once `deadline_ms` (on clock_) has passed;
    // throws when the process dies or floods its output.
    std::optional<QString> read_line(qint64 deadline_ms);
    [[noreturn]] void fail(const QString& what);
    void handshake();
    void set_multipv(int lines);

    QString path_;
    Timeouts timeouts_;
    std::unique_ptr<QProcess> process_;
    QByteArray buffer_;
    QElapsedTimer clock_;
    State state_ = State::starting;
    QString name_;
    std::vector<EngineOption> options_;
    int multipv_ = 1;
    int search_count_ = 0;
    bool flooded_ = false;
};

// Starts the engine at `path` and completes the handshake; throws EngineError.
std::unique_ptr<UciEngine> open_stockfish(const QString& path);

} // namespace tarnwick::engine
