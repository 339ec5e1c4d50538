#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tarnwick::gui {

// `value` to one decimal ("87.5", "90.0"), a value exactly halfway going to the even digit.
QString one_decimal(double value);

// The mean of accuracies kept to one decimal, itself to one decimal with halves to even;
// values that are not finite numbers are left out, and absent remains when none is left.
std::optional<QString> mean_one_decimal(const QList<double>& values);

// The performance word of an accuracy in `language` ("Precise").
QString performance_word(double accuracy, const QString& language);

} // namespace tarnwick::gui
