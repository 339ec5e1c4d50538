/*
 * Turns single lines of UCI engine output into structs, and a search limit into a "go" command.
 * The three parsers follow one pattern: split the line into words, return absent when the leading
 * words belong to another kind of line, then pick out values by keyword or position. They keep
 * nothing between calls, so one line can be offered to each in turn. A number that does not parse
 * becomes an absent value, and reading goes on.
 */
#include "core/engine/uci_protocol.h"

#include <QSet>
#include <cmath>

namespace tarnwick::engine {

namespace {

// Whitespace is folded and trimmed first, so a trailing line break never sticks to the last word.
QStringList tokens_of(const QString& line) {
    return line.simplified().split(' ', Qt::SkipEmptyParts);
}

std::optional<qint64> to_integer(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<int> to_int(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Keywords that may follow (and so end) a list of moves in an info line.
const QSet<QString>& info_keywords() {
    // Fields that parse_info() ignores, such as "hashfull" or "nps", must be listed too: one
    // missing here would be stored as a move when it follows "pv".
    static const QSet<QString> keywords{
        "depth",  "seldepth", "time",           "nodes",      "pv",       "multipv",
        "score",  "currmove", "currmovenumber", "hashfull",   "nps",      "tbhits",
        "sbhits", "cpuload",  "string",         "refutation", "currline", "wdl"};
    return keywords;
}

} // namespace

std::optional<qint64> EngineOption::min_value() const {
    return to_integer(min);
}
std::optional<qint64> EngineOption::max_value() const {
    return to_integer(max);
}

std::optional<InfoReport> parse_info(const QString& line) {
    const QStringList words = tokens_of(line);
    if (words.isEmpty() || words.first() != "info") {
        return std::nullopt;
    }
    InfoReport report;
    // Past the end this gives an empty string, which the number readers turn into absent, so a
    // line cut off after "depth" needs no check of its own.
    const auto value_at = [&](qsizetype i) { return i < words.size() ? words[i] : QString(); };
    qsizetype i = 1;
    while (i < words.size()) {
        const QString& key = words[i];
        if (key == "string") {
            break; // free text to the end of the line
        }
        if (key == "depth") {
            report.depth = to_int(value_at(i + 1));
            i += 2;
        } else if (key == "seldepth") {
            report.seldepth = to_int(value_at(i + 1));
            i += 2;
        } else if (key == "multipv") {
            report.multipv = to_int(value_at(i + 1));
            i += 2;
        } else if (key == "time") {
            report.time_ms = to_integer(value_at(i + 1));
            i += 2;
        } else if (key == "nodes") {
            report.nodes = to_integer(value_at(i + 1));
            i += 2;
        } else if (key == "score") {
            // Takes the kind, the number and then any bound flags: "score cp 35 lowerbound nodes
            // 900" gives cp 35 with lowerbound set and leaves i on "nodes".
            UciScore score;
            const QString kind = value_at(i + 1);
            const std::optional<int> amount = to_int(value_at(i + 2));
            i += 3;
            if (kind == "cp") {
                score.cp = amount;
            } else if (kind == "mate") {
                score.mate = amount;
            }
            while (i < words.size() && (words[i] == "lowerbound" || words[i] == "upperbound")) {
                (words[i] == "lowerbound" ? score.lowerbound : score.upperbound) = true;
                ++i;
            }
            // An unknown kind or unreadable number leaves the report's score as it was, so
            // describes_line() does not count it.
            if (score.cp || score.mate) {
                report.score = score;
            }
        } else if (key == "pv") {
            ++i;
            while (i < words.size() && !info_keywords().contains(words[i])) {
                report.pv.append(words[i]);
                ++i;
            }
        } else {
            // Fields this program does not use; skip their values up to the next keyword.
            ++i;
            while (i < words.size() && !info_keywords().contains(words[i])) {
                ++i;
            }
        }
    }
    return report;
}

std::optional<EngineOption> parse_option(const QString& line) {
    const QStringList words = tokens_of(line);
    if (words.size() < 3 || words[0] != "option" || words[1] != "name") {
        return std::nullopt;
    }
    static const QSet<QString> fields{"type", "default", "min", "max", "var"};
    EngineOption option;
    QString field = "name";
    QStringList collected;
    // Stores the words collected for the current field and empties the list for the next one;
    // "var" may come many times, so it appends.
    const auto flush = [&] {
        const QString text = collected.join(' ');
        if (field == "name") {
            option.name = text;
        } else if (field == "type") {
            option.type = text;
        } else if (field == "default") {
            option.default_value = text == "<empty>" ? QString() : text;
        } else if (field == "min") {
            option.min = text;
        } else if (field == "max") {
            option.max = text;
        } else if (field == "var") {
            option.vars.append(text);
        }
        collected.clear();
    };
    // Names may hold spaces ("Skill Level"), so a name runs up to the word "type".
    for (qsizetype i = 2; i < words.size(); ++i) {
        // While the name is being read only "type" ends it, so a name containing "min" or
        // "default" stays whole. "name Skill Level type spin" stores "Skill Level" on reaching
        // "type", then collects "spin".
        const bool is_field = fields.contains(words[i]) && !(field == "name" && words[i] != "type");
        if (is_field) {
            flush();
            field = words[i];
        } else {
            collected.append(words[i]);
        }
    }
    // No keyword follows the last field, so without this call the 20 of a closing "max 20" would
    // be lost.
    flush();
    if (option.name.isEmpty()) {
        return std::nullopt;
    }
    return option;
}

std::optional<BestMove> parse_bestmove(const QString& line) {
    const QStringList words = tokens_of(line);
    if (words.isEmpty() || words.first() != "bestmove") {
        return std::nullopt;
    }
    BestMove best;
    // A search that ends without a move still returns a BestMove, with `move` absent; only a line
    // of another kind returns absent itself.
    if (words.size() > 1 && words[1] != "(none)" && words[1] != "0000") {
        best.move = words[1];
    }
    if (words.size() > 3 && words[2] == "ponder") {
        best.ponder = words[3];
    }
    return best;
}

// Limits that are set are combined in one command. Depth, movetime and nodes are raised to at
// least 1, so a depth of 0 is sent as "depth 1".
QString go_command(const SearchLimit& limit) {
    QString command = "go";
    if (limit.depth) {
        command += QString(" depth %1").arg(std::max(1, *limit.depth));
    }
    if (limit.movetime) {
        command += QString(" movetime %1").arg(std::max<qint64>(1, limit.movetime->count()));
    }
    if (limit.nodes) {
        command += QString(" nodes %1").arg(std::max<qint64>(1, *limit.nodes));
    }
    if (limit.clock) {
        // An engine reads a time of 0 as "no time given", so a side at zero says 1 ms.
        command += QString(" wtime %1 btime %2 winc %3 binc %4")
                       .arg(std::max<qint64>(1, limit.clock->white_ms))
                       .arg(std::max<qint64>(1, limit.clock->black_ms))
                       .arg(std::max<qint64>(0, limit.clock->white_increment_ms))
                       .arg(std::max<qint64>(0, limit.clock->black_increment_ms));
    }
    // Nothing was appended, so no limit is set; an infinite search runs until the engine is sent
    // "stop".
    if (command == "go") {
        command += " infinite";
    }
    return command;
}

} // namespace tarnwick::engine
