/*
 * Builds one PGN text from stored games, picking the annotated or the plain writer for each.
 */
#include "core/library/library_export.h"

#include "chess/pgn_writer.h"
#include "core/library/library_game.h"
#include "core/library/stored_review.h"
#include "core/review/annotated_pgn.h"

namespace tarnwick::library {

QString export_pgn(const LibraryStore& store, const QList<qint64>& ids, bool annotated) {
    QString text;
    for (const qint64 id : ids) {
        const std::optional<LibraryGame> game = store.game(id);
        if (!game) {
            // An id that is not found or cannot be turned into a game is skipped, so the text may
            // hold fewer games than `ids`.
            continue;
        }
        const std::optional<chess::Game> pgn = pgn_game(*game);
        if (!pgn) {
            continue;
        }
        // Testing the text, not the index, keeps skipped games from leaving a stray separator at
        // the start.
        if (!text.isEmpty()) {
            text += QLatin1Char('\n');
        }
        std::optional<LibraryReview> review = annotated ? store.current_review(id) : std::nullopt;
        const QList<review::AnnotatedResult> records =
            review ? annotated_results(*review, *pgn) : QList<review::AnnotatedResult>{};
        if (!records.isEmpty()) {
            text += review::annotated_pgn(*pgn, records);
        } else {
            text += QString::fromStdString(chess::write_pgn(*pgn));
        }
    }
    return text;
}

} // namespace tarnwick::library
