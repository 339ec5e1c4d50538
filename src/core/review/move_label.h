#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace tarnwick::review {

// The review label of one move, in report order.
enum class MoveLabel {
    brilliant,
    great,
    best,
    excellent,
    good,
    book,
    forced,
    only_move,
    inaccuracy,
    mistake,
    miss,
    blunder
};

inline constexpr std::array<MoveLabel, 12> MOVE_LABELS{
    MoveLabel::brilliant,  MoveLabel::great,   MoveLabel::best,   MoveLabel::excellent,
    MoveLabel::good,       MoveLabel::book,    MoveLabel::forced, MoveLabel::only_move,
    MoveLabel::inaccuracy, MoveLabel::mistake, MoveLabel::miss,   MoveLabel::blunder};

// The English word ("Only move"): what records and outputs keep and what the summary shows
// in either language.
QString to_text(MoveLabel label);
// Absent for any other text; the words are matched exactly, case included.
std::optional<MoveLabel> label_from_text(QStringView text);

} // namespace tarnwick::review
