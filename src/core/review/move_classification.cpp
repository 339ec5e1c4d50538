/*
 * Labels each played move by how much win percentage it cost the mover, and counts the labels.
 * classify walks the results beside the main line, calling classify_move with the position before
 * each move and pushing the move afterwards. Scores are stored from White's view, so mover_win and
 * mover_mate turn them round before any threshold is applied. The remaining functions filter,
 * count or word the labelled records.
 */
#include "core/review/move_classification.h"

#include "chess/pgn_reader.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tarnwick::review {

namespace {

// Each label gets an entry, even at zero. Summaries are compared map by map, so a missing key and
// a zero would otherwise count as different.
ReviewSummary empty_summary() {
    ReviewSummary summary;
    for (const MoveLabel label : MOVE_LABELS) {
        summary.counts.insert(label, 0);
    }
    return summary;
}

// Used when an evaluation is missing on either side of the move. It is coarser than the loss
// thresholds: 0.6 gives good, and the lowest result is mistake, not blunder.
MoveLabel label_from_move_score(double move_score) {
    if (move_score >= 1.0) {
        return MoveLabel::best;
    }
    if (move_score >= 0.75) {
        return MoveLabel::excellent;
    }
    if (move_score >= 0.5) {
        return MoveLabel::good;
    }
    if (move_score >= 0.25) {
        return MoveLabel::inaccuracy;
    }
    return MoveLabel::mistake;
}

int lowest_value(chess::Bitboard pieces, const chess::Position& board) {
    // The starting value lies above every piece value, so the first piece found replaces it.
    int lowest = 1000;
    while (pieces) {
        const chess::Square sq = chess::pop_lsb(pieces);
        if (const auto piece = board.piece_at(sq)) {
            lowest = std::min(lowest, PIECE_VALUES[piece->type]);
        }
    }
    return lowest;
}

} // namespace

std::optional<double> mover_win(const std::optional<engine::EvalPair>& pair, bool white_moved) {
    const std::optional<double> white = pair ? win_percent(pair->cp, pair->mate) : std::nullopt;
    if (!white) {
        return std::nullopt;
    }
    // A White figure of 70 becomes 30 when Black moved.
    return white_moved ? *white : 100.0 - *white;
}

std::optional<int> mover_mate(const std::optional<engine::EvalPair>& pair, bool white_moved) {
    if (!pair || !pair->mate) {
        return std::nullopt;
    }
    // A positive result means the mover mates: -3 from White's view is 3 for Black.
    return white_moved ? *pair->mate : -*pair->mate;
}

std::optional<double> second_best_gap(const engine::AnalysisResult& record, double before,
                                      bool white_moved) {
    std::vector<double> wins;
    for (const engine::CandidateLine& line : record.alts) {
        if (const auto win = mover_win(engine::EvalPair{line.cp, line.mate}, white_moved)) {
            wins.push_back(*win);
        }
    }
    if (wins.size() < 2) {
        return std::nullopt;
    }
    // Sorting puts the second-best score at index 1 whatever order the lines came in. With 80
    // before the move and lines at 55, 78 and 40, the gap is 80 - 55 = 25.
    std::sort(wins.begin(), wins.end(), std::greater<>());
    return before - wins[1];
}

std::optional<double> win_percent(std::optional<int> cp, std::optional<int> mate) {
    if (mate) {
        return *mate > 0 ? 100.0 : 0.0;
    }
    if (!cp) {
        return std::nullopt;
    }
    // A logistic curve centred on 50: 0 centipawns gives 50, 100 gives about 59.1 and -100 about
    // 40.9.
    return 50.0 + 50.0 * (2.0 / (1.0 + std::exp(-WIN_SLOPE * *cp)) - 1.0);
}

bool is_sacrifice(const chess::Position& board, chess::Move move) {
    const auto piece = board.piece_at(move.from);
    if (!piece) {
        return false;
    }
    const int moved_value = PIECE_VALUES[piece->type];
    chess::Position after = board;
    after.push(move);
    // After mate there is no reply, so nothing can be taken.
    if (after.is_checkmate()) {
        return false;
    }
    const chess::Color mover = piece->color;
    const chess::Bitboard attackers = after.attackers(!mover, move.to);
    if (!attackers) {
        return false;
    }
    const int lowest_attacker = lowest_value(attackers, after);
    const chess::Bitboard defenders = after.attackers(mover, move.to);
    if (!defenders) {
        // Without a defender, a cheaper attacker is enough: a rook (5) attacked by a bishop (3)
        // counts.
        return moved_value >= 1 && lowest_attacker < moved_value;
    }
    // With defenders, the attacker must also be cheaper than the cheapest of them. A knight
    // attacked by a pawn and guarded by a bishop counts (1 < 3 twice); guarded by a pawn it does
    // not, since 1 < 1 fails.
    return lowest_attacker < moved_value && lowest_attacker < lowest_value(defenders, after);
}

