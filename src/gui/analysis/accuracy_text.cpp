#include "gui/analysis/accuracy_text.h"

#include "app/i18n.h"
#include "core/review/move_classification.h"

#include <cmath>

namespace tarnwick::gui {

QString one_decimal(double value) {
    // Ten times a figure of one decimal lands on the exact half, which nearbyint sends to
    // the even neighbour in the default rounding mode.
    const double tenths = std::nearbyint(value * 10.0);
    return QString::number(tenths / 10.0, 'f', 1);
}

std::optional<QString> mean_one_decimal(const QList<double>& values) {
    long long sum = 0;
    long long count = 0;
    for (const double value : values) {
        if (std::isfinite(value)) {
            sum += std::llround(value * 10.0);
            ++count;
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    // Whole tenths, so the halfway case is decided exactly.
    long long quotient = sum / count;
    long long remainder = sum % count;
    if (remainder < 0) {
        remainder += count;
        --quotient;
    }
    if (2 * remainder > count || (2 * remainder == count && quotient % 2 != 0)) {
        ++quotient;
    }
    return QString::number(double(quotient) / 10.0, 'f', 1);
}

QString performance_word(double accuracy, const QString& language) {
    return t("rating_" + review::rating_key(accuracy).value_or(QStringLiteral("volatile")),
             language);
}

} // namespace tarnwick::gui
