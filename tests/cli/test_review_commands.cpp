/*
 * Runs the built tarnwick-cli program as a child process on small PGN files and checks its exit
 * code, standard output and standard error. The tests pass their arguments to cli(), which blocks
 * until the program ends and hands back a Run. initTestCase has to come first, because it writes
 * the endgame that several tests read through game_. The other tests write their own files into
 * the same temporary directory.
 */
#include "support/environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// White can mate at once with Ra8#, as Black's king on g8 is shut in by its own pawns on f7, g7
// and h7. The game plays Kf1 instead, and h6 then opens h7, so that 2. Ra8+ is only a check. The
// expected labels, lines and the count of four half-moves follow from this.
const QByteArray GAME = "[Event \"Endgame\"]\n[White \"Ann\"]\n[Black \"Bob\"]\n"
                        "[SetUp \"1\"]\n[FEN \"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\"]\n\n"
                        "1. Kf1 h6 2. Ra8+ Kh7 *\n";

struct Run {
    // Stays -1 when the program did not finish, which matches none of the exit codes 0, 1 and 2
    // that the tests expect.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run cli(const QStringList& args) {
    QProcess process;
    // Setting a process environment replaces the child's whole environment, so this begins with a
    // copy of the current one and changes a single variable.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("STOCKFISH_PATH", "/usr/games/stockfish");
    process.setProcessEnvironment(env);
    process.start(QString::fromUtf8(qgetenv("TW_BINARY_DIR")) + "/tarnwick-cli", args);
    // Also false when the program could not be started, so a wrong path and a run of over two
    // minutes both give the default Run.
    if (!process.waitForFinished(120000)) {
        process.kill();
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

class TestReviewCommands : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Path of the endgame file, empty until initTestCase has set it.
    QString game_;
    tarnwick::test::TempHome home_;

private slots:
    // Qt Test calls this before the other slots and runs none of them if it fails.
    void initTestCase() {
        QVERIFY(!qgetenv("TW_BINARY_DIR").isEmpty());
        game_ = dir_.filePath("game.pgn");
        // The destructor closes the file on return, which flushes the text before a later test
        // starts a child that reads it.
        QFile file(game_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(GAME);
    }

    void review_as_json() {
        const Run run = cli({"review", game_, "--depth", "8", "--json"});
        QCOMPARE(run.code, 0);
        // Progress goes to standard error, which leaves standard output as pure JSON for the
        // parser below.
        QVERIFY(run.err.contains("4/4"));
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        const QJsonArray records = json["records"].toArray();
        QCOMPARE(records.size(), 4);
        const QJsonObject first = records[0].toObject();
        // QVERIFY2 prints the field's name, so a failure says which key is absent.
        for (const char* field :
             {"turn_color", "move", "engine_score", "best_move", "fen_after", "move_score", "book",
              "move_uci", "legal_count", "eval_before", "eval_after", "alts", "label", "side"}) {
            QVERIFY2(first.contains(field), field);
        }
        QCOMPARE(first["move"].toString(), QString("Kf1"));
        QCOMPARE(first["label"].toString(), QString("Miss"));
        QCOMPARE(first["side"].toString(), QString("white"));
        // The evaluation before Kf1 is mate in 1 for White, by Ra8#.
        QCOMPARE(first["eval_before"].toObject()["mate"].toInt(), 1);
        // The grounds of the label, and the lines they come from.
        const QJsonObject why = first["why"].toObject();
        QCOMPARE(why["rule"].toString(), QString("miss"));
        QCOMPARE(why["win_before"].toDouble(), 100.0);
        // The number depends on the engine's search, so only its type is checked; isDouble is true
        // for any JSON number.
        QVERIFY(why["loss"].isDouble());
        QCOMPARE(why["best_line"].toArray().first().toString(), QString("Ra8#"));
        QVERIFY(!why["reply_line"].toArray().isEmpty());
        QVERIFY(why["material"].isDouble());
        QVERIFY(why.contains("mate_in"));
        // The same best move as in best_line, here in UCI notation (a1a8) and not as Ra8#.
        QCOMPARE(first["alts"].toArray().first().toObject()["pv"].toArray().first().toString(),
                 QString("a1a8"));
        QVERIFY(!first["replies"].toArray().isEmpty());
        QVERIFY(json["accuracy"].isDouble());
        const QJsonObject summary = json["summary"].toObject();
        QCOMPARE(summary["total"].toInt(), 4);
        QCOMPARE(summary["counts"].toObject()["Miss"].toInt(), 1);
    }

    void review_table_for_one_side() {
        const Run run = cli({"review", game_, "--depth", "8", "--side", "black"});
        QCOMPARE(run.code, 0);
        QVERIFY(run.out.contains("h6"));
        // Kf1 is White's move, so its absence shows that the other side's rows are left out.
        QVERIFY(!run.out.contains("Kf1"));
        QVERIFY(run.out.contains("accuracy"));
    }

    void review_table_says_why() {
        const Run run = cli({"review", game_, "--depth", "8", "--why"});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains("    Misses mate in 1.\n"), run.out.constData());
        // Ra8# appears twice: once as the best move, and after the colon as the line, which ends
        // there because the move mates.
        QVERIFY(run.out.contains("    Best was Ra8#: Ra8#"));
    }

    void annotate_writes_nags_and_evals() {
        const Run run = cli({"annotate", game_, "--depth", "8"});
        QCOMPARE(run.code, 0);
        const QString pgn = QString::fromUtf8(run.out);
        QVERIFY(pgn.contains("[White \"Ann\"]"));
        // The start position must survive, since the moves make no sense from the normal one.
        QVERIFY(pgn.contains("[FEN \"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\"]"));
        // $4 is the PGN code for a very poor move. The label and evaluation follow as a comment
        // and the better move as a variation; after these, Black's move needs its number again, as
        // "1...".
        QVERIFY2(pgn.contains(QRegularExpression(
                     R"(1\. Kf1 \$4 \{Miss \[%eval \+\d+\.\d\d\]\} \(1\. Ra8#\) 1\.\.\. h6)")),
                 qPrintable(pgn));
        QVERIFY2(pgn.contains(QRegularExpression(R"(\[WhiteAccuracy "\d+\.\d"\])")),
                 qPrintable(pgn));
        QVERIFY(pgn.trimmed().endsWith("*"));
    }

    // Wrong arguments end with code 2, a file that cannot be read with code 1.
    void bad_usage_and_bad_files_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no file") << QStringList{"review"} << 2 << "PGN file";
        QTest::newRow("bad depth")
            << QStringList{"review", "x.pgn", "--depth", "deep"} << 2 << "--depth";
        QTest::newRow("bad side") << QStringList{"review", "x.pgn", "--side", "both"} << 2
                                  << "--side";
        QTest::newRow("missing file")
            << QStringList{"annotate", "/nonexistent/x.pgn"} << 1 << "cannot read";
    }

