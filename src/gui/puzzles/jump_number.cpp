/*
 * Turns the text of a jump box into a 0-based puzzle index, going through a parser that holds
 * overlong numbers at the limit of qint64.
 */
#include "gui/puzzles/jump_number.h"

#include <algorithm>
#include <limits>

namespace tarnwick::gui {

std::optional<qint64> parse_jump_number(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    if (i == trimmed.size()) {
        return std::nullopt;
    }
    constexpr qint64 LIMIT = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // Tested before multiplying, so the sum stays within LIMIT; once there, value stays there
        // whatever digits follow.
        value = value > (LIMIT - digit) / 10 ? LIMIT : value * 10 + digit;
    }
    return negative ? -value : value;
}

qint64 jump_target(const QString& text, qint64 current, qint64 size) {
    const auto number = parse_jump_number(text);
    if (!number || size <= 0) {
        return current;
    }
    // With size 50, "7" gives 6, "0" gives 0 and "999" gives 49.
    return std::clamp<qint64>(*number, 1, size) - 1;
}

} // namespace tarnwick::gui