// The tests run from most to least specific and the first match wins, so their order is part of
// the result. Book, forced and mating moves are settled before any evaluation is read.
MoveLabel classify_move(const chess::Position& board, chess::Move move,
                        const engine::AnalysisResult& record) {
    if (record.book) {
        return MoveLabel::book;
    }
    // A count of zero is taken as not recorded, and the moves are then counted on the board.
    const int legal_count =
        record.legal_count > 0 ? record.legal_count : int(board.legal_moves().size());
    if (legal_count == 1) {
        return MoveLabel::forced;
    }
    {
        chess::Position after = board;
        after.push(move);
        if (after.is_checkmate()) {
            return MoveLabel::best;
        }
    }
    const bool white_moved = board.turn() == chess::WHITE;
    const std::optional<double> before = mover_win(record.eval_before, white_moved);
    const std::optional<double> after = mover_win(record.eval_after, white_moved);
    if (!before || !after) {
        return label_from_move_score(record.move_score);
    }
    // A move that scores better than the position before it counts as no loss rather than a
    // negative one.
    const double loss = std::max(0.0, *before - *after);

    const QString uci = QString::fromStdString(move.to_uci());
    // Naming the engine's move is not enough: if the two evaluations differ by more than BEST_MAX,
    // it is judged by its loss below like any other move.
    if (record.best_move && uci == *record.best_move && loss <= BEST_MAX) {
        // Positions already above 97 are excluded, as is a result below 50, so a sacrifice earns
        // this label only where the game was still open and the move holds up.
        if (*before <= BRILLIANT_MAX_WIN && *after >= BRILLIANT_MIN_WIN &&
            *after <= BRILLIANT_MAX_WIN && is_sacrifice(board, move)) {
            return MoveLabel::brilliant;
        }
        const auto gap = second_best_gap(record, *before, white_moved);
        if (gap && *gap >= SECOND_BEST_MIN) {
            // With a gap of 25, a move that leaves the mover at 70 is great, while one that leaves
            // 55 is the only move.
            return *after >= ADVANTAGE_MIN ? MoveLabel::great : MoveLabel::only_move;
        }
        return MoveLabel::best;
    }

    const auto mate_before = mover_mate(record.eval_before, white_moved);
    const auto mate_after = mover_mate(record.eval_after, white_moved);
    // Having a mate and ending without one counts as a miss, however small the drop in percentage.
    const bool lost_mate = mate_before && *mate_before > 0 && !(mate_after && *mate_after > 0);
    // This must come before the loss steps: falling from 95 to 80 is a drop of 15, which they
    // would call a mistake.
    if (lost_mate || (*before >= MISS_BEFORE_MIN && *before - *after >= MISS_DROP_MIN)) {
        return MoveLabel::miss;
    }
    // A move other than the engine's choice lands here even at zero loss, so it is excellent
    // rather than best.
    if (loss <= EXCELLENT_MAX) {
        return MoveLabel::excellent;
    }
    if (loss <= GOOD_MAX) {
        return MoveLabel::good;
    }
    if (loss <= INACCURACY_MAX) {
        return MoveLabel::inaccuracy;
    }
    if (loss <= MISTAKE_MAX) {
        return MoveLabel::mistake;
    }
    return MoveLabel::blunder;
}

std::pair<QList<AnnotatedResult>, ReviewSummary>
classify(const QList<engine::AnalysisResult>& results, const chess::Game& game) {
    ReviewSummary summary = empty_summary();
    QList<AnnotatedResult> annotated;
    if (results.isEmpty()) {
        return {annotated, summary};
    }
    chess::Position board = game.start();
    const std::vector<chess::Move> moves = game.main_line();
    for (qsizetype i = 0; i < results.size(); ++i) {
        AnnotatedResult copy;
        // Assigning through the base reference fills the analysis part and leaves label and side
        // absent.
        static_cast<engine::AnalysisResult&>(copy) = results[i];
        // Results beyond the main line are kept without label or side; they count in the total but
        // under no label.
        if (i < qsizetype(moves.size())) {
            const chess::Move move = moves[size_t(i)];
            copy.label = classify_move(board, move, results[i]);
            copy.side = board.turn();
            board.push(move);
            summary.counts[*copy.label] += 1;
        }
        annotated.append(copy);
    }
    summary.total = int(annotated.size());
    return {annotated, summary};
}

QList<std::optional<MoveLabel>> labels_for(const QList<AnnotatedResult>& annotated,
                                           std::optional<chess::Color> side) {
    QList<std::optional<MoveLabel>> labels;
    for (const AnnotatedResult& record : annotated) {
        // Filtered records become empty entries instead of being removed, so index i still belongs
        // to record i.
        const bool keep = !side || record.side == side;
        labels.append(keep ? record.label : std::nullopt);
    }
    return labels;
}

ReviewSummary summary_for(const QList<AnnotatedResult>& annotated,
                          std::optional<chess::Color> side) {
    ReviewSummary summary = empty_summary();
    for (const AnnotatedResult& record : annotated) {
        // Unlike labels_for, this skips other records altogether, so the total covers the chosen
        // side only.
        if (side && record.side != side) {
            continue;
        }
        summary.total += 1;
        if (record.label) {
            summary.counts[*record.label] += 1;
        }
    }
    return summary;
}

QString format_summary(const std::optional<ReviewSummary>& summary) {
    if (!summary) {
        return {};
    }
    QStringList items;
    for (const MoveLabel label : MOVE_LABELS) {
        const int count = summary->counts.value(label, 0);
        if (count > 0) {
            items.append(QString("%1 %2").arg(to_text(label)).arg(count));
        }
    }
    return items.join(QString::fromUtf8(" \u00B7 "));
}

std::optional<QString> rating_key(std::optional<double> accuracy) {
    if (!accuracy) {
        return std::nullopt;
    }
    for (const PerformanceWord& rating : RATINGS) {
        // The first bound reached wins, so RATINGS must stay in descending order: 70 misses 85 and
        // 75 and takes the word at 65.
        if (*accuracy >= rating.min_accuracy) {
            return QString::fromLatin1(rating.word);
        }
    }
    // Reached when no comparison holds, as with NaN.
    return QString::fromLatin1(RATINGS.back().word);
}

} // namespace tarnwick::review
