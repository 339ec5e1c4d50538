#include "data/puzzles_pgn.h"

#include "chess/pgn_reader.h"

#include <QRegularExpression>
#include <QSet>

namespace tarnwick {

void read_pgn_puzzles(const QString& text, const std::function<void(const PuzzleRecord&)>& sink) {
    const std::string utf8 = text.toStdString();
    chess::PgnReader reader{std::string_view(utf8)};
    // An event names the puzzle only when it tells it apart: "?" and repeated events would
    // give many puzzles one key, so those fall back to the position and line.
    QSet<QString> events;
    while (auto game = reader.next()) {
        // A broken game would give a cut-off solution; it is left out.
        if (!game->ok()) {
            continue;
        }
        const QString fen = QString::fromStdString(game->header("FEN").value_or("")).trimmed();
        if (fen.isEmpty() || game->moves.empty()) {
            continue;
        }
        PuzzleRecord record;
        const QString event = QString::fromStdString(game->header("Event").value_or("")).trimmed();
        if (!event.isEmpty() && event != QLatin1String("?") && !events.contains(event)) {
            record.id = event;
        }
        events.insert(event);
        record.fen = fen;
        for (const chess::Move& move : game->moves) {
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
                            .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        record.opponent_first = false;
        sink(record);
    }
}

} // namespace tarnwick
