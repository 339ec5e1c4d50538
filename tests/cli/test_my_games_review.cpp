/*
 * Checks that reviewed games turn into a player's own training positions, by comparing what
 * tarnwick-cli prints and stores with what the data functions load in the test process. The child
 * gets its HOME from the TempHome of the test, and the load calls have to reach that same store
 * for the comparisons to mean anything. Labels come from a real engine, so the first test derives
 * its expected list from the review's own JSON instead of fixing it in advance. The second test
 * feeds the same games in through the library and then through review, to show that both paths
 * meet in one collection.
 */
#include "data/puzzles_mine.h"
#include "data/puzzles_schedule.h"
#include "support/environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace tarnwick;

namespace {

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run cli(const QString& home, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("STOCKFISH_PATH", "/usr/games/stockfish");
    process.setProcessEnvironment(env);
    // The folder comes from TW_BINARY_DIR, which has to be set in the environment of the test run.
    process.start(QString::fromUtf8(qgetenv("TW_BINARY_DIR")) + "/tarnwick-cli", args);
    // After five minutes the child is killed and a default Run is returned; its code of -1 matches
    // neither 0 nor 2, so the caller's check of the exit code fails.
    if (!process.waitForFinished(300000)) {
        process.kill();
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Decides which labels the first test expects to be stored. The comparison is exact, including
// case, so a renamed label would drop out of the expected list.
bool trains(const QString& label) {
    return label == "Mistake" || label == "Blunder" || label == "Miss";
}

} // namespace

class TestMyGamesReview : public QObject {
    Q_OBJECT
private slots:
    // Five games reviewed as the player "Alice": the collection holds exactly her Mistakes,
    // Blunders and Misses as the review labelled them, the position both of her Scholar's
    // mate games reached is one entry with two sources, and the due list offers them all.
    void reviewed_games_become_her_positions() {
        test::TempHome home;
        const Run reviewed =
            cli(home.path(), {"review", test::fixture("puzzles/alice_games.pgn"), "--all", "--json",
                              "--depth", "10", "--player", "Alice"});
        QCOMPARE(reviewed.code, 0);

        QStringList expected; // "White-Black ply SAN label" of each of Alice's labelled moves
        // The output is one JSON object per line. The empty piece after the last newline parses to
        // an empty object, which has no records and is skipped below.
        for (const QByteArray& line : reviewed.out.split('\n')) {
            const QJsonObject game = QJsonDocument::fromJson(line).object();
            if (!game.contains("records")) {
                continue;
            }
            const QString white = game["white"].toString();
            const QString black = game["black"].toString();
            // When Alice is not White she is taken to be Black, so each game in the fixture has to
            // have her on one side.
            const QString alice = white == "Alice" ? "white" : "black";
            const QJsonArray records = game["records"].toArray();
            for (qsizetype ply = 0; ply < records.size(); ++ply) {
                const QJsonObject record = records[ply].toObject();
                if (record["side"].toString() == alice && trains(record["label"].toString())) {
                    // Plies count from 1 while the array counts from 0: the record at index 5
                    // gives "Bob-Alice 6 Nf6 Blunder". The text has to match, field by field, the
                    // one built from the stored sources below.
                    expected << QString("%1-%2 %3 %4 %5")
                                    .arg(white, black)
                                    .arg(ply + 1)
                                    .arg(record["move"].toString(), record["label"].toString());
                }
            }
        }
        // Without a minimum, a review that labelled nothing would make the comparison of two empty
        // lists pass.
        QVERIFY2(expected.size() >= 4, qPrintable(expected.join(", ")));

        QStringList stored;
        int doubled = 0;
        const QList<GamePosition> positions = load_game_positions();
        for (const GamePosition& position : positions) {
            // Counts positions that have more than one source, not the sources themselves.
            doubled += position.sources.size() > 1 ? 1 : 0;
            for (const PositionSource& source : position.sources) {
                stored << QString("%1-%2 %3 %4 %5")
                              .arg(source.white, source.black)
                              .arg(source.ply)
                              .arg(source.played_san, source.label);
                // Each source must lead back to a game that the store can find under its id.
                QVERIFY(stored_game(source.game));
                QCOMPARE(source.side,
                         source.white == "Alice" ? QString("white") : QString("black"));
            }
            QVERIFY(!position.record.moves.isEmpty());
        }
        // One list follows the order of the games and the other the order of the positions, so
        // both are sorted. Repeated entries stay in, which means a move stored twice still fails
        // the comparison.
        expected.sort();
        stored.sort();
        QCOMPARE(stored, expected);
        // Whether Nf6 is called a Blunder in both games is up to the engine, so the expected
        // number of shared positions follows the labels it gave.
        const bool both_scholars = expected.contains("Bob-Alice 6 Nf6 Blunder") &&
                                   expected.contains("Carol-Alice 6 Nf6 Blunder");
        QCOMPARE(doubled, both_scholars ? 1 : 0);
        // A shared position takes two expected moves but is one entry: 6 moves with 1 shared
        // position make 5 positions.
        QCOMPARE(positions.size(), expected.size() - doubled);

        // Reviewing the file again changes nothing.
        QCOMPARE(cli(home.path(), {"review", test::fixture("puzzles/alice_games.pgn"), "--all",
                                   "--depth", "10", "--player", "Alice"})
                     .code,
                 0);
        // Compares the whole loaded list with the earlier one, so an added source or a changed
        // record would show as well as an added position.
        QCOMPARE(load_game_positions(), positions);

        const Run listed = cli(home.path(), {"puzzles", "list"});
        QCOMPARE(listed.code, 0);
        QVERIFY2(listed.out.startsWith(
                     QString("my-games %1 my-games.jsonl\n").arg(positions.size()).toUtf8()),
                 listed.out.constData());

        const Run due = cli(home.path(), {"puzzles", "due", "--json"});
        QCOMPARE(due.code, 0);
        const QJsonObject report = QJsonDocument::fromJson(due.out).object();
        // Nothing has been trained in this fresh home, so the number due equals the number of
        // positions.
        QCOMPARE(report["count"].toInt(), int(positions.size()));
        const QJsonObject first = report["due"].toArray().first().toObject();
        QCOMPARE(first["collection"].toString(), QString("my-games"));
        QVERIFY(first["due"].isNull()); // never trained
        QVERIFY(!first["sources"].toArray().isEmpty());

        // A trained position is due no more today; the text form ends with the count.
        record_review(positions.first().record.id, true, QDateTime::currentDateTime());
        // The review above was recorded by the test process, so the lower count also shows that
        // the command picks up what another process wrote.
        const Run text = cli(home.path(), {"puzzles", "due"});
        QCOMPARE(text.code, 0);
        QVERIFY2(text.out.endsWith(QString("%1 due\n").arg(positions.size() - 1).toUtf8()),
                 text.out.constData());
        QVERIFY(text.out.contains("Alice"));
    }

    // The library's reviews feed the same collection, under the same game ids, so a game
    // reviewed in both ways gives its positions once.
    void library_reviews_become_her_positions() {
        test::TempHome home;
        const QString file = test::fixture("puzzles/alice_games.pgn");
        const Run imported = cli(home.path(), {"library", "import", file, "--review", "--depth",
                                               "10", "--player", "Alice"});
        QVERIFY2(imported.code == 0, imported.err.constData());
        const QList<GamePosition> positions = load_game_positions();
        QVERIFY(!positions.isEmpty());
        for (const GamePosition& position : positions) {
            for (const PositionSource& source : position.sources) {
                QCOMPARE(source.side,
                         source.white == "Alice" ? QString("white") : QString("black"));
                QVERIFY(stored_game(source.game));
            }
        }
        // The same games now arrive by the other command, at the same depth and for the same
        // player, so any source added twice would be visible below.
        QCOMPARE(
            cli(home.path(), {"review", file, "--all", "--depth", "10", "--player", "Alice"}).code,
            0);
        for (const GamePosition& position : load_game_positions()) {
            QStringList games;
            for (const PositionSource& source : position.sources) {
                // Under one position a game id may appear once; a second occurrence would mean
                // that the two paths stored the same game as different sources.
                QVERIFY2(!games.contains(source.game), qPrintable(source.game));
                games << source.game;
            }
        }
    }

    void review_refuses_an_empty_player() {
        test::TempHome home;
        // The name is a single space, so the test covers a name that is blank without being a
        // zero-length argument.
        const Run run =
            cli(home.path(), {"review", test::fixture("puzzles/alice_games.pgn"), "--player", " "});
        QCOMPARE(run.code, 2);
        QVERIFY(run.err.contains("--player"));
    }
};

QTEST_GUILESS_MAIN(TestMyGamesReview)
#include "test_my_games_review.moc"
