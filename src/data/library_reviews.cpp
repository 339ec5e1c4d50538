/*
 * Saves game reviews and reads them back, keeps the queue of games to review, and caches search
 * results by key, all through the store's one SQLite connection. Each review is a row of its own,
 * while the game's row points through review_id at the one that is current and has its plies
 * stored. Changes run inside write(), which commits when the body returns no error and rolls
 * everything back otherwise. Reads return an empty value or zero both when nothing matches and
 * when the statement fails, so callers can't tell the two apart.
 */
#include "data/library_sql.h"
#include "data/library_store.h"

#include <QDateTime>

namespace tarnwick {

namespace {

// QVariant turns NULL into 0, so the null test keeps a missing before_cp apart from a real 0.
std::optional<int> int_or_null(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<int>(value.toInt());
}

std::optional<double> double_or_null(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// Reads by position, so the indexes must follow the order of REVIEW_COLUMNS, and the query must
// already stand on a row. Plies and phases keep their defaults here; current_review adds the plies
// itself.
LibraryReview review_from(QSqlQuery& row) {
    LibraryReview review;
    review.id = row.value(0).toLongLong();
    review.game_id = row.value(1).toLongLong();
    review.depth = int_or_null(row.value(2));
    review.engine = row.value(3).toString();
    review.reviewed_at = row.value(4).toString();
    review.accuracy = double_or_null(row.value(5));
    review.white_accuracy = double_or_null(row.value(6));
    review.black_accuracy = double_or_null(row.value(7));
    review.counts = row.value(8).toString();
    return review;
}

// The comma and single space between names matter too: current_review replaces exactly that text
// to prefix each column with its table.
constexpr const char* REVIEW_COLUMNS =
    "id, game_id, depth, engine, reviewed_at, accuracy, white_accuracy, black_accuracy, counts";

} // namespace

// Adds the review and, if it becomes current, its plies and phases, in one transaction, and
// returns the new row's id. The list figures reach the games row only in that case; review.id is
// not used.
LibraryResult<qint64> LibraryStore::add_review(const LibraryReview& review,
                                               const QString& list_counts,
                                               std::optional<double> list_accuracy) {
    qint64 id = 0;
    auto error = write([&]() -> std::optional<LibraryError> {
        // The deeper of the current review and this one stays current.
        SqlQuery current(database(),
                         "SELECT r.id, r.depth FROM games g JOIN reviews r ON r.id = g.review_id"
                         " WHERE g.id = ?",
                         {review.game_id});
        if (!current.ok()) {
            return current.error();
        }
        // Both stay empty when the game has no current review, since the join then gives no row.
        std::optional<qint64> current_id;
        std::optional<int> current_depth;
        if (current->next()) {
            current_id = current->value(0).toLongLong();
            current_depth = int_or_null(current->value(1));
        }
        // Ends the read, so no cursor is left open on these tables while the statements below
        // change them.
        current->finish();
        // With a current depth of 20, a new review at 18 only joins the history, while 20 or 22
        // takes over, as a tie favours the new one. A review without a depth loses to one that has
        // it, but a current review without a depth is replaced by whatever comes.
        const bool becomes_current =
            !current_id || !current_depth || (review.depth && *review.depth >= *current_depth);

        // The row is inserted whether or not it becomes current. An unknown game_id fails here,
        // because open() turns foreign keys on. An empty time is filled with the local time in a
        // form that sorts as text, which review_history relies on.
        SqlQuery insert(database(),
                        "INSERT INTO reviews(game_id, depth, engine, reviewed_at, accuracy,"
                        " white_accuracy, black_accuracy, counts) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                        {review.game_id, nullable(review.depth), review.engine,
                         review.reviewed_at.isEmpty()
                             ? QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")
                             : review.reviewed_at,
                         nullable(review.accuracy), nullable(review.white_accuracy),
                         nullable(review.black_accuracy), review.counts});
        if (!insert.ok()) {
            return insert.error();
        }
        id = insert->lastInsertId().toLongLong();
        // An empty return means success to write(), so the row just inserted is still committed.
        if (!becomes_current) {
            return std::nullopt; // its figure joins the history; the plies are not kept
        }
        // The older review's row and its review_phases rows are left in place.
        if (current_id) {
            // Only the current review keeps its plies: the older figure stays, its moves go.
            SqlQuery drop(database(), "DELETE FROM plies WHERE review_id = ?", {*current_id});
            if (!drop.ok()) {
                return drop.error();
            }
        }
        // Prepared once and run for each ply; exec() starts the positional binding over, so the
        // next round begins at the first placeholder again.
        QSqlQuery ply(database());
        ply.prepare(QStringLiteral(
            "INSERT INTO plies(review_id, ply, san, uci, label, book, move_score, before_cp,"
            " before_mate, after_cp, after_mate, best_move, engine_score, lines, phase, loss,"
            " side) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // The values must stay in the order of the column list above. The table's key is
        // (review_id, ply), so a ply number that occurs twice in one review makes the insert fail.
        for (const LibraryPly& record : review.plies) {
            for (const QVariant& value :
                 {QVariant(id), QVariant(record.ply), QVariant(record.san), QVariant(record.uci),
                  QVariant(record.label), QVariant(record.book ? 1 : 0),
                  QVariant(record.move_score), nullable(record.before_cp),
                  nullable(record.before_mate), nullable(record.after_cp),
                  nullable(record.after_mate), QVariant(record.best_move),
                  QVariant(record.engine_score), QVariant(record.lines), QVariant(record.phase),
                  QVariant(record.loss), QVariant(record.side)}) {
                // A null best_move goes in as empty text, which its NOT NULL column needs, while
                // an absent before_mate is an empty QVariant and stays NULL.
                ply.addBindValue(bindable(value));
            }
            // Returning the error undoes the whole review, and the older review gets its deleted
            // plies back.
            if (!ply.exec()) {
                return library_error(ply.lastError());
            }
        }
        QSqlQuery phase(database());
        phase.prepare(QStringLiteral(
            "INSERT INTO review_phases(review_id, phase, plies, score, inaccuracies, mistakes,"
            " misses, blunders) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
        // Keyed by (review_id, phase), so each phase may appear once per review.
        for (const PhaseFigures& figures : review.phases) {
            for (const QVariant& value :
                 {QVariant(id), QVariant(figures.phase), QVariant(figures.plies),
                  QVariant(figures.score), QVariant(figures.inaccuracies),
                  QVariant(figures.mistakes), QVariant(figures.misses),
                  QVariant(figures.blunders)}) {
                phase.addBindValue(bindable(value));
            }
            if (!phase.exec()) {
                return library_error(phase.lastError());
            }
        }
        // Moves the game on to the new review and copies the caller's list figures beside the
        // pointer; they are passed separately and need not equal the review's own accuracy and
        // counts.
        SqlQuery game(database(),
                      "UPDATE games SET review_id = ?, accuracy = ?, counts = ? WHERE id = ?",
                      {id, nullable(list_accuracy), list_counts, review.game_id});
        return game.error();
    });
    if (error) {
        return *error;
    }
    return id;
}

// Gives the current review with its plies in order, or nothing when the game is unknown or has
// none. The phases are not loaded.
std::optional<LibraryReview> LibraryStore::current_review(qint64 game_id) const {
    // Turns "id, game_id, depth" into "r.id, r.game_id, r.depth", the first prefix coming from the
    // SELECT text. Without it id, accuracy and counts would be ambiguous, as both joined tables
    // have them.
    const QByteArray sql = QByteArray("SELECT r.") +
                           QByteArray(REVIEW_COLUMNS).replace(", ", ", r.") +
                           " FROM games g JOIN reviews r ON r.id = g.review_id WHERE g.id = ?";
    SqlQuery query(database(), sql.constData(), {game_id});
    if (!query.ok() || !query->next()) {
        return std::nullopt;
    }
    LibraryReview review = review_from(*query);
    SqlQuery plies(database(),
                   "SELECT ply, san, uci, label, book, move_score, before_cp, before_mate,"
                   " after_cp, after_mate, best_move, engine_score, lines, phase, loss, side"
                   " FROM plies WHERE review_id = ? ORDER BY ply",
                   {review.id});
    // If this second statement fails, the review is still returned, with no plies.
    while (plies.ok() && plies->next()) {
        QSqlQuery& row = *plies;
        LibraryPly ply;
        ply.ply = row.value(0).toInt();
        ply.san = row.value(1).toString();
        ply.uci = row.value(2).toString();
        ply.label = row.value(3).toString();
        ply.book = row.value(4).toInt() != 0;
        ply.move_score = row.value(5).toDouble();
        // Each of these four may be NULL on its own, so they go through int_or_null and not a
        // plain toInt.
        ply.before_cp = int_or_null(row.value(6));
        ply.before_mate = int_or_null(row.value(7));
        ply.after_cp = int_or_null(row.value(8));
        ply.after_mate = int_or_null(row.value(9));
        ply.best_move = row.value(10).toString();
        ply.engine_score = row.value(11).toString();
        ply.lines = row.value(12).toString();
        ply.phase = row.value(13).toInt();
        ply.loss = row.value(14).toDouble();
        ply.side = row.value(15).toInt();
        review.plies.append(ply);
    }
    return review;
}

// All reviews of the game, oldest first, without their plies. The id settles the order of two
// reviews stamped with the same second.
QList<LibraryReview> LibraryStore::review_history(qint64 game_id) const {
    QList<LibraryReview> reviews;
    const QByteArray sql = QByteArray("SELECT ") + REVIEW_COLUMNS +
                           " FROM reviews WHERE game_id = ? ORDER BY reviewed_at, id";
    SqlQuery query(database(), sql.constData(), {game_id});
    while (query.ok() && query->next()) {
        reviews.append(review_from(*query));
    }
    return reviews;
}

// Queues the games in the order given, all or none: an id that is not in games breaks the foreign
// key and rolls back the batch.
std::optional<LibraryError> LibraryStore::enqueue(const QList<qint64>& game_ids, int depth) {
    return write([&]() -> std::optional<LibraryError> {
        // The highest number counts finished entries too, and an empty table gives 0. If it is 7,
        // the ids 4 and 9 get 8 and 9.
        SqlQuery last(database(), "SELECT COALESCE(MAX(seq), 0) FROM queue", {});
        if (!last.ok()) {
            return last.error();
        }
        qint64 seq = last->next() ? last->value(0).toLongLong() : 0;
        last->finish();
        // A game queued again is reviewed again, at the new depth, after those before it.
        QSqlQuery insert(database());
        // The table holds one row per game, so a repeated id moves its row to the later number,
        // and a finished or failed entry becomes pending again.
        insert.prepare(QStringLiteral(
            "INSERT INTO queue(game_id, seq, depth, state, error) VALUES(?, ?, ?, 'pending', '')"
            " ON CONFLICT(game_id) DO UPDATE SET seq = excluded.seq, depth = excluded.depth,"
            " state = 'pending', error = ''"));
        for (const qint64 id : game_ids) {
            insert.addBindValue(bindable(id));
            insert.addBindValue(++seq);
            insert.addBindValue(depth);
            if (!insert.exec()) {
                return library_error(insert.lastError());
            }
        }
        return std::nullopt;
    });
}

// The pending game with the lowest seq, leaving out the one given as skip. The entry isn't marked
// as taken, so it comes back on the next call until finish_queued changes its state.
std::optional<QueueEntry> LibraryStore::next_pending(qint64 skip) const {
    SqlQuery query(database(),
                   "SELECT game_id, depth, state, error FROM queue WHERE state = 'pending'"
                   " AND game_id <> ? ORDER BY seq LIMIT 1",
                   {skip});
    if (!query.ok() || !query->next()) {
        return std::nullopt;
    }
    return QueueEntry{query->value(0).toLongLong(), query->value(1).toInt(),
                      query->value(2).toString(), query->value(3).toString()};
}

// The same order as next_pending, up to count entries; SQLite reads a negative LIMIT as no limit.
QList<QueueEntry> LibraryStore::pending_entries(int count) const {
    QList<QueueEntry> entries;
    SqlQuery query(database(),
                   "SELECT game_id, depth, state, error FROM queue WHERE state = 'pending'"
                   " ORDER BY seq LIMIT ?",
                   {count});
    while (query.ok() && query->next()) {
        entries.append(QueueEntry{query->value(0).toLongLong(), query->value(1).toInt(),
                                  query->value(2).toString(), query->value(3).toString()});
    }
    return entries;
}

// An empty error text means done, any other means failed and is kept with the entry. The row
// stays, so queue_counts goes on counting it until the game is queued again or the queue is
// cleared.
std::optional<LibraryError> LibraryStore::finish_queued(qint64 game_id, const QString& error) {
    return write([&]() -> std::optional<LibraryError> {
        return SqlQuery(database(), "UPDATE queue SET state = ?, error = ? WHERE game_id = ?",
                        {error.isEmpty() ? QStringLiteral("done") : QStringLiteral("failed"), error,
                         game_id})
            .error();
    });
}

// Removes finished and failed entries as well as pending ones, so numbering starts again at 1.
std::optional<LibraryError> LibraryStore::clear_queue() {
    return write([&]() -> std::optional<LibraryError> {
        return SqlQuery(database(), "DELETE FROM queue", {}).error();
    });
}

QueueCounts LibraryStore::queue_counts() const {
    QueueCounts counts;
    SqlQuery query(database(), "SELECT state, COUNT(*) FROM queue GROUP BY state", {});
    while (query.ok() && query->next()) {
        const QString state = query->value(0).toString();
        const int n = query->value(1).toInt();
        if (state == QLatin1String("pending")) {
            counts.pending = n;
        } else if (state == QLatin1String("done")) {
            counts.done = n;
        } else {
            // Every state other than the two above lands here, perhaps from several groups, hence
            // the sum instead of an assignment.
            counts.failed += n;
        }
    }
    return counts;
}

std::optional<QByteArray> LibraryStore::cached_search(const QString& key) const {
    SqlQuery query(database(), "SELECT result FROM position_cache WHERE key = ?", {key});
    if (query.ok() && query->next()) {
        return query->value(0).toByteArray();
    }
    return std::nullopt;
}

// Stores the batch in one transaction. A key already cached gets the new result, and of two equal
// keys in the list the later one wins.
std::optional<LibraryError>
LibraryStore::cache_searches(const QList<QPair<QString, QByteArray>>& searches) {
    return write([&]() -> std::optional<LibraryError> {
        QSqlQuery insert(database());
        insert.prepare(
            QStringLiteral("INSERT OR REPLACE INTO position_cache(key, result) VALUES(?, ?)"));
        for (const auto& [key, result] : searches) {
            insert.addBindValue(bindable(key));
            insert.addBindValue(bindable(result));
            if (!insert.exec()) {
                return library_error(insert.lastError());
            }
        }
        return std::nullopt;
    });
}

int LibraryStore::cache_size() const {
    SqlQuery query(database(), "SELECT COUNT(*) FROM position_cache", {});
    return query.ok() && query->next() ? query->value(0).toInt() : 0;
}

} // namespace tarnwick
