/*
 * Plays a series of engine games between two players and prints the score with an Elo estimate.
 * run_match reads the options, finds the engine and the opening lines, then starts threads that
 * take game numbers from one shared counter and add each result to one score under a mutex.
 * Progress goes to stderr during the games, and the summary to stdout once every thread has been
 * joined. A game that ends in an engine error is counted as a failure and stays out of the score.
 */
#include "app/i18n.h"
#include "cli/command.h"
#include "core/play/engine_match.h"
#include "core/play/openings.h"
#include "data/engine_path.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace tarnwick::cli {

namespace {

using play::MatchPlayer;

// base and increment are in seconds. jobs 0 means one job per processor thread, and games is
// always set by the time parse_options succeeds, because --games is required.
struct MatchOptions {
    MatchPlayer first;
    MatchPlayer second;
    int games = 0;
    double base = 10.0;
    double increment = 0.1;
    bool openings = false;
    int jobs = 0;
    quint64 seed = 1;
};

void print_error(const QString& message) {
    std::fprintf(stderr, "tarnwick-cli: %s\n", message.toUtf8().constData());
}

// Both bounds are allowed values. Text that is no whole number, or too large for an int, gives
// nullopt just like a value out of range.
std::optional<int> whole(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
}

std::variant<MatchOptions, QString> parse_options(const QStringList& args) {
    MatchOptions options;
    // Collected in the order given, since that order decides who is the first player, from whose
    // side the score is counted.
    std::vector<MatchPlayer> players;
    bool have_games = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--rating" && has_value) {
            const auto rating = whole(args[++i], 100, 3000);
            if (!rating) {
                return QString("--rating takes a whole number from 100 to 3000");
            }
            players.push_back({MatchPlayer::Kind::level, *rating});
        } else if (arg == "--engine-elo" && has_value) {
            const auto elo = whole(args[++i], 1, 4000);
            if (!elo) {
                return QString("--engine-elo takes a whole number");
            }
            players.push_back({MatchPlayer::Kind::engine_elo, *elo});
        } else if (arg == "--games" && has_value) {
            const auto games = whole(args[++i], 1, 100000);
            if (!games) {
                return QString("--games takes a whole number from 1");
            }
            options.games = *games;
            have_games = true;
        } else if (arg == "--tc" && has_value) {
            const QStringList parts = args[++i].split('+');
            bool base_ok = false;
            // Without a plus sign there is no increment text to check, so it counts as valid. "10"
            // gives 10 seconds and no increment, not the default 0.1; "10+0.1" gives both; "10+"
            // is refused because the empty part is not a number.
            bool increment_ok = parts.size() < 2;
            options.base = parts[0].toDouble(&base_ok);
            options.increment = parts.size() > 1 ? parts[1].toDouble(&increment_ok) : 0.0;
            if (parts.size() > 2 || !base_ok || !increment_ok || options.base <= 0 ||
                options.increment < 0) {
                return QString("--tc takes SECONDS+INCREMENT, for example 10+0.1");
            }
        } else if (arg == "--openings") {
            options.openings = true;
        } else if (arg == "--jobs" && has_value) {
            const auto jobs = whole(args[++i], 1, 256);
            if (!jobs) {
                return QString("--jobs takes a whole number from 1");
            }
            options.jobs = *jobs;
        } else if (arg == "--seed" && has_value) {
            bool ok = false;
            options.seed = args[++i].toULongLong(&ok);
            if (!ok) {
                return QString("--seed takes a whole number");
            }
        } else {
            return QString("unknown argument: %1").arg(arg);
        }
    }
    // The first player must be a level and the second may be either kind: --rating 1200
    // --engine-elo 1500 passes, the reverse order does not.
    if (players.size() != 2 || players[0].kind != MatchPlayer::Kind::level) {
        return QString("give --rating A and then --rating B or --engine-elo E");
    }
    if (!have_games) {
        return QString("--games N is required");
    }
    options.first = players[0];
    options.second = players[1];
    return options;
}

// An absent figure is a score of 0 or 1, which no finite difference explains.
QString signed_elo(const std::optional<double>& elo, bool low_end = false) {
    if (!elo) {
        return low_end ? QStringLiteral("-inf") : QStringLiteral("+inf");
    }
    // The sign is always shown and the figure rounded to a whole number, so 34.6 prints as +35.
    return QString::asprintf("%+.0f", *elo);
}

