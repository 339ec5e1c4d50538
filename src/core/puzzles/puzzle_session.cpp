/*
 * Plays a puzzle's line move by move against the solver. create sets up the board and the line,
 * then play takes the solver's moves and opponent_reply the answers between them. Both go through
 * apply, which keeps board_, applied_ and progress_ in step; an even progress_ means the solver is
 * to move.
 */
#include "core/puzzles/puzzle_session.h"

#include "chess/san.h"

namespace tarnwick::puzzles {

namespace {

std::optional<chess::Move> legal_uci(const chess::Position& board, const QString& text) {
    const auto move = chess::parse_uci(board, text.toStdString());
    if (!move) {
        return std::nullopt;
    }
    return *move;
}

bool gives_mate(const chess::Position& board, chess::Move move) {
    chess::Position after = board;
    after.push(move);
    return after.is_checkmate();
}

} // namespace

PuzzleSession::PuzzleSession(chess::Position start) : board_(std::move(start)) {}

PuzzleSession::Created PuzzleSession::create(const QString& fen, const QStringList& moves,
                                             bool opponent_first) {
    auto start = chess::Position::from_fen(fen.toStdString());
    if (!start) {
        return {std::nullopt, QString::fromStdString(start.message())};
    }
    PuzzleSession session(std::move(start.value()));
    session.line_ = moves;
    if (opponent_first && !session.line_.isEmpty()) {
        // The first move leads into the puzzle; one that cannot be played leaves the
        // whole line to the solver.
        if (const auto first = legal_uci(session.board_, session.line_.first())) {
            // Played without apply, so that progress_ stays 0 and the solver has the even turns.
            // applied_ does hold this move, and so can be one longer than progress_.
            session.board_.push(*first);
            session.applied_.push_back(*first);
            session.line_.removeFirst();
        }
    }
    // Read after the lead-in move, which hands the turn to the solver.
    session.human_color_ = session.board_.turn();
    return {std::move(session), {}};
}

PuzzleSession::Created PuzzleSession::from_record(const PuzzleRecord& record) {
    return create(record.fen, record.moves, record.opponent_first);
}

std::optional<QString> PuzzleSession::expected_move() const {
    // On the opponent's turn this gives the opponent's move, not the solver's next one.
    if (solved_ || progress_ >= line_.size()) {
        return std::nullopt;
    }
    return line_.at(progress_);
}

void PuzzleSession::apply(chess::Move move) {
    board_.push(move);
    applied_.push_back(move);
    ++progress_;
}

// A wrong move returns before apply, so the position stays as it was and the solver can try again.
Verdict PuzzleSession::play(chess::Move move) {
    if (solved_) {
        return Verdict::solved;
    }
    if (!is_human_turn()) {
        return Verdict::not_your_turn;
    }
    if (!board_.is_legal(move)) {
        return Verdict::wrong;
    }
    // Reached when the line is empty from the start: any legal move then solves the puzzle,
    // without being put on the board.
    if (progress_ >= line_.size()) {
        solved_ = true;
        return Verdict::solved;
    }
    const bool mates = gives_mate(board_, move);
    if (QString::fromStdString(move.to_uci()) != line_.at(progress_) && !mates) {
        return Verdict::wrong;
    }
    apply(move);
    // A mate ends the puzzle wherever it falls in the line: no reply could follow it.
    if (mates || progress_ >= line_.size()) {
        solved_ = true;
        return Verdict::solved;
    }
    return Verdict::correct;
}

Verdict PuzzleSession::accept_alternative(chess::Move move, const QStringList& continuation) {
    if (solved_ || !is_human_turn() || !board_.is_legal(move) || progress_ >= line_.size()) {
        return play(move);
    }
    // The line from here becomes the engine's, asking no more of the solver than the old one.
    const int solver_moves_left = int((line_.size() - progress_ - 1) / 2);
    QStringList line = line_.mid(0, progress_);
    line.append(QString::fromStdString(move.to_uci()));
    chess::Position board = board_;
    board.push(move);
    int solver_moves = 0;
    // Taken in pairs of reply and solver's move, so the new line still ends with the solver. At
    // progress_ 2 in a line of 5, (5 - 2 - 1) / 2 = 1 pair is allowed.
    for (qsizetype i = 0; i + 1 < continuation.size() && solver_moves < solver_moves_left; i += 2) {
        const auto reply = legal_uci(board, continuation.at(i));
        if (!reply) {
            break;
        }
        board.push(*reply);
        const auto next = legal_uci(board, continuation.at(i + 1));
        if (!next) {
            break;
        }
        board.push(*next);
        line.append({continuation.at(i), continuation.at(i + 1)});
        ++solver_moves;
    }
    // Must come before play, which compares the move with line_ at progress_ and now finds it
    // there.
    line_ = line;
    ++alternatives_;
    return play(move);
}

std::optional<chess::Move> PuzzleSession::opponent_reply() {
    if (solved_ || progress_ >= line_.size() || is_human_turn()) {
        return std::nullopt;
    }
    // If the move cannot be played, the session stays unchanged.
    const auto move = legal_uci(board_, line_.at(progress_));
    if (!move) {
        return std::nullopt;
    }
    apply(*move);
    // A line of even length ends on the opponent's move, which then completes the puzzle.
    if (progress_ >= line_.size()) {
        solved_ = true;
    }
    return move;
}

} // namespace tarnwick::puzzles
