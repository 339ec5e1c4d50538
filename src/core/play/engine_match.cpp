/*
 * Plays one timed game between two engine-driven sides and turns tallies of such games into Elo
 * estimates. play_match_game opens an engine for each side, configures it, replays the opening,
 * then loops: test for an end, ask the side to move for a move, charge its clock, apply the move.
 * Slot 0 of the engine, plan and clock arrays belongs to White and slot 1 to Black. An exception
 * inside the game ends up as text in the result's error field, and the engines are still told to
 * quit. MatchScore works separately, on win, draw and loss counts alone.
 */
#include "core/play/engine_match.h"

#include "chess/san.h"
#include "core/engine/play_move.h"
#include "core/engine/uci_engine.h"

#include <QElapsedTimer>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <random>

namespace tarnwick::play {

namespace {

constexpr int MAX_PLIES = 400;

// Expects a position whose outcome is already known to be decided: the last return is a fallback,
// so an unfinished position would also be labelled "fifty moves".
QString termination_of(const chess::Position& position) {
    if (position.is_checkmate()) {
        return "checkmate";
    }
    if (position.is_stalemate()) {
        return "stalemate";
    }
    if (position.is_insufficient_material()) {
        return "insufficient material";
    }
    if (position.can_claim_threefold_repetition() || position.is_fivefold_repetition()) {
        return "repetition";
    }
    return "fifty moves";
}

void set_up_reference(engine::UciEngine& engine, int elo) {
    engine.set_option("UCI_LimitStrength", "true");
    // The rating is sent only if the engine offers the option, and is first clamped to the range
    // it reports. With a reported range of 1300 to 3000, a request for 1000 would be sent as 1300.
    if (const engine::EngineOption* option = engine.option("UCI_Elo")) {
        const qint64 low = option->min_value().value_or(elo);
        const qint64 high = option->max_value().value_or(elo);
        engine.set_option("UCI_Elo", QString::number(std::clamp<qint64>(elo, low, high)));
    }
    if (engine.option("Move Overhead")) {
        engine.set_option("Move Overhead", "150");
    }
}

} // namespace

QString MatchPlayer::label() const {
    return (kind == Kind::level ? QStringLiteral("level %1") : QStringLiteral("UCI_Elo %1"))
        .arg(rating);
}

MatchGameResult play_match_game(const QString& engine_path, const MatchGameSetup& setup) {
    MatchGameResult outcome;
    // Declared outside the try block so that the clean-up after it can still reach engines that
    // were opened before an exception.
    std::array<std::unique_ptr<engine::UciEngine>, 2> engines;
    try {
        const std::array<const MatchPlayer*, 2> players{&setup.white, &setup.black};
        std::array<engine::PlayPlan, 2> plans;
        for (int side = 0; side < 2; ++side) {
            engines[side] = engine::open_stockfish(engine_path);
            if (players[side]->kind == MatchPlayer::Kind::engine_elo) {
                set_up_reference(*engines[side], players[side]->rating);
            } else {
                plans[side] = engine::prepare_play(*engines[side], players[side]->rating);
            }
            engines[side]->new_game();
        }
        chess::Position position;
        for (const chess::Move move : setup.opening) {
            // The opening is cut at its first illegal move and the game starts from the legal
            // moves before it. These moves are not counted in outcome.plies.
            if (!position.is_legal(move)) {
                break;
            }
            position.push(move);
        }
        // One generator, seeded from the setup, serves both sides, so two level players draw from
        // the same random sequence in turn.
        std::mt19937_64 random(setup.seed);
        std::array<double, 2> left{setup.base_seconds, setup.base_seconds};
        const qint64 increment_ms = qint64(std::llround(setup.increment_seconds * 1000));
        for (;;) {
            // Passing true also accepts draws that would have to be claimed. This test comes
            // before the ply limit, so a mate delivered on ply 400 counts as a mate and not as an
            // adjudicated draw.
            if (const auto end = position.outcome(true)) {
                outcome.result = position.result(true);
                outcome.termination = termination_of(position);
                break;
            }
            if (outcome.plies >= MAX_PLIES) {
                outcome.result = chess::GameResult::draw;
                outcome.termination = "adjudication";
                break;
            }
            const chess::Color mover = position.turn();
            const MatchPlayer& player = mover == chess::WHITE ? setup.white : setup.black;
            engine::UciEngine& engine = *engines[mover == chess::WHITE ? 0 : 1];
            // Both clocks are sent whichever side moves, converted from seconds to whole
            // milliseconds with the fraction dropped: 9.8765 s becomes 9876.
            const engine::GoClock clock{qint64(left[0] * 1000), qint64(left[1] * 1000),
                                        increment_ms, increment_ms};
            const QString fen = QString::fromStdString(position.fen());
            QElapsedTimer timer;
            timer.start();
            std::optional<QString> reply;
            if (player.kind == MatchPlayer::Kind::level) {
                reply = engine::play_planned_move(engine, plans[mover == chess::WHITE ? 0 : 1], fen,
                                                  clock, random);
            } else {
                engine::SearchLimit limit;
                limit.clock = clock;
                reply = engine.search(fen, limit, 1).best_move;
            }
            double& own = left[mover == chess::WHITE ? 0 : 1];
            // The whole time spent obtaining the reply is charged, including the exchange with the
            // engine and not just its own thinking time.
            own -= double(timer.elapsed()) / 1000.0;
            // A missing reply becomes an error result, so it takes the same path below as text
            // that does not parse.
            const auto move = reply ? chess::parse_uci(position, reply->toStdString())
                                    : chess::Result<chess::Move>(chess::Error{"no move"});
            // The clock is tested before the increment is added: with 0.05 s left, a move taking
            // 0.06 s loses even if the increment is 0.1 s. The parse result must be tested before
            // it is dereferenced in the legality check.
            if (own <= 0 || !move || !position.is_legal(*move)) {
                // The side that failed loses only if the opponent has material to win with;
                // otherwise the game is drawn. The termination text still names the forfeit or the
                // illegal move in that case.
                const bool opponent_can_win = !position.has_insufficient_material(!mover);
                outcome.result = !opponent_can_win       ? chess::GameResult::draw
                                 : mover == chess::WHITE ? chess::GameResult::black_wins
                                                         : chess::GameResult::white_wins;
                outcome.termination = own <= 0 ? "time forfeit" : "illegal move";
                break;
            }
            own += setup.increment_seconds;
            position.push(*move);
            ++outcome.plies;
        }
    } catch (const std::exception& e) {
        // The result keeps its default of a draw here, so callers must look at error before they
        // count the game.
        outcome.error = QString::fromUtf8(e.what());
    }
    for (auto& engine : engines) {
        // A slot is still null if opening that side's engine, or the one before it, threw.
        if (engine) {
            engine->quit();
        }
    }
    return outcome;
}

std::optional<double> elo_from_score(double score) {
    // Written as a negated range test so that NaN is rejected along with 0, 1 and anything beyond
    // them, where the logarithm has no finite value.
    if (!(score > 0.0 && score < 1.0)) {
        return std::nullopt;
    }
    // Inverse of the Elo expectation formula: 0.5 gives 0, and 0.75 gives -400 * log10(1/3), about
    // +191.
    return -400.0 * std::log10(1.0 / score - 1.0);
}

double MatchScore::score() const {
    // No games count as an even score, which avoids dividing by zero. Three wins, two draws and
    // five losses give 4 / 10 = 0.4.
    return games() == 0 ? 0.5 : (wins + 0.5 * draws) / games();
}

std::optional<double> MatchScore::elo() const {
    return games() == 0 ? std::nullopt : elo_from_score(score());
}

namespace {

// Standard error of the mean score per game, from the spread of the game results.
double score_error(const MatchScore& s) {
    const int n = s.games();
    if (n < 2) {
        return 0.5;
    }
    const double mean = s.score();
    // Mean squared distance of the results 1, 0.5 and 0 from the mean. For 3 wins, 2 draws and 5
    // losses the mean is 0.4, the variance 0.19 and the returned error sqrt(0.019), about 0.138.
    double variance = (s.wins * std::pow(1.0 - mean, 2) + s.draws * std::pow(0.5 - mean, 2) +
                       s.losses * std::pow(mean, 2)) /
                      n;
    // Games that all ended alike show no spread, yet a few of them prove little.
    if (variance == 0.0) {
        // Ten wins out of ten get 0.25 / 10 = 0.025 and so an error of 0.05, where a plain
        // calculation would claim certainty.
        variance = 0.25 / n;
    }
    return std::sqrt(variance / n);
}

} // namespace

std::optional<double> MatchScore::elo_low() const {
    // The interval is built on the score and each end is then converted, so the Elo bounds need
    // not lie evenly around elo(). Ten wins out of ten give a lower score of 0.902, about +386
    // Elo, while the upper end passes 1 and is absent.
    return games() == 0 ? std::nullopt : elo_from_score(score() - 1.96 * score_error(*this));
}

std::optional<double> MatchScore::elo_high() const {
    return games() == 0 ? std::nullopt : elo_from_score(score() + 1.96 * score_error(*this));
}

} // namespace tarnwick::play