int run_match(const QStringList& args) {
    const auto parsed = parse_options(args);
    if (const QString* error = std::get_if<QString>(&parsed)) {
        print_error(*error);
        return 2;
    }
    const MatchOptions options = std::get<MatchOptions>(parsed);
    QString engine_path;
    try {
        engine_path = get_stockfish_path(QString::fromLatin1(LANGUAGE_EN));
    } catch (const std::exception& e) {
        print_error(QString::fromUtf8(e.what()));
        return 1;
    }
    QList<play::Opening> lines;
    if (options.openings) {
        lines = play::load_openings();
        // With --openings an empty list is an error; without it the list stays empty and no
        // opening is set for the games.
        if (lines.isEmpty()) {
            print_error("the shipped opening lines could not be read");
            return 1;
        }
    }
    // Two engines play each game, but only the side to move thinks.
    const int jobs =
        std::min(options.games, options.jobs > 0 ? options.jobs : QThread::idealThreadCount());

    std::atomic<int> next{0};
    // Guards score, failures and finished, and keeps the progress lines of different threads
    // apart.
    std::mutex mutex;
    play::MatchScore score;
    int failures = 0;
    int finished = 0;
    const auto work = [&] {
        // The atomic step gives each game number to one thread only, and a thread stops at the
        // first number past the end. A thread with short games simply takes more of them.
        for (int game = next++; game < options.games; game = next++) {
            play::MatchGameSetup setup;
            // Each pair of games plays one line with the colours swapped.
            const bool first_white = game % 2 == 0;
            setup.white = first_white ? options.first : options.second;
            setup.black = first_white ? options.second : options.first;
            if (!lines.isEmpty()) {
                // A stride through the catalogue so a short match still sees varied lines.
                setup.opening = lines[(game / 2 * 7) % lines.size()].moves;
            }
            setup.base_seconds = options.base;
            setup.increment_seconds = options.increment;
            // Depends on --seed and the game number but not on the thread, so the number of jobs
            // does not change it. Seed 1 and game 5 give 1000008.
            setup.seed = options.seed * 1000003ULL + quint64(game);
            const play::MatchGameResult result = play_match_game(engine_path, setup);
            // Taken only after the game is over; held any earlier, it would make the games run one
            // at a time.
            const std::lock_guard lock(mutex);
            // Counts failed games too, so the progress line shows how many are done and not which
            // game it was.
            ++finished;
            if (!result.error.isEmpty()) {
                ++failures;
                std::fprintf(stderr, "game %d: engine failure: %s\n", game + 1,
                             result.error.toUtf8().constData());
                continue;
            }
            // The result names a colour, which is turned into the first player's view here: in
            // game 1 the first player has Black, so a win for Black is its win.
            const bool first_won = result.result == (first_white ? chess::GameResult::white_wins
                                                                 : chess::GameResult::black_wins);
            if (result.result == chess::GameResult::draw) {
                ++score.draws;
            } else if (first_won) {
                ++score.wins;
            } else {
                ++score.losses;
            }
            std::fprintf(stderr, "game %d/%d: %s - %s %s (%s, %d plies)\n", finished, options.games,
                         setup.white.label().toUtf8().constData(),
                         setup.black.label().toUtf8().constData(),
                         std::string(chess::to_text(result.result)).c_str(),
                         result.termination.toUtf8().constData(), result.plies);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < jobs; ++i) {
        threads.emplace_back(work);
    }
    // After the joins no thread touches the score any more, so the summary reads it without the
    // lock. The threads also use this function's locals by reference, so it must not return
    // earlier.
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::printf("%s vs %s, %d games at %g+%g%s\n", options.first.label().toUtf8().constData(),
                options.second.label().toUtf8().constData(), score.games(), options.base,
                options.increment, options.openings ? ", shipped openings" : "");
    std::printf("score %d-%d-%d (wins-draws-losses of %s): %.1f %%, draws %d\n", score.wins,
                score.draws, score.losses, options.first.label().toUtf8().constData(),
                score.score() * 100.0, score.draws);
    // Without a figure the score itself picks the sign: all games lost gives 0 and prints -inf,
    // all won gives 1 and prints +inf.
    std::printf("Elo difference %s (95 %% interval %s to %s)\n",
                signed_elo(score.elo(), score.score() < 0.5).toUtf8().constData(),
                signed_elo(score.elo_low(), true).toUtf8().constData(),
                signed_elo(score.elo_high()).toUtf8().constData());
    if (failures > 0) {
        std::printf("%d games lost to engine failures\n", failures);
    }
    // Failures alone do not fail the command as long as some game was scored; 1 is returned only
    // when none was.
    return failures > 0 && score.games() == 0 ? 1 : 0;
}

} // namespace

TARNWICK_CLI_COMMAND(match, "match",
                     "match --rating A (--rating B | --engine-elo E) --games N "
                     "[--tc SECONDS+INC] [--openings] [--jobs N] [--seed N]",
                     "play two Play levels, or a level and the engine's own UCI_Elo, and print "
                     "the score and the Elo difference with its 95 % interval",
                     &run_match);

} // namespace tarnwick::cli
