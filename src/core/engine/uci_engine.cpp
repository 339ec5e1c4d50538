/*
 * Talks to a chess engine process in UCI text, one command or reply per line, blocking the calling
 * thread while it waits. Construction starts the process and runs the handshake, after which
 * searches, option changes and new games share that one process. Commands other than the final
 * quit go out through `send`, and replies come back through `read_line`, which keeps unfinished
 * text in a buffer between calls. `state_` moves from idle to searching, perhaps to stopping, and
 * back to idle when the engine names its best move. Failures in the conversation end in `fail`,
 * which kills the process and throws, so such an engine cannot be used again.
 */
#include "core/engine/uci_engine.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <algorithm>

namespace tarnwick::engine {

namespace {

// An engine that writes this much without a line break is not speaking UCI.
constexpr qsizetype MAX_LINE_BYTES = 1 << 20;
// Longest single wait in `read_line`, so a long deadline still has the process state rechecked
// about four times a second.
constexpr std::chrono::milliseconds WAIT_SLICE{250};
constexpr std::chrono::milliseconds POLL{100};

// Side to move after the played moves, not in the FEN itself: a FEN with "b" and one move played
// gives White. A FEN without a second field counts as White to move.
bool fen_white_to_move(const QString& fen, qsizetype moves_played) {
    const QStringList fields = fen.split(' ', Qt::SkipEmptyParts);
    const bool white = fields.size() < 2 || fields[1] != "b";
    return moves_played % 2 == 0 ? white : !white;
}

} // namespace

// Returns only with an engine that has finished its handshake and is idle; otherwise it throws.
// The destructor does not run for a constructor that throws, so the failing paths mark the state
// and end the process themselves.
UciEngine::UciEngine(const QString& path, Timeouts timeouts)
    : path_(path), timeouts_(timeouts), process_(std::make_unique<QProcess>()) {
    clock_.start();
    if (path.trimmed().isEmpty()) {
        state_ = State::dead;
        throw EngineError(QStringLiteral("No engine executable was given."));
    }
    process_->setProgram(path);
    // Nothing here reads the error channel, so it is discarded rather than left to pile up in
    // QProcess's buffer.
    process_->setStandardErrorFile(QProcess::nullDevice());
    const QFileInfo info(path);
    // A bare command name found through the search path is usually no existing file here; the
    // engine then inherits this program's working directory.
    if (info.exists()) {
        process_->setWorkingDirectory(info.absolutePath());
    }
#ifdef Q_OS_WIN
    process_->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    process_->start(QIODevice::ReadWrite);
    if (!process_->waitForStarted(int(timeouts_.handshake.count()))) {
        const QString reason = process_->errorString();
        process_->kill();
        state_ = State::dead;
        throw EngineError(QString("Could not start the engine \"%1\": %2").arg(path, reason));
    }
    handshake();
}

UciEngine::~UciEngine() {
    quit();
}

// The pointer leads into `options_`, which grows only during the handshake, so it stays good
// afterwards.
const EngineOption* UciEngine::option(const QString& name) const {
    const auto it = std::find_if(options_.begin(), options_.end(), [&](const EngineOption& o) {
        return o.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return it == options_.end() ? nullptr : &*it;
}

// Never returns normally. Callers rely on that: `read_line` and `ping` have no exit of their own
// after calling it.
void UciEngine::fail(const QString& what) {
    state_ = State::dead;
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(int(timeouts_.quit.count()));
    }
    throw EngineError(QString("Engine \"%1\": %2").arg(path_, what));
}

void UciEngine::send(const QString& command) {
    if (process_->state() != QProcess::Running) {
        fail("the process is no longer running.");
    }
    // One command per line: a line break inside a FEN or an option value must not smuggle
    // in a second command.
    QString line = command;
    line.replace('\r', ' ').replace('\n', ' ');
    process_->write(line.toUtf8() + '\n');
    process_->waitForBytesWritten(int(timeouts_.ready.count()));
}

// `deadline_ms` is a point on `clock_`, not a duration. An absent result means only that the
// deadline passed; a blank line comes back as an empty string, and a flood or an ended process
// throws.
std::optional<QString> UciEngine::read_line(qint64 deadline_ms) {
    for (;;) {
        // Output is drained and searched for a line before the process state is looked at, so
        // complete lines an engine wrote just before exiting are still delivered.
        buffer_ += process_->readAllStandardOutput();
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0) {
            QString line = QString::fromUtf8(buffer_.left(end)).trimmed();
            buffer_.remove(0, end + 1);
            return line;
        }
        if (buffer_.size() > MAX_LINE_BYTES) {
            // Lets `handshake` tell this failure from an early exit and keep its message.
            flooded_ = true;
            fail("it writes output that is not UCI.");
        }
        if (process_->state() == QProcess::NotRunning) {
            const QString how = process_->exitStatus() == QProcess::CrashExit
                                    ? QString("crashed or was killed")
                                    : QString("exited with code %1").arg(process_->exitCode());
            fail(QString("the engine %1 unexpectedly.").arg(how));
        }
        const qint64 remaining = deadline_ms - clock_.elapsed();
        if (remaining <= 0) {
            return std::nullopt;
        }
        process_->waitForReadyRead(int(std::min<qint64>(remaining, WAIT_SLICE.count())));
    }
}

void UciEngine::handshake() {
    const qint64 deadline = clock_.elapsed() + timeouts_.handshake.count();
    bool answered = false;
    try {
        send("uci");
        while (!answered) {
            const std::optional<QString> line = read_line(deadline);
            if (!line) {
                break;
            }
            if (*line == "uciok") {
                answered = true;
            } else if (line->startsWith("id name ")) {
                name_ = line->mid(8).trimmed();
            } else if (auto parsed = parse_option(*line)) {
                options_.push_back(*parsed);
            }
        }
    } catch (const EngineError&) {
        if (flooded_) {
            throw;
        }
        // The process has already ended by now, so this second `fail` only replaces the message
        // with one that suits a wrong executable.
        fail("it ended before completing the UCI handshake; it does not look like a UCI chess "
             "engine.");
    }
    if (!answered) {
        fail(QString("no UCI handshake within %1 seconds; it does not look like a UCI chess "
                     "engine.")
                 .arg(timeouts_.handshake.count() / 1000.0));
    }
    // Options are known, but the engine counts as idle only once it has also answered "isready".
    ping();
    state_ = State::idle;
}

// Lines ahead of "readyok" are read and dropped. The deadline covers the whole exchange, so an
// engine that chatters without answering still fails.
void UciEngine::ping() {
    send("isready");
    const qint64 deadline = clock_.elapsed() + timeouts_.ready.count();
    for (;;) {
        const std::optional<QString> line = read_line(deadline);
        if (!line) {
            fail(QString("no answer to \"isready\" within %1 seconds.")
                     .arg(timeouts_.ready.count() / 1000.0));
        }
        if (*line == "readyok") {
            return;
        }
    }
}

// UCI defines no reply to "ucinewgame"; the ping holds the caller until the engine has dealt with
// it.
void UciEngine::new_game() {
    send("ucinewgame");
    ping();
}

// A refused value comes back as text with nothing sent and the engine still usable; an absent
// result means the command went out. The value is checked before the state, so only an acceptable
// value set at a busy engine ends it.
std::optional<QString> UciEngine::set_option(const QString& name, const QString& value) {
    const EngineOption* declared = option(name);
    if (!declared) {
        return QString("the engine has no option \"%1\"").arg(name);
    }
    if (declared->type == "spin") {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        const auto low = declared->min_value();
        const auto high = declared->max_value();
        // A bound the engine did not declare is not enforced. With 1 to 512 declared, "0", "1024"
        // and "abc" are all refused.
        if (!ok || (low && number < *low) || (high && number > *high)) {
            return QString("%1 is outside the range of \"%2\" (%3 to %4)")
                .arg(value, declared->name, declared->min, declared->max);
        }
    } else if (declared->type == "check" && value != "true" && value != "false") {
        return QString("\"%1\" takes true or false, not %2").arg(declared->name, value);
    } else if (declared->type == "combo" && !declared->vars.contains(value, Qt::CaseInsensitive)) {
        return QString("\"%1\" offers no choice %2").arg(declared->name, value);
    }
    if (state_ != State::idle) {
        fail("an option was set while the engine was busy.");
    }
    send(declared->type == "button"
             ? QString("setoption name %1").arg(declared->name)
             : QString("setoption name %1 value %2").arg(declared->name, value));
    // Keeps the remembered count in step; otherwise `set_multipv` could skip a change that is
    // needed.
    if (declared->name.compare("MultiPV", Qt::CaseInsensitive) == 0) {
        multipv_ = value.toInt();
    }
    return std::nullopt;
}

void UciEngine::set_multipv(int lines) {
    lines = std::max(1, lines);
    if (lines == multipv_ || !option("MultiPV")) {
        return;
    }
    send(QString("setoption name MultiPV value %1").arg(lines));
    multipv_ = lines;
}

// Blocks until the engine's "bestmove" arrives, whether the search ended by itself or was stopped,
// so a stopped search still returns the lines gathered so far. Stops come from `on_report`
// returning false, `keep_searching` returning false, or a deadline passing.
SearchResult UciEngine::search(const QString& fen, const SearchLimit& limit, int multipv,
                               const ReportCallback& on_report, const QStringList& moves,
                               const std::function<bool()>& keep_searching) {
    if (state_ == State::dead) {
        fail("the engine is not running.");
    }
    if (!limit.depth && !limit.movetime && !limit.nodes && !limit.clock) {
        throw std::invalid_argument("a search needs a depth, time, node or clock limit");
    }
    set_multipv(multipv);
    QString position = "position fen " + fen.simplified();
    if (!moves.isEmpty()) {
        position += " moves " + moves.join(' ');
    }
    send(position);
    send(go_command(limit));
    state_ = State::searching;
    ++search_count_;

    const bool white_to_move = fen_white_to_move(fen, moves.size());
    const qint64 started = clock_.elapsed();
    // Only a movetime gives a fixed end: started at 5000 with a movetime of 1000 and a grace of
    // 2000, the stop is due at 8000. Other limits rely on the silence deadline alone.
    const std::optional<qint64> time_deadline =
        limit.movetime
            ? std::optional<qint64>(started + limit.movetime->count() + timeouts_.grace.count())
            : std::nullopt;
    qint64 stop_deadline = 0;
    qint64 last_heard = started;
    qint64 last_asked = started;

    // Only the first request acts, so repeated ones neither send "stop" again nor push the stop
    // deadline back.
    const auto request_stop = [&] {
        if (state_ == State::searching) {
            send("stop");
            state_ = State::stopping;
            stop_deadline = clock_.elapsed() + timeouts_.grace.count();
        }
    };

    SearchResult result;
    for (;;) {
        // The silence deadline moves on with every line heard, while the time deadline stands
        // still. Once stopping, the grace period replaces both, so an engine that keeps reporting
        // cannot prolong it.
        qint64 deadline = last_heard + timeouts_.silence.count();
        if (time_deadline) {
            deadline = std::min(deadline, *time_deadline);
        }
        if (state_ == State::stopping) {
            deadline = stop_deadline;
        }
        const bool polling = keep_searching && state_ == State::searching;
        const std::optional<QString> line =
            read_line(polling ? std::min(deadline, clock_.elapsed() + POLL.count()) : deadline);
        // Asked on a clock, not only in silences: a shallow search can report without pause.
        if (polling && clock_.elapsed() - last_asked >= POLL.count()) {
            last_asked = clock_.elapsed();
            if (!keep_searching()) {
                request_stop();
            }
        }
        // Only a polling slice ran out, not the real deadline, so this silence is no reason to
        // stop.
        if (!line && polling && clock_.elapsed() < deadline) {
            continue;
        }
        if (!line) {
            if (state_ == State::stopping) {
                fail("the engine did not stop its search when asked.");
            }
            request_stop(); // over its own time limit or silent too long
            continue;
        }
        last_heard = clock_.elapsed();
        if (auto best = parse_bestmove(*line)) {
            result.best_move = best->move;
            state_ = State::idle;
            return result;
        }
        std::optional<InfoReport> report = parse_info(*line);
        if (!report || !report->describes_line()) {
            continue;
        }
        report->white_to_move = white_to_move;
        if (report->time_ms) {
            result.engine_time_ms = *report->time_ms;
        }
        result.lines[report->multipv.value_or(1)] = *report;
        // Reports that arrive after a stop still update the result but no longer reach the
        // callback.
        if (on_report && state_ == State::searching) {
            bool go_on = false;
            try {
                go_on = on_report(*report);
            } catch (...) {
                // The callback's exception must not leave a search running: its late "bestmove"
                // would be read as the answer to the next search. The rest is drained first, then
                // the exception goes on.
                request_stop();
                try {
                    while (state_ == State::stopping) {
                        const std::optional<QString> rest = read_line(stop_deadline);
                        if (!rest) {
                            fail("the engine did not stop its search when asked.");
                        }
                        if (parse_bestmove(*rest)) {
                            state_ = State::idle;
                        }
                    }
                } catch (const EngineError&) {
                }
                throw;
            }
            if (!go_on) {
                request_stop();
            }
        }
    }
}

std::optional<QString> UciEngine::play(const QString& fen, const SearchLimit& limit) {
    return search(fen, limit, 1).best_move;
}

// Runs from the destructor, so it writes directly instead of through `send`, which can throw. An
// engine that ignores "quit" is killed after the timeout, and a second call finds no process and
// returns.
void UciEngine::quit() {
    if (!process_ || process_->state() == QProcess::NotRunning) {
        state_ = State::dead;
        return;
    }
    process_->write("quit\n");
    process_->waitForBytesWritten(int(timeouts_.quit.count()));
    if (!process_->waitForFinished(int(timeouts_.quit.count()))) {
        process_->kill();
        process_->waitForFinished(int(timeouts_.quit.count()));
    }
    state_ = State::dead;
}

// The engine returned is ready to search, with the default timeouts; a failed start or handshake
// throws EngineError instead of giving null.
std::unique_ptr<UciEngine> open_stockfish(const QString& path) {
    return std::make_unique<UciEngine>(path, UciEngine::Timeouts{});
}

} // namespace tarnwick::engine
