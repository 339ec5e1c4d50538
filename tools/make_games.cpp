// Writes N made-up games of P plies as PGN, for the library's benchmarks: each opens with a
// line of the shipped catalogue (so openings repeat across games, as in a real season) and
// goes on with moves drawn at random, seeded, so every run writes the same file. With SHARED,
// games come in families of five that play the same first SHARED plies (a season of
// repertoire games), for measuring the position cache.
#include "chess/game.h"
#include "chess/pgn_writer.h"
#include "core/play/openings.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <random>

using namespace tarnwick;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr, "usage: make_games OUT.pgn GAMES PLIES [SHARED]\n");
        return 2;
    }
    const int games = args[2].toInt();
    const int plies = args[3].toInt();
    const int shared = args.size() == 5 ? args[4].toInt() : 0;
    const QList<play::Opening> openings = play::load_openings();
    std::mt19937 random(20261219);
    QFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly) || openings.isEmpty()) {
        std::fprintf(stderr, "cannot write %s or no openings\n", qPrintable(args[1]));
        return 1;
    }
    std::vector<chess::Move> family;
    for (int g = 0; g < games; ++g) {
        chess::Position board;
        std::vector<chess::Move> moves;
        if (shared > 0 && g % 5 != 0) {
            for (const chess::Move& move : family) {
                board.push(move);
                moves.push_back(move);
            }
        } else {
            const play::Opening& opening = openings[int(random() % openings.size())];
            for (const chess::Move& move : opening.moves) {
                board.push(move);
                moves.push_back(move);
            }
        }
        while (int(moves.size()) < plies) {
            const chess::MoveList legal = board.legal_moves();
            if (legal.empty()) {
                break;
            }
            const chess::Move move = legal[random() % legal.size()];
            board.push(move);
            moves.push_back(move);
        }
        if (shared > 0 && g % 5 == 0) {
            family.assign(moves.begin(), moves.begin() + std::min<qsizetype>(shared, moves.size()));
        }
        chess::Game game = chess::Game::from_moves(chess::Position(), moves);
        game.set_header("Event", "Generated season");
        game.set_header("Date", QString("2026.%1.%2")
                                    .arg(1 + g % 12, 2, 10, QChar('0'))
                                    .arg(1 + g % 28, 2, 10, QChar('0'))
                                    .toStdString());
        game.set_header("Round", std::to_string(g + 1));
        const bool white = g % 2 == 0;
        game.set_header("White", white ? "Alice" : "Opponent " + std::to_string(g));
        game.set_header("Black", white ? "Opponent " + std::to_string(g) : "Alice");
        game.set_header("TimeControl", g % 3 == 0 ? "180+2" : "600+5");
        game.result = chess::GameResult::draw;
        out.write(QByteArray::fromStdString(chess::write_pgn(game)));
        out.write("\n");
    }
    return 0;
}
