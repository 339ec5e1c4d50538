/*
 * Turns PGN text, and a profile's accuracy history, into stored library games. An import takes one
 * game at a time, sets aside those with a problem, builds the stored form of the rest and hands
 * them to the store in batches, filling the report as it goes. The migration stores its entries
 * one by one, adds a review figure to each new game and sets a marker last, which makes later
 * calls return at once. Both end at the first store error.
 */
#include "core/library/library_import.h"

#include "app/i18n.h"
#include "app/pgn_problem.h"
#include "chess/pgn_reader.h"
#include "core/library/library_game.h"

#include <QCryptographicHash>

namespace tarnwick::library {

namespace {

constexpr int IMPORT_BATCH = 500;
constexpr const char* PROFILE_MIGRATED_KEY = "profile_history_migrated";

} // namespace

ImportReport import_pgn_text(LibraryStore& store, const QString& text, const QString& username,
                             const QString& player_name,
                             const std::function<void(int)>& on_progress,
                             const std::function<bool()>& should_stop) {
    ImportReport report;
    // The reader only views these bytes, so they stay in a local that outlives it.
    const std::string bytes = text.toStdString();
    chess::PgnReader reader{std::string_view(bytes)};
    const OpeningIndex& openings = OpeningIndex::shipped();
    QList<LibraryGame> batch;
    const auto flush = [&]() -> bool {
        if (batch.isEmpty()) {
            return true;
        }
        auto added = store.add_games(batch);
        batch.clear();
        if (auto* error = std::get_if<LibraryError>(&added)) {
            report.error = *error;
            return false;
        }
        for (const LibraryStore::Added& game : std::get<QList<LibraryStore::Added>>(added)) {
            report.ids.append(game.id);
            (game.is_new ? report.added : report.duplicates) += 1;
        }
        if (on_progress) {
            on_progress(report.read);
        }
        return true;
    };
    while (auto game = reader.next()) {
        ++report.read;
        // `read` is already raised, so the reported number is the game's place in the text,
        // counting games left out before it.
        if (auto problem = pgn_game_problem(game, QString::fromLatin1(LANGUAGE_EN))) {
            report.problems.append(QString("game %1: %2").arg(report.read).arg(*problem));
            continue;
        }
        batch.append(library_game(*game, side_in_game(*game, username, player_name), openings));
        // A good flush leaves the batch empty, so stopping here loses no game already read. With
        // 1,200 good games the writes are 500, 500 and, after the loop, 200.
        if (batch.size() >= IMPORT_BATCH && (!flush() || (should_stop && should_stop()))) {
            return report;
        }
    }
    flush();
    return report;
}

std::optional<LibraryError> migrate_profile_history(LibraryStore& store, const QString& username,
                                                    const QList<QPair<QString, double>>& history,
                                                    const QStringList& pgn_texts) {
    if (store.meta(PROFILE_MIGRATED_KEY)) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < history.size(); ++i) {
        const auto& [date, accuracy] = history[i];
        const QString text = i < pgn_texts.size() ? pgn_texts[i] : QString();
        // The profile keeps only the first 200 characters of a game: its tags, and the moves
        // as far as they go.
        LibraryGame stored;
        if (auto game = chess::read_game(text.toStdString()); game && !game->headers.empty()) {
            stored = library_game(*game, side_in_game(*game, username));
        }
        stored.pgn = text;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The date is hashed too, so equal or empty texts with different dates stay separate
        // games.
        hash.addData(QByteArrayView("profile\n"));
        hash.addData(date.toUtf8());
        hash.addData(text.toUtf8());
        stored.hash = QString::fromLatin1(hash.result().toHex());
        stored.added_at = date;
        if (stored.date.isEmpty()) {
            // "2026-03-14T09:30" becomes "2026.03.14", the form of a PGN date.
            stored.date = date.left(10).replace('-', '.');
        }
        auto added = store.add_games({stored});
        if (auto* error = std::get_if<LibraryError>(&added)) {
            return *error;
        }
        const LibraryStore::Added game = std::get<QList<LibraryStore::Added>>(added).first();
        if (!game.is_new) {
            continue;
        }
        LibraryReview review;
        review.game_id = game.id;
        review.reviewed_at = date;
        review.accuracy = accuracy;
        if (auto result = store.add_review(review, QString(), accuracy);
            std::holds_alternative<LibraryError>(result)) {
            return std::get<LibraryError>(result);
        }
    }
    // Reached only once the whole history went through; an error return leaves the marker unset,
    // and the next call starts again from the first entry.
    return store.set_meta(PROFILE_MIGRATED_KEY, QStringLiteral("1"));
}

} // namespace tarnwick::library
