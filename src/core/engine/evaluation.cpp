/*
 * Converts engine reports to White's point of view and derives from them what is shown and how
 * moves are graded. The sign is settled once in read_score, so the bar, the text and the line list
 * need not know whose turn it is. Grading compares the scores around a move, and the sum of the
 * grades becomes the accuracy figure. The functions keep no state between calls.
 */
#include "core/engine/evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarnwick::engine {

EvalPair read_score(const InfoReport& report) {
    if (!report.score) {
        return {};
    }
    // UCI scores count for the side to move, so 35 centipawns with Black to move become -35. A
    // mate of 0 stays 0 either way.
    const int sign = report.white_to_move ? 1 : -1;
    EvalPair pair;
    if (report.score->mate) {
        pair.mate = sign * *report.score->mate;
    } else if (report.score->cp) {
        pair.cp = sign * *report.score->cp;
    }
    return pair;
}

EvalPair read_score(const std::optional<InfoReport>& report) {
    return report ? read_score(*report) : EvalPair{};
}

QList<LiveLine> read_lines(const std::map<int, InfoReport>& reports) {
    QList<LiveLine> lines;
    // The map runs in ascending line number, which puts the engine's first line at the front.
    for (const auto& [number, report] : reports) {
        if (report.pv.isEmpty()) {
            continue;
        }
        const EvalPair score = read_score(report);
        lines.append({report.pv.first(), score.cp, score.mate, report.pv.mid(0, KEPT_LINE_PLIES)});
    }
    return lines;
}

double eval_ratio(std::optional<int> margin, std::optional<int> mate) {
    if (mate) {
        // Mate 0 has no sign to tell the winner, so it lands in the middle.
        return *mate > 0 ? 1.0 : (*mate < 0 ? 0.0 : 0.5);
    }
    if (!margin) {
        return 0.5;
    }
    // A logistic curve: 0 gives 0.5, 400 gives 1 / 1.1, about 0.91, and -400 about 0.09.
    return 1.0 / (1.0 + std::pow(10.0, -*margin / 400.0));
}

QString format_eval(std::optional<int> margin, std::optional<int> mate) {
    if (mate) {
        return QString("%1M%2").arg(*mate < 0 ? "-" : "+").arg(std::abs(*mate));
    }
    if (!margin) {
        return QStringLiteral("0.00");
    }
    // The sign is written apart from the absolute value. A known score of 0 thus reads "+0.00",
    // unlike the bare "0.00" for an unknown one.
    return QString("%1%2").arg(*margin < 0 ? "-" : "+").arg(std::abs(*margin) / 100.0, 0, 'f', 2);
}

std::optional<FinalEval> final_eval(const chess::Position& position) {
    if (position.is_checkmate()) {
        // In checkmate the side to move is the one mated, so Black to move means White won.
        const bool white_won = position.turn() == chess::BLACK;
        return FinalEval{white_won ? QStringLiteral("1-0") : QStringLiteral("0-1"),
                         EvalPair{std::nullopt, white_won ? 1 : -1}};
    }
    if (position.is_stalemate()) {
        return FinalEval{QString::fromUtf8("½-½"), EvalPair{0, std::nullopt}};
    }
    return std::nullopt;
}

int mate_as_centipawns(int mate) {
    if (mate == 0) {
        return 0;
    }
    // Mate 3 becomes 9997 and mate -3 becomes -(10000 - 3) = -9997.
    return mate > 0 ? 10000 - mate : -(10000 + mate);
}

double score_move(const std::optional<EvalPair>& before, const std::optional<EvalPair>& after,
                  bool gives_checkmate, bool white_moved) {
    // Decided before any score is read, since a mate of 0 after the move would convert to 0
    // centipawns and look like a loss.
    if (gives_checkmate) {
        return 1.0;
    }
    const auto centipawns = [](const std::optional<EvalPair>& pair) -> std::optional<int> {
        if (!pair) {
            return std::nullopt;
        }
        if (pair->mate) {
            return mate_as_centipawns(*pair->mate);
        }
        return pair->cp;
    };
    const std::optional<int> from = centipawns(before);
    const std::optional<int> to = centipawns(after);
    // Without a score on both sides there is no loss to measure, so the move gets the middle
    // grade.
    if (!from || !to) {
        return 0.5;
    }
    // A deeper look after the move can find more than the search before it saw (a mate
    // behind a large advantage); that is no fault of the move.
    const int loss = std::max(0, white_moved ? *from - *to : *to - *from);
    // The limits are inclusive. White going from 50 to -40 loses 90, which is past 80 but within
    // 180, and scores 0.5.
    if (loss <= 20) {
        return 1.0;
    }
    if (loss <= 80) {
        return 0.75;
    }
    if (loss <= 180) {
        return 0.5;
    }
    if (loss <= 300) {
        return 0.25;
    }
    return 0.0;
}

double accuracy_of(double score_sum, int plies) {
    if (plies <= 0) {
        return 0.0;
    }
    // Move scores are whole quarters, so the figure in tenths is quarters x 250 / plies
    // exactly; in floating point a half such as 50.75 can come out as 507.4999... tenths.
    const long long quarters = std::llround(score_sum * 4.0);
    const long long numerator = quarters * 250;
    long long tenths = numerator / plies;
    const long long twice_rest = 2 * (numerator % plies);
    // Rounds in integers, a tie going to the even tenth. A sum of 50.75 over 100 plies is 203
    // quarters: 50750 / 100 leaves 507 tenths and a rest of 50, a tie, and the odd 507 becomes
    // 508, giving 50.8.
    if (twice_rest > plies || (twice_rest == plies && tenths % 2 != 0)) {
        ++tenths;
    }
    return double(tenths) / 10.0;
}

} // namespace tarnwick::engine
