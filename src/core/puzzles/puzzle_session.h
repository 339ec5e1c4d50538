#pragma once

#include "chess/position.h"
#include "data/puzzles_record.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarnwick::puzzles {

// What became of a move played in a puzzle.
enum class Verdict { correct, wrong, solved, not_your_turn };

// One attempt at one puzzle: the position to solve, the solver's side, the line still to
// be played and whether it is solved. A retry makes a new session.
class PuzzleSession {
public:
    // Absent `error` unless the FEN cannot be read; then `session` is absent.
    struct Created;
    static Created create(const QString& fen, const QStringList& moves,
                          bool opponent_first = false);
    static Created from_record(const PuzzleRecord& record);

    const chess::Position& board() const { return board_; }
    chess::Color human_color() const { return human_color_; }
    int progress() const { return progress_; }
    bool solved() const { return solved_; }
    QStringList solution() const { return line_; }
    std::vector<chess::Move> applied_moves() const { return applied_; }
    bool is_human_turn() const { return !solved_ && progress_ % 2 == 0; }
    std::optional<QString> expected_move() const;
    int total_moves() const { return int((line_.size() + 1) / 2); }
    int solved_moves() const { return (progress_ + 1) / 2; }

    Verdict play(chess::Move move);
    // Plays a move other than the line's that a check found as good, and continues with
    // `continuation` (the engine's line after it, the opponent's reply first), never asking
    // for more of the solver's moves than the old line did.
    Verdict accept_alternative(chess::Move move, const QStringList& continuation);
    int alternatives_accepted() const { return alternatives_; }
    // Plays the line's next move for the opponent; absent when it is not the opponent's
    // turn or the move cannot be played.
    std::optional<chess::Move> opponent_reply();

private:
    explicit PuzzleSession(chess::Position start);
    void apply(chess::Move move);

    chess::Position board_;
    chess::Color human_color_ = chess::WHITE;
    int progress_ = 0;
    bool solved_ = false;
    QStringList line_;
    std::vector<chess::Move> applied_;
    int alternatives_ = 0;
};

struct PuzzleSession::Created {
    std::optional<PuzzleSession> session;
    QString error;
};

} // namespace tarnwick::puzzles
