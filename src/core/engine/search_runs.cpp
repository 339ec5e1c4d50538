#include "core/engine/search_runs.h"

#include "chess/position.h"

#include <QCryptographicHash>

namespace tarnwick::engine {

namespace {

constexpr double UNREADABLE_COST = AVERAGE_SEARCH_COST;

} // namespace

double predicted_search_cost(const QString& fen) {
    const auto parsed = chess::Position::from_fen(fen.toStdString());
    if (!parsed) {
        return UNREADABLE_COST;
    }
    // Node counts of depth-14 searches over whole games follow the number of legal moves;
    // positions with little material searched no longer than others, so it is left out.
    return 8.0 + double(parsed->legal_moves().size());
}

std::vector<SearchRun> plan_search_runs(const std::vector<QString>& fens) {
    std::vector<SearchRun> runs;
    SearchRun run;
    for (size_t i = 0; i < fens.size(); ++i) {
        const double cost = predicted_search_cost(fens[i]);
        // A position joins the run when the run then comes nearer the target than without it.
        if (run.end > run.begin && run.cost + cost / 2.0 > SEARCH_RUN_COST) {
            runs.push_back(run);
            run = SearchRun{i, i, 0.0};
        }
        run.end = i + 1;
        run.cost += cost;
    }
    if (run.end > run.begin) {
        runs.push_back(run);
    }
    return runs;
}

std::vector<QString> search_contexts(const std::vector<QString>& fens,
                                     const std::vector<SearchRun>& runs) {
    std::vector<QString> keys(fens.size());
    for (const SearchRun& run : runs) {
        QByteArray digest;
        for (size_t i = run.begin; i < run.end && i < fens.size(); ++i) {
            // A chain: each digest covers the one before it and this position's whole FEN
            // (the move counters too: the fifty-move count changes an evaluation).
            digest = QCryptographicHash::hash(digest + fens[i].toUtf8() + '\n',
                                              QCryptographicHash::Sha256);
            keys[i] = QString::fromLatin1(digest.toHex());
        }
    }
    return keys;
}

} // namespace tarnwick::engine
