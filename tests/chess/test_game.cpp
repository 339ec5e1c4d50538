#include "chess/game.h"
#include "chess/pgn_reader.h"
#include "chess/pgn_writer.h"
#include "chess/san.h"
#include "support/paths.h"

#include <QFile>
#include <QTest>

using namespace tarnwick::chess;

namespace {

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string read_bytes(const QString& name) {
    QFile file(tarnwick::test::fixture("chess/" + name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    return file.readAll().toStdString();
}

// Plays SAN moves from `at`, answering the last node.
NodeId play(Game& game, NodeId at, std::initializer_list<const char*> sans) {
    for (const char* san : sans) {
        const auto move = parse_san(game.position(at), san);
        if (!move) {
            qFatal("bad test move %s", san);
        }
        at = game.add_move(at, *move);
    }
    return at;
}

// The SANs of the line to `id`.
QString sans(const Game& game, NodeId id) {
    QStringList out;
    Position pos = game.start();
    for (const Move m : game.line(id)) {
        out << q(to_san(pos, m));
        pos.push(m);
    }
    return out.join(' ');
}

QString main_sans(const Game& game) {
    const auto main = game.main_line_nodes();
    return main.empty() ? QString() : sans(game, main.back());
}

// The SANs of the first moves of `id`'s side lines.
QString side_lines_at(const Game& game, NodeId id) {
    QStringList out;
    const Position pos = game.position(id);
    const auto& children = game.node(id).children;
    for (std::size_t i = 1; i < children.size(); ++i) {
        out << q(to_san(pos, game.node(children[i]).move));
    }
    return out.join(' ');
}

} // namespace

class TestGame : public QObject {
    Q_OBJECT
private slots:
    void moves_follow_or_branch() {
        Game game;
        const NodeId e4 = play(game, Game::ROOT, {"e4"});
        const NodeId e5 = play(game, e4, {"e5", "Nf3", "Nc6"});
        QCOMPARE(main_sans(game), QStringLiteral("e4 e5 Nf3 Nc6"));
        // The same move again follows the existing child instead of adding one.
        QCOMPARE(play(game, Game::ROOT, {"e4", "e5"}), game.next(e4));
        QVERIFY(!game.has_side_lines());

        const NodeId c5 = play(game, e4, {"c5", "Nf3"});
        QCOMPARE(main_sans(game), QStringLiteral("e4 e5 Nf3 Nc6")); // the main line stays
        QCOMPARE(sans(game, c5), QStringLiteral("e4 c5 Nf3"));
        QCOMPARE(side_lines_at(game, e4), QStringLiteral("c5"));
        QVERIFY(!game.on_main_line(c5));
        QVERIFY(game.on_main_line(e5));
        QCOMPARE(game.ply(c5), 3);
        QCOMPARE(q(game.position(c5).fen()),
                 QStringLiteral("rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"));
        QCOMPARE(game.position(c5).move_stack().size(), std::size_t(3));

        QCOMPARE(game.add_move(e4, *Move::parse_uci("e2e4")), NO_NODE); // not legal there
        QCOMPARE(game.add_move(999, *Move::parse_uci("e2e4")), NO_NODE);
    }

    void promote_makes_the_whole_line_main() {
        Game game;
        const NodeId e4 = play(game, Game::ROOT, {"e4", "e5", "Nf3", "Nc6"});
        const NodeId e4_node = game.main_line_nodes()[0];
        const NodeId sicilian = play(game, e4_node, {"c5", "Nf3"});
        const NodeId najdorf = play(game, sicilian, {"d6"});
        const NodeId nested = play(game, sicilian, {"Nc6", "d4"}); // a side line in a side line

        QVERIFY(game.promote(nested));
        QCOMPARE(main_sans(game), QStringLiteral("e4 c5 Nf3 Nc6 d4"));
        QCOMPARE(side_lines_at(game, e4_node), QStringLiteral("e5"));
        QCOMPARE(side_lines_at(game, sicilian), QStringLiteral("d6"));
        // Ids survive the reshuffle.
        QCOMPARE(sans(game, e4), QStringLiteral("e4 e5 Nf3 Nc6"));
        QCOMPARE(sans(game, najdorf), QStringLiteral("e4 c5 Nf3 d6"));
        QVERIFY(!game.promote(nested)); // already main
        QVERIFY(!game.promote(Game::ROOT));
    }

    void delete_removes_only_a_side_line() {
        Game game;
        const NodeId end = play(game, Game::ROOT, {"d4", "d5", "c4"});
        const NodeId d4 = game.main_line_nodes()[0];
        const NodeId nf6_c4 = play(game, d4, {"Nf6", "c4"});
        const NodeId nf6 = game.node(nf6_c4).parent;
        const NodeId inner = play(game, game.main_line_nodes()[1], {"Nf3", "Nf6"});
        const NodeId deep = play(game, nf6, {"Nf3", "g6"}); // nested in the Nf6 line

        QVERIFY(!game.delete_side_line(end)); // the main line cannot go this way
        QVERIFY(!game.delete_side_line(Game::ROOT));
        QCOMPARE(game.side_line_start(deep), game.node(nf6).children[1]);

        QVERIFY(game.delete_side_line(deep)); // only the nested one
        QVERIFY(game.contains(nf6));
        QVERIFY(!game.contains(deep));
        QCOMPARE(side_lines_at(game, nf6), QString());

        QVERIFY(game.delete_side_line(nf6_c4)); // from inside: the whole Nf6 line
        QVERIFY(!game.contains(nf6));
        QCOMPARE(side_lines_at(game, d4), QString());
        QCOMPARE(sans(game, inner), QStringLiteral("d4 d5 Nf3 Nf6")); // other ids still valid
        QCOMPARE(main_sans(game), QStringLiteral("d4 d5 c4"));
        // node_ids lists exactly what is left.
        QCOMPARE(game.node_ids().size(), std::size_t(1 + 3 + 2));
    }

    void comments_and_nags_are_kept() {
        const auto game = read_game(read_bytes("variations.pgn"));
        QVERIFY(game);
        QVERIFY2(game->ok(), game->error.c_str());
        QCOMPARE(q(*game->header("White")), QString::fromUtf8("Zoë \\ Müller"));
        QCOMPARE(q(*game->header("Event")), QStringLiteral("Nested \"sides\" and notes"));
        QCOMPARE(main_sans(*game), QStringLiteral("e4 e5 Nf3 Nc6 Bb5 a6 Ba4"));
        QCOMPARE(q(game->node(Game::ROOT).comment), QStringLiteral("Opening words"));

        const auto main = game->main_line_nodes();
        const GameNode& e4 = game->node(main[0]);
        QCOMPARE(q(e4.comment), QStringLiteral("king pawn"));
        QCOMPARE(q(game->node(main[1]).comment), QStringLiteral("to the end of the line"));
        QCOMPARE(game->node(main[2]).nags, (std::vector<int>{2, 14}));
        QCOMPARE(game->node(main[3]).nags, (std::vector<int>{5}));  // "Nc6!?"
        QCOMPARE(game->node(main[5]).nags, (std::vector<int>{14})); // "+/=" after a6
        QCOMPARE(q(game->node(main[4]).comment), QStringLiteral("after the side line"));

        // 1. d4 with its own nested side line, and a comment before its first move.
        QCOMPARE(side_lines_at(*game, Game::ROOT), QStringLiteral("d4"));
        const NodeId d4 = game->node(Game::ROOT).children[1];
        QCOMPARE(q(game->node(d4).comment_before), QStringLiteral("instead"));
        QCOMPARE(side_lines_at(*game, d4), QStringLiteral("Nf6"));
        const NodeId c4 = game->next(game->node(d4).children[1]);
        QCOMPARE(game->node(c4).nags, (std::vector<int>{1}));
        QCOMPARE(sans(*game, game->next(game->next(d4))), QStringLiteral("d4 d5 c4"));

        // A side line opened inside the 2... d6 line is another alternative to 2... d6;
        // a comment over three lines reads as one line of words.
        QCOMPARE(side_lines_at(*game, main[2]), QStringLiteral("d6 Nf6"));
        const NodeId nf6 = game->node(main[2]).children[2];
        QCOMPARE(q(game->node(game->next(nf6)).comment), QStringLiteral("over two lines"));
        QCOMPARE(sans(*game, game->next(game->node(main[2]).children[1])),
                 QStringLiteral("e4 e5 Nf3 d6 d4"));
        QCOMPARE(side_lines_at(*game, main[3]), QStringLiteral("Bc4"));
    }

    void broken_side_lines_keep_the_main_line() {
        const auto games = read_games(read_bytes("variations.pgn"));
        QCOMPARE(games.size(), std::size_t(3));
        const Game& game = games[1];
        QVERIFY2(game.ok(), game.error.c_str()); // a bad side line is no error of the game
        QCOMPARE(main_sans(game), QStringLiteral("e4 e5 Nf3"));
        // 1. d4 stays, cut before its illegal 1... Ke7; 1. c4 is read; the empty and the
        // doubly opened side lines add nothing.
        QCOMPARE(side_lines_at(game, Game::ROOT), QStringLiteral("d4 c4"));
        QVERIFY(game.node(game.node(Game::ROOT).children[1]).children.empty());
        QCOMPARE(side_lines_at(game, game.main_line_nodes()[0]), QString());

        const Game& black = games[2];
        QVERIFY2(black.ok(), black.error.c_str());
        QCOMPARE(main_sans(black), QStringLiteral("Kd7 e4 Kd6"));
        QCOMPARE(side_lines_at(black, Game::ROOT), QStringLiteral("Ke7 Kf7"));
    }

    // What the writer writes reads back as the same game, and writing that again gives the
    // same text.
    void round_trip_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("game");
        for (const char* name :
             {"variations.pgn", "torture.pgn", "lenient.pgn", "real_games.pgn"}) {
            const auto games = read_games(read_bytes(name));
            for (std::size_t i = 0; i < games.size(); ++i) {
                QTest::addRow("%s #%zu", name, i + 1) << QString(name) << int(i);
            }
        }
    }
    void round_trip() {
        QFETCH(QString, fixture);
        QFETCH(int, game);
        const Game first = read_games(read_bytes(fixture))[std::size_t(game)];
        const std::string text = write_pgn(first);
        const auto back = read_game(text);
        QVERIFY(back);
        QVERIFY2(back->ok(), back->error.c_str());
        // The writer puts the seven-tag roster first; every tag read is kept with its value.
        for (const auto& [name, value] : first.headers) {
            if (!first.ok()) {
                break; // a broken FEN tag is not written back
            }
            QCOMPARE(q(back->header(name).value_or("(missing)")), q(value));
        }
        Game same_tags = first;
        same_tags.headers = back->headers;
        if (first.ok()) {
            QVERIFY2(*back == same_tags, text.c_str());
        } else {
            QCOMPARE(back->main_line(), first.main_line()); // up to the break
        }
        QVERIFY(*read_game(write_pgn(*back)) == *back);
        QCOMPARE(q(write_pgn(*back)), q(text));
        for (const QString& line : q(text).split('\n')) {
            QVERIFY2(line.size() <= 80 || !line.contains(' '), qPrintable(line));
        }
    }

    void writer_numbers_after_notes_and_side_lines() {
        const auto game = read_game(read_bytes("variations.pgn"));
        const QString text = q(write_pgn(*game));
        const QString movetext = text.mid(text.indexOf("\n\n") + 2).simplified();
        QVERIFY2(movetext.startsWith("{Opening words} 1. e4 {king pawn} ({instead} 1. d4 d5 "
                                     "(1... Nf6 2. c4 $1) 2. c4) 1... e5 {to the end of the "
                                     "line} 2. Nf3 $2 $14 Nc6 $5 (2... d6 3. d4) (2... Nf6 3. "
                                     "Nxe5 {over two lines}) 3. Bb5 {after the side line} "
                                     "(3. Bc4) 3... a6 $14 4. Ba4 1-0"),
                 qPrintable(movetext));

        const auto black = read_games(read_bytes("variations.pgn"))[2];
        const QString from_black = q(write_pgn(black));
        QVERIFY2(from_black.contains("40... Kd7 (40... Ke7 41. e4) (40... Kf7 {f-file}) 41. e4 "
                                     "Kd6 *"),
                 qPrintable(from_black));
    }

    void comments_that_braces_cannot_hold() {
        Game game;
        const NodeId e4 = play(game, Game::ROOT, {"e4", "e5"});
        game.set_comment(game.main_line_nodes()[0], "a } inside");
        game.set_comment(e4, std::string(200, 'x') + " long words wrap " + std::string(90, 'y'));
        const std::string text = write_pgn(game);
        const auto back = read_game(text);
        QVERIFY(back);
        QCOMPARE(q(back->node(back->main_line_nodes()[0]).comment), QStringLiteral("a } inside"));
        game.headers = back->headers;
        QVERIFY(*back == game);
    }

    void deep_nesting_and_long_lines_stay_cheap() {
        // Nesting deeper than the reader follows is skipped, never recursed into.
        std::string deep = "1. e4 ";
        for (int i = 0; i < 100000; ++i) {
            deep += "( 1. d4 ";
        }
        deep += "*";
        const auto skipped = read_game(deep);
        QVERIFY(skipped && skipped->ok());
        QCOMPARE(skipped->main_line().size(), std::size_t(1));

        // A very long main line compares and writes without deep recursion.
        std::string shuffle;
        for (int i = 0; i < 2500; ++i) {
            shuffle += "Nf3 Nf6 Ng1 Ng8 ";
        }
        const auto game = read_game(shuffle + "*");
        QVERIFY(game);
        QCOMPARE(game->main_line().size(), std::size_t(10000));
        auto back = read_game(write_pgn(*game));
        QVERIFY(back);
        back->headers = game->headers;
        QVERIFY(*back == *game);
    }
};

QTEST_GUILESS_MAIN(TestGame)
#include "test_game.moc"
