#include "app/config.h"
#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "chess/san.h"
#include "cli/command.h"
#include "core/engine/evaluation.h"
#include "core/engine/stockfish_analyzer.h"
#include "core/review/move_classification.h"

#include <QFile>
#include <QStringList>
#include <cstdio>
#include <exception>

namespace tarnwick::cli {

namespace {

using namespace tarnwick::engine;
using namespace tarnwick::review;

// The command line's messages are for developers and scripts, so they are in English.
const QString LANGUAGE = "en-US";

struct ReviewOptions {
    QString file;
    std::optional<int> depth;
    QString side = "all";
    bool json = false;
};

void print_error(const QString& message) {
    std::fprintf(stderr, "tarnwick-cli: %s\n", message.toUtf8().constData());
}

// Reads FILE, --depth N and, where allowed, --side and --json; an error text on bad usage.
std::variant<ReviewOptions, QString> parse_options(const QStringList& args, bool review) {
    ReviewOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == "--depth" && i + 1 < args.size()) {
            bool ok = false;
            const int depth = args[++i].toInt(&ok);
            if (!ok || depth < 1 || depth > 99) {
                return QString("--depth takes a whole number from 1 to 99");
            }
            options.depth = depth;
        } else if (review && arg == "--side" && i + 1 < args.size()) {
            options.side = args[++i];
            if (options.side != "all" && options.side != "white" && options.side != "black") {
                return QString("--side takes all, white or black");
            }
        } else if (review && arg == "--json") {
            options.json = true;
        } else if (arg.startsWith("--") || !options.file.isEmpty()) {
            return QString("unexpected argument '%1'").arg(arg);
        } else {
            options.file = arg;
        }
    }
    if (options.file.isEmpty()) {
        return QString("a PGN file is needed");
    }
    return options;
}

std::optional<QString> read_text(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QString("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// The annotated game, or an error text; progress goes to stderr.
struct Reviewed {
    QList<AnnotatedResult> records;
    double accuracy = 0.0;
    QString pgn_text;
};

std::variant<Reviewed, QString> run_review(const ReviewOptions& options) {
    QString error;
    const std::optional<QString> text = read_text(options.file, error);
    if (!text) {
        return error;
    }
    const std::optional<double> depth =
        options.depth ? std::optional<double>(*options.depth) : std::nullopt;
    StockfishAnalyzer analyzer(std::nullopt, analysis_limit(depth));
    GameAnalysis outcome;
    try {
        outcome = analyzer.analyze(
            *text, LANGUAGE, {},
            [](int index, int total, const QString& san, const QString&, const AnalysisResult&) {
                std::fprintf(stderr, "\ranalysing %d/%d %-8s %3d%%", index, total,
                             san.toUtf8().constData(), index * 100 / total);
                std::fflush(stderr);
            });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\n");
        return QString::fromUtf8(e.what());
    }
    std::fprintf(stderr, "\n");
    if (outcome.error) {
        return *outcome.error;
    }
    Reviewed reviewed;
    reviewed.records = classify(*outcome.results, *text).first;
    reviewed.accuracy = outcome.accuracy.value_or(0.0);
    reviewed.pgn_text = *text;
    return reviewed;
}

// The result where the move ended the game, else the engine's score.
QString eval_text(const AnnotatedResult& record) {
    if (const auto after = chess::Position::from_fen(record.fen_after.toStdString())) {
        if (const auto final = final_eval(*after)) {
            return final->text;
        }
    }
    const auto& pair = record.eval_after;
    return pair ? format_eval(pair->cp, pair->mate) : QString();
}

nlohmann::ordered_json summary_json(const ReviewSummary& summary) {
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const QString& label : MOVE_LABELS) {
        counts[label.toStdString()] = summary.counts.value(label, 0);
    }
    return {{"counts", counts},
            {"total", summary.total},
            {"text", format_summary(summary).toStdString()}};
}

void print_table(const Reviewed& reviewed, const QString& side) {
    std::printf("%-18s %-9s %-11s %-8s %s\n", "turn", "move", "label", "eval", "best");
    for (const AnnotatedResult& record : reviewed.records) {
        if (side != "all" && record.side != side) {
            continue;
        }
        std::printf("%-18s %-9s %-11s %-8s %s\n", record.turn_color.toUtf8().constData(),
                    record.move.toUtf8().constData(),
                    record.label.value_or("").toUtf8().constData(),
                    eval_text(record).toUtf8().constData(),
                    record.best_move.value_or("").toUtf8().constData());
    }
    const ReviewSummary summary = summary_for(reviewed.records, side);
    std::printf("\n%s\n", format_summary(summary).toUtf8().constData());
    std::printf("accuracy %.1f (%s)\n", reviewed.accuracy,
                rating_key(reviewed.accuracy).value_or("").toUtf8().constData());
}

int run_review_command(const QStringList& args) {
    const auto parsed = parse_options(args, true);
    if (const QString* usage = std::get_if<QString>(&parsed)) {
        print_error(*usage);
        return 2;
    }
    const ReviewOptions& options = std::get<ReviewOptions>(parsed);
    const auto outcome = run_review(options);
    if (const QString* error = std::get_if<QString>(&outcome)) {
        print_error(*error);
        return 1;
    }
    const Reviewed& reviewed = std::get<Reviewed>(outcome);
    if (!options.json) {
        print_table(reviewed, options.side);
        return 0;
    }
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const AnnotatedResult& record : reviewed.records) {
        records.push_back(to_json(record));
    }
    const nlohmann::ordered_json json{
        {"accuracy", reviewed.accuracy},
        {"rating", rating_key(reviewed.accuracy).value_or("").toStdString()},
        {"side", options.side.toStdString()},
        {"summary", summary_json(summary_for(reviewed.records, options.side))},
        {"records", records},
    };
    std::printf("%s\n", json.dump(2).c_str());
    return 0;
}