    void bad_usage_and_bad_files() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run run = cli(args);
        QCOMPARE(run.code, code);
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    }

    void broken_game_is_reported() {
        const QString path = dir_.filePath("broken.pgn");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Headers and a result, but no moves between them.
        file.write("[Event \"x\"]\n\n*\n");
        file.close();
        const Run run = cli({"review", path});
        QCOMPARE(run.code, 1);
        QVERIFY(run.err.contains("No moves in PGN"));
    }

    // Every game of a file, engines shared: a broken game fails in its own line, the rest go
    // on, and each player gets a summary over their own moves.
    void review_all_games_of_a_file() {
        const QString path = dir_.filePath("file.pgn");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Game 1 has four half-moves, game 2 fails because a king on e1 cannot reach e3, and game
        // 3 is a four-move mate by Black.
        file.write(
            GAME + "\n[White \"Bob\"]\n[Black \"Cy\"]\n\n1. e4 e5 2. Ke3 *\n\n" +
            "[White \"Cy\"]\n[Black \"Ann\"]\n[Result \"0-1\"]\n\n1. f3 e5 2. g4 Qh4# 0-1\n");
        file.close();
        const Run run = cli({"review", path, "--all", "--json", "--depth", "6", "--engines", "2"});
        QCOMPARE(run.code, 0);
        // One JSON object per line; trimming the final newline keeps split from adding an empty
        // last element.
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 4); // three games and the closing summary
        const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(first["index"].toInt(), 1);
        QCOMPARE(first["white"].toString(), QString("Ann"));
        QCOMPARE(first["records"].toArray().size(), 4);
        QVERIFY(first["white_accuracy"].isDouble());
        const QJsonObject broken = QJsonDocument::fromJson(lines[1]).object();
        QCOMPARE(broken["index"].toInt(), 2);
        QCOMPARE(broken["error"].toString(),
                 QString("Invalid PGN format (move 2: Ke3 is not legal)"));
        QVERIFY(!broken.contains("records"));
        const QJsonObject third = QJsonDocument::fromJson(lines[2]).object();
        QCOMPARE(third["result"].toString(), QString("0-1"));
        QCOMPARE(third["records"].toArray().size(), 4);

        const QJsonObject closing = QJsonDocument::fromJson(lines[3]).object();
        QCOMPARE(closing["games"].toInt(), 3);
        QCOMPARE(closing["failed"].toInt(), 1);
        // QMap sorts its keys, so the check on names does not depend on the order of the array.
        QMap<QString, QJsonObject> players;
        for (const QJsonValue player : closing["players"].toArray()) {
            players[player["player"].toString()] = player.toObject();
        }
        QCOMPARE(players.keys(), QStringList({"Ann", "Bob", "Cy"}));
        QCOMPARE(players["Ann"]["games"].toInt(), 2);
        QCOMPARE(players["Bob"]["games"].toInt(), 1); // the broken game counts for nobody
        // Ann's labels: two moves as White in game 1, two as Black in game 3.
        int labelled = 0;
        for (const QJsonValue count : players["Ann"]["counts"].toObject()) {
            labelled += count.toInt();
        }
        QCOMPARE(labelled, 4);

        const Run table = cli({"review", path, "--all", "--depth", "6"});
        QCOMPARE(table.code, 0);
        QVERIFY(table.out.contains("error: Invalid PGN format (move 2: Ke3 is not legal)"));
        QVERIFY(table.out.contains("player"));
        // The broken game is counted in the total of the progress line.
        QVERIFY(table.err.contains("[game 3/3]"));
    }

    // The mating move reads as the result, not "+M0"; the progress line says what is left.
    void table_shows_the_result_of_a_mate() {
        const QString path = dir_.filePath("scholar.pgn");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# 1-0\n");
        file.close();
        const Run run = cli({"review", path, "--depth", "6"});
        QCOMPARE(run.code, 0);
        QVERIFY2(QString::fromUtf8(run.out).contains(QRegularExpression(R"(Qxf7#\s+Best\s+1-0)")),
                 run.out.constData());
        QVERIFY(!run.out.contains("M0"));
        QVERIFY(run.err.contains("s left"));
    }

    // Reviewed short, this game once came out as 8 book plies at accuracy 100.
    void illegal_move_is_reported_with_where() {
        const QString path = dir_.filePath("illegal.pgn");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Legal up to 4... d5; that pawn then blocks the bishop's way from c4 to f7.
        file.write("[Event \"x\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. Ng5 d5 5. Bxf7 Ke7 *\n");
        file.close();
        const Run run = cli({"review", path});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("Invalid PGN format (move 5: Bxf7 is not legal)"),
                 run.err.constData());
        // The legal moves before the bad one must not come out as a partial review.
        QVERIFY(run.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReviewCommands)
#include "test_review_commands.moc"
