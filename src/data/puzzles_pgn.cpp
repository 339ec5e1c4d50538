#include "data/puzzles_pgn.h"

#include "chess/pgn_reader.h"

#include <QRegularExpression>
#include <QSet>
#include <sstream>

namespace tarnwick {

namespace {

const QRegularExpression WHITE_SPACE(QStringLiteral("\\s+"));

} // namespace

void read_pgn_puzzles(std::istream& in, const std::function<void(const PuzzleRecord&)>& sink,
                      PgnPuzzleSkips* skips) {
    chess::PgnReader reader(in);
    // An event names the puzzle only when it tells it apart: "?" and repeated events would
    // give many puzzles one key, so those fall back to the position and line.
    QSet<QString> events;
    while (auto game = reader.next()) {
        // A broken game would give a cut-off solution; it is left out.
        if (!game->ok()) {
            if (skips) {
                ++skips->count;
                if (skips->first_line == 0) {
                    skips->first_line = game->error_line > 0 ? game->error_line : 1;
                }
            }
            continue;
        }
        const QString fen = QString::fromStdString(game->header("FEN").value_or("")).trimmed();
        if (fen.isEmpty() || game->main_line().empty()) {
            continue;
        }
        PuzzleRecord record;
        const QString event = QString::fromStdString(game->header("Event").value_or("")).trimmed();
        if (!event.isEmpty() && event != QLatin1String("?") && !events.contains(event)) {
            record.id = event;
        }
        events.insert(event);
        record.fen = fen;
        for (const chess::Move& move : game->main_line()) {
            record.moves.append(QString::fromStdString(move.to_uci()));
        }
        bool number = false;
        const qint64 rating = QString::fromStdString(game->header("Rating").value_or(""))
                                  .trimmed()
                                  .toLongLong(&number);
        if (number) {
            record.rating = rating;
        }
        record.themes = QString::fromStdString(game->header("Themes").value_or(""))
                            .split(WHITE_SPACE, Qt::SkipEmptyParts);
        record.opponent_first = false;
        sink(record);
    }
}

void read_pgn_puzzles(const QString& text, const std::function<void(const PuzzleRecord&)>& sink,
                      PgnPuzzleSkips* skips) {
    std::istringstream in(text.toStdString());
    read_pgn_puzzles(in, sink, skips);
}

} // namespace tarnwick