// Numeric annotation glyph of a label; labels without one get none.
QString nag_for(const QString& label) {
    if (label == "Brilliant") {
        return "$3";
    }
    if (label == "Great") {
        return "$1";
    }
    if (label == "Inaccuracy") {
        return "$6";
    }
    if (label == "Mistake") {
        return "$2";
    }
    if (label == "Miss" || label == "Blunder") {
        return "$4";
    }
    return {};
}

QString pgn_eval(const EvalPair& pair) {
    if (pair.mate) {
        return QString("#%1").arg(*pair.mate);
    }
    return format_eval(pair.cp, std::nullopt);
}

// Tokens of the movetext, to be wrapped into lines.
QStringList annotated_movetext(const chess::PgnGame& game, const QList<AnnotatedResult>& records) {
    QStringList tokens;
    chess::Position board = game.start;
    bool need_number = true;
    for (size_t i = 0; i < game.moves.size(); ++i) {
        const chess::Move move = game.moves[i];
        const bool white = board.turn() == chess::WHITE;
        if (white) {
            tokens.append(QString("%1.").arg(board.fullmove_number()));
        } else if (need_number) {
            tokens.append(QString("%1...").arg(board.fullmove_number()));
        }
        tokens.append(QString::fromStdString(chess::to_san(board, move)));
        board.push(move);
        need_number = false;
        if (qsizetype(i) >= records.size() || !records[qsizetype(i)].label) {
            continue;
        }
        const AnnotatedResult& record = records[qsizetype(i)];
        const QString nag = nag_for(*record.label);
        if (!nag.isEmpty()) {
            tokens.append(nag);
        }
        QString comment = *record.label;
        if (record.eval_after && (record.eval_after->cp || record.eval_after->mate)) {
            comment += QString(" [%eval %1]").arg(pgn_eval(*record.eval_after));
        }
        tokens.append("{" + comment + "}");
        need_number = true;
    }
    tokens.append(QString::fromStdString(game.result));
    return tokens;
}

QString wrap(const QStringList& tokens, int width) {
    QString text;
    QString line;
    for (const QString& token : tokens) {
        if (!line.isEmpty() && line.size() + 1 + token.size() > width) {
            text += line + "\n";
            line.clear();
        }
        line += (line.isEmpty() ? "" : " ") + token;
    }
    return text + line + "\n";
}

int run_annotate_command(const QStringList& args) {
    const auto parsed = parse_options(args, false);
    if (const QString* usage = std::get_if<QString>(&parsed)) {
        print_error(*usage);
        return 2;
    }
    const auto outcome = run_review(std::get<ReviewOptions>(parsed));
    if (const QString* error = std::get_if<QString>(&outcome)) {
        print_error(*error);
        return 1;
    }
    const Reviewed& reviewed = std::get<Reviewed>(outcome);
    const auto game = chess::read_game(reviewed.pgn_text.toStdString());
    // The headers as the library writes them (roster first, FEN for a set-up start).
    chess::PgnGame headers_only = *game;
    headers_only.moves.clear();
    const QString written = QString::fromStdString(chess::write_pgn(headers_only));
    const QString headers = written.left(written.indexOf("\n\n"));
    std::printf("%s\n\n%s", headers.toUtf8().constData(),
                wrap(annotated_movetext(*game, reviewed.records), 80).toUtf8().constData());
    return 0;
}

} // namespace

TARNWICK_CLI_COMMAND(review, "review",
                     "review FILE.pgn [--depth N] [--side all|white|black] [--json]",
                     "analyse a game with the engine and print its review", &run_review_command);
TARNWICK_CLI_COMMAND(annotate, "annotate", "annotate FILE.pgn [--depth N]",
                     "print the game as PGN with review labels and evaluations",
                     &run_annotate_command);

} // namespace tarnwick::cli
