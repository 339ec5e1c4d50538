/*
 * Translates move labels to their English words and back through one table, so both directions
 * agree.
 */
#include "core/review/move_label.h"

namespace tarnwick::review {

namespace {

// The order must follow the MoveLabel enumerators, because the enum value is the index: only_move
// is 7 and gives "Only move".
constexpr std::array<const char*, 12> WORDS{"Brilliant",  "Great",   "Best",   "Excellent",
                                            "Good",       "Book",    "Forced", "Only move",
                                            "Inaccuracy", "Mistake", "Miss",   "Blunder"};

} // namespace

QString to_text(MoveLabel label) {
    return QString::fromLatin1(WORDS[std::size_t(label)]);
}

std::optional<MoveLabel> label_from_text(QStringView text) {
    for (const MoveLabel label : MOVE_LABELS) {
        if (text == QLatin1String(WORDS[std::size_t(label)])) {
            return label;
        }
    }
    return std::nullopt;
}

} // namespace tarnwick::review
