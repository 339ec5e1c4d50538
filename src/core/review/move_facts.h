#pragma once

#include "chess/game.h"
#include "chess/position.h"
#include "core/review/annotated_result.h"
#include "core/review/move_label.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace tarnwick::review {

// The rule of the classification that decided a label.
enum class LabelRule { book, forced, mate, best, brilliant, great, only_move, miss, loss };

// "book", "forced", "mate", "best", "brilliant", "great", "only_move", "miss", "loss".
QString to_text(LabelRule rule);

// What a line of moves does to the material: the mover's gain in pawns (negative: a loss)
// and, when one piece alone makes the difference, which.
struct MaterialSwing {
    int pawns = 0;
    std::optional<chess::PieceType> piece; // the one piece lost (pawns < 0) or won (pawns > 0)
    friend bool operator==(const MaterialSwing&, const MaterialSwing&) = default;
};

// The mover's material from `before` to the end of `line` (UCI, starting with the move
// itself). A line that ends on a capture which could be answered is counted before that
// capture, so that half an exchange does not count. Moves that do not play stop the line.
MaterialSwing material_along(const chess::Position& before, const QStringList& line);

// The grounds of one move's label, in the mover's terms.
struct MoveFacts {
    int ply = 0; // 1 for the game's first move
    int move_number = 1;
    bool white_moved = true;
    QString san;
    std::optional<MoveLabel> label;
    LabelRule rule = LabelRule::loss;
    std::optional<double> win_before; // mover's win percentage, one decimal
    std::optional<double> win_after;
    std::optional<double> loss;     // before - after, not below 0, one decimal
    std::optional<double> gap;      // the second-best line's distance from the best
    bool played_best = false;       // the move is the engine's first choice
    QStringList best_line;          // SAN from the position before the move
    QStringList reply_line;         // SAN from the position after it: the best answer
    MaterialSwing material;         // the move and the reply line together; for a move that
                                    // lost ground, only what the reply line itself changes
    std::optional<int> mate_in;     // after the move: + the mover mates, - is mated
    std::optional<int> missed_mate; // the mover had mate in n before and has none after
};

// The facts of one move; `before` is the position it was played in and `next` the record of
// the ply after it, whose candidate lines stand in for replies a record lacks.
MoveFacts move_facts(const chess::Position& before, chess::Move move, const AnnotatedResult& record,
                     const AnnotatedResult* next = nullptr);

// One entry per record that matches a move of the game's main line.
QList<MoveFacts> game_facts(const chess::Game& game, const QList<AnnotatedResult>& records);

// The "why" object of the command line's JSON: rule, win_before, win_after, loss,
// best_line, reply_line, material, mate_in.
nlohmann::ordered_json to_json(const MoveFacts& facts);

// The panel's sentences for a move, in `language`: the rule, the win chances, the best move
// and its line, the reply and what it does. Template texts only.
QStringList why_texts(const MoveFacts& facts, const QString& language);

// Labels worth a word to the coach: the ones a player asks about.
bool is_notable(MoveLabel label);

// For the coach, in English: a heading and one line per notable move ("12... Nf6 (Blunder):
// Lost 23.4 of 100 win points; more than 20 is a Blunder. ..."); "" when there is none.
QString coach_reasons(const QList<MoveFacts>& facts);

} // namespace tarnwick::review
