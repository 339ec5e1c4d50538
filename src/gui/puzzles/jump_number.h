#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tarnwick::gui {

// The number typed in the jump box: an optional sign and ASCII digits around blanks,
// saturating at the ends of qint64 instead of overflowing. Absent for anything else.
std::optional<qint64> parse_jump_number(const QString& text);

// The 0-based index the jump box asks for in a collection of `size` puzzles: the typed
// number kept within 1..size, or `current` when the text is not a number.
qint64 jump_target(const QString& text, qint64 current, qint64 size);

} // namespace tarnwick::gui
