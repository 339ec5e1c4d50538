/*
 * Picks what to train from the player's own positions and favourites, and counts how the former
 * are doing. Both jobs look up each puzzle's key in the schedule and treat a missing entry as
 * never trained and therefore due. Puzzles without a key or a FEN are left out of both.
 */
#include "core/puzzles/training.h"

#include "data/puzzles.h"

#include <algorithm>

namespace tarnwick::puzzles {

namespace {

void add_due(QList<DueItem>& out, const QString& collection_id, qint64 index,
             const PuzzleRecord& record, const ScheduleBook& schedule, const QDate& today) {
    const QString key = puzzle_key(record);
    if (key.isEmpty() || record.fen.isEmpty()) {
        return;
    }
    const auto it = schedule.entries.constFind(key);
    if (it == schedule.entries.constEnd()) {
        // The empty date marks the item as never trained, which the sort in due_items relies on.
        out.append({collection_id, index, key, {}});
    } else if (is_due(*it, today)) {
        out.append({collection_id, index, key, it->due});
    }
}

} // namespace

QList<DueItem> due_items(const QList<GamePosition>& mine, const QList<PuzzleRecord>& favorites,
                         const ScheduleBook& schedule, const QDate& today) {
    QList<DueItem> out;
    for (qsizetype i = 0; i < mine.size(); ++i) {
        add_due(out, MY_GAMES_COLLECTION_ID, i, mine[i].record, schedule, today);
    }
    for (qsizetype i = 0; i < favorites.size(); ++i) {
        // A favourite that is also one of the player's own positions comes once.
        const QString key = puzzle_key(favorites[i]);
        // An own position that is not yet due is missing from `out`, but its favourite shares the
        // key and so the schedule entry, and add_due turns it away as well.
        if (std::none_of(out.begin(), out.end(),
                         [&](const DueItem& item) { return item.key == key; })) {
            add_due(out, FAVORITES_COLLECTION_ID, i, favorites[i], schedule, today);
        }
    }
    // Undated items compare equal to each other, so the stable sort keeps them in the order they
    // were added, own positions before favourites.
    std::stable_sort(out.begin(), out.end(), [](const DueItem& a, const DueItem& b) {
        if (a.due.isValid() != b.due.isValid()) {
            return a.due.isValid();
        }
        return a.due.isValid() && a.due < b.due;
    });
    return out;
}

Retention retention(const QList<GamePosition>& mine, const ScheduleBook& schedule,
                    const QDate& today) {
    Retention out;
    for (const GamePosition& position : mine) {
        const QString key = puzzle_key(position.record);
        if (key.isEmpty() || position.record.fen.isEmpty()) {
            continue;
        }
        ++out.positions;
        const auto it = schedule.entries.constFind(key);
        if (it == schedule.entries.constEnd()) {
            ++out.due;
            continue;
        }
        // The two counts are independent: a learned position whose review has come round adds to
        // both.
        out.learned += is_learned(*it) ? 1 : 0;
        out.due += is_due(*it, today) ? 1 : 0;
    }
    return out;
}

QString played_with_glyph(const PositionSource& source) {
    if (source.label == QLatin1String("Mistake")) {
        return source.played_san + QStringLiteral("?");
    }
    if (source.label == QLatin1String("Blunder") || source.label == QLatin1String("Miss")) {
        return source.played_san + QStringLiteral("??");
    }
    return source.played_san;
}

} // namespace tarnwick::puzzles
