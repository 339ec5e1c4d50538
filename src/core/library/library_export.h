#pragma once

#include "data/library_store.h"

#include <QList>
#include <QString>

namespace tarnwick::library {

// The games as one PGN text, in the order given. Annotated: each reviewed game's moves carry
// their labels as NAGs and comments with the evaluation, and its header the accuracy per
// side; games without a review are written plain.
QString export_pgn(const LibraryStore& store, const QList<qint64>& ids, bool annotated);

} // namespace tarnwick::library
