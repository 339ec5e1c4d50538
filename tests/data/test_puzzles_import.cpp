/*
 * Runs puzzle imports from source file to stored collection. The CSV reader is first tested by
 * itself, fed from memory in chunks of several sizes; later tests send CSV and PGN files through
 * import_collection and check the collection file, its offset table, the index, the progress
 * reports and the summary. Failed or stopped imports must leave no trace. Tests that import open a
 * test::TempHome first, since the importer writes to puzzle_dir(), and the sources they write go
 * to a separate temporary folder so that they do not show up among the leftovers.
 */
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "data/puzzles_csv.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

QString write_file(const QString& dir, const QString& name, const QByteArray& content) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// Every row the reader yields, as the JSON lines the importer would write.
QStringList read_csv_text(const QByteArray& text, std::size_t chunk) {
    QStringList lines;
    LichessCsvReader reader([&lines](const RawPuzzle& puzzle) {
        std::string line;
        append_puzzle_json(line, puzzle);
        lines.append(QString::fromStdString(line));
    });
    // The last piece is cut to what is left: 10 bytes in chunks of 7 go in as 7 and 3.
    for (qsizetype at = 0; at < text.size(); at += qsizetype(chunk)) {
        reader.feed(std::string_view(text.constData() + at,
                                     std::min<std::size_t>(chunk, std::size_t(text.size() - at))));
    }
    // The reader cannot know that a last row without a line end is complete until it is told so
    // here.
    reader.finish();
    return lines;
}

QStringList collection_lines(const QString& file) {
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.isEmpty()) {
            out.append(QString::fromUtf8(line));
        }
    }
    return out;
}

QStringList leftover_files(const QString& dir) {
    // entryList sorts by name, so tests can expect ".jsonl" before ".offsets" for one id; a folder
    // that does not exist gives an empty list.
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.removeAll(PUZZLE_INDEX_FILE_NAME);
    return names;
}

// Tests rely on e2e4 being playable from here and e2e5 not.
const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

} // namespace

class TestPuzzlesImport : public QObject {
    Q_OBJECT
private slots:
    void csv_rows_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("expected");
        // Shared by the first two rows: column order, extra columns, a byte-order mark and CRLF
        // must not alter the line written.
        const QString plain =
            R"({"id":"a1","fen":"8/8/8/8/8/8/8/K1k5 w - - 0 1","moves":["a1a2","c1c2"],)"
            R"("rating":1500,"themes":["mate","short"],"opponent_first":true})";
        QTest::newRow("lichess layout")
            << QByteArray("PuzzleId,FEN,Moves,Rating,RatingDeviation,Themes,GameUrl\n"
                          "a1,8/8/8/8/8/8/8/K1k5 w - - 0 1,a1a2 c1c2,1500,80,mate short,x\n")
            << QStringList{plain};
        // If the byte-order mark stayed on, the first column name would not read as Themes and the
        // themes would come out empty.
        QTest::newRow("bom, columns reordered, crlf")
            << QByteArray("\xEF\xBB\xBFThemes,Moves,Extra,FEN,PuzzleId,Rating\r\n"
                          "mate short,a1a2 c1c2,zz,8/8/8/8/8/8/8/K1k5 w - - 0 1,a1,1500\r\n")
            << QStringList{plain};
        // Doubled quotes stand for one, so the id becomes q,"1". The FEN loses its outer spaces,
        // the moves split at the tab and space together, and a quoted empty field gives no themes.
        QTest::newRow("quoted fields with commas and quotes")
            << QByteArray(
                   "PuzzleId,FEN,Moves,Themes\n"
                   "\"q,\"\"1\"\"\",\" 8/8/8/8/8/8/8/K1k5 w - - 0 1 \",\"a1a2\t c1c2\",\"\"\n")
            << QStringList{"{\"id\":\"q,\\\"1\\\"\",\"fen\":\"8/8/8/8/8/8/8/K1k5 w - - 0 1\","
                           R"("moves":["a1a2","c1c2"],"rating":null,"themes":[],)"
                           R"("opponent_first":true})"};
        // The last row has two of three fields: a missing PuzzleId is harmless and reads as "",
        // whereas a row without FEN or moves gives no puzzle.
        QTest::newRow("rows without fen or moves are skipped; missing columns read empty")
            << QByteArray("FEN,Moves,PuzzleId\n"
                          ",e2e4,skip1\n"
                          "8/8/8/8/8/8/8/K1k5 w - - 0 1,   ,skip2\n"
                          "\n"
                          "8/8/8/8/8/8/8/K1k5 w - - 0 1,a1b1\n")
            << QStringList{R"({"id":"","fen":"8/8/8/8/8/8/8/K1k5 w - - 0 1","moves":["a1b1"],)"
                           R"("rating":null,"themes":[],"opponent_first":true})"};
        // Spaces around the number are allowed, so " -7 " gives -7, but 15.5 is not cut to 15.
        QTest::newRow("rating that is not an integer is null")
            << QByteArray("FEN,Moves,Rating\nk7/8/8/8/8/8/8/K7 w - - 0 1,a1a2,abc\n"
                          "k7/8/8/8/8/8/8/K7 w - - 0 1,a1a2, -7 \n"
                          "k7/8/8/8/8/8/8/K7 w - - 0 1,a1a2,15.5\n")
            << QStringList{
                   R"({"id":"","fen":"k7/8/8/8/8/8/8/K7 w - - 0 1","moves":["a1a2"],"rating":null,"themes":[],"opponent_first":true})",
                   R"({"id":"","fen":"k7/8/8/8/8/8/8/K7 w - - 0 1","moves":["a1a2"],"rating":-7,"themes":[],"opponent_first":true})",
                   R"({"id":"","fen":"k7/8/8/8/8/8/8/K7 w - - 0 1","moves":["a1a2"],"rating":null,"themes":[],"opponent_first":true})"};
        // Each undecodable byte gives its own U+FFFD, so two bad bytes become two replacement
        // characters.
        QTest::newRow("undecodable bytes replaced, no final line end")
            << QByteArray("PuzzleId,FEN,Moves\nid\xff\xfe,k7/8/8/8/8/8/8/K7 w - - 0 1,a1a2")
            << QStringList{QString::fromUtf8(
                   "{\"id\":\"id\xEF\xBF\xBD\xEF\xBF\xBD\",\"fen\":\"k7/8/8/8/8/8/8/K7 w - - 0 "
                   "1\",\"moves\":[\"a1a2\"],\"rating\":null,\"themes\":[],\"opponent_first\":"
                   "true}")};
        QTest::newRow("header only") << QByteArray("PuzzleId,FEN,Moves\n") << QStringList{};
    }

    void csv_rows() {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, expected);
        // The reader is fed in pieces of every size: a row, a quote or the byte-order mark
        // split across two reads must not change what comes out.
        for (std::size_t chunk :
             {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(1) << 20}) {
            QCOMPARE(read_csv_text(csv, chunk), expected);
        }
    }

    void broken_csv_rows_are_skipped_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<int>("first_line");
        const QByteArray header = "PuzzleId,FEN,Moves\n";
        const QByteArray good = QByteArray("g1,") + START_FEN + ",e2e4\n";
        QTest::newRow("stray quote ends at its line")
            << header + good + "s1,\"" + START_FEN + ",e2e4\n" + good.repeated(50) << 51 << 1 << 3;
        // Blank lines are no rows but still count as lines: header 1, blanks 2 and 3, broken row
        // 4.
        QTest::newRow("quote left open across crlf after blank lines")
            << QByteArray("PuzzleId,FEN,Moves\r\n\r\n\n") + "\"x,y\r\n" + good << 1 << 1 << 4;
        QTest::newRow("quote left open at the end of the file")
            << header + good + "\"unfinished" << 1 << 1 << 3;
        QTest::newRow("field over the cap")
            << header + "big," + QByteArray(70'000, 'a') + ",e2e4\n" + good << 1 << 1 << 2;
        QTest::newRow("row of too many columns")
            << header + good + QByteArray(",").repeated(5000) + "\n" + good << 2 << 1 << 3;
        QTest::newRow("short rows") << header + "s1\n" + good + "s2," + START_FEN + "\n"
                                    << 1 << 2 << 2;
        QTest::newRow("blank lines are not rows") << header + "\n\n" + good + "\r\n" << 1 << 0 << 0;
    }

    void broken_csv_rows_are_skipped() {
        QFETCH(QByteArray, csv);
        QFETCH(int, rows);
        QFETCH(int, skipped);
        QFETCH(int, first_line);
        for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(1) << 20}) {
            int seen = 0;
            LichessCsvReader reader([&seen](const RawPuzzle&) { ++seen; });
            for (qsizetype at = 0; at < csv.size(); at += qsizetype(chunk)) {
                reader.feed(
                    std::string_view(csv.constData() + at,
                                     std::min<std::size_t>(chunk, std::size_t(csv.size() - at))));
            }
            // Counts are read after finish() because a quote still open at the end of the file is
            // settled only there.
            reader.finish();
            // Skipped rows are not an error; the tests expect error() to be set when the header
            // cannot be used.
            QVERIFY2(reader.error().empty(), reader.error().c_str());
            QCOMPARE(seen, rows);
            QCOMPARE(int(reader.skipped_rows()), skipped);
            QCOMPARE(int(reader.first_skipped_line()), first_line);
        }
    }

    // The same sizes that cost a single row in the body are fatal in the header, because without
    // column names no later row can be read.
    void a_broken_header_stops_the_reading_data() {
        QTest::addColumn<QByteArray>("csv");
        const QByteArray good = QByteArray("g1,") + START_FEN + ",e2e4\n";
        QTest::newRow("header over the cap") << QByteArray(70'000, 'b') + "\n" + good;
        QTest::newRow("too many columns") << QByteArray(",").repeated(5000) + "\n" + good;
    }

    void a_broken_header_stops_the_reading() {
        QFETCH(QByteArray, csv);
        int rows = 0;
        LichessCsvReader reader([&rows](const RawPuzzle&) { ++rows; });
        reader.feed(std::string_view(csv.constData(), std::size_t(csv.size())));
        reader.finish();
        const QString text = QString::fromStdString(reader.error());
        QVERIFY2(text.startsWith("line 1: "), qPrintable(text));
        QCOMPARE(rows, 0);
    }

    void an_import_reports_the_lines_it_skipped() {
        test::TempHome home;
        QTemporaryDir sources;
        // Line 3 has a stray quote and line 5 no moves: skipped. Line 6 has a FEN that does
        // not parse and line 7 a line that does not play from its FEN: kept, but flagged.
        QByteArray csv = QByteArray("PuzzleId,FEN,Moves\n") + "a," + START_FEN + ",e2e4\n" +
                         "b,\"" + START_FEN + ",e2e4\n" + "c," + START_FEN + ",d2d4\n" + "x," +
                         START_FEN + ",\n" + "d,rnbqkbnr/pppppppp/9/8 w - - 0 1,e2e4\n" + "e," +
                         START_FEN + ",e2e5\n";
        // With a, c, d and e these make 1004 records; b and x are the two skipped.
        for (int i = 0; i < 1000; ++i) {
            csv += "n" + QByteArray::number(i) + "," + START_FEN + ",e2e4\n";
        }
        ImportSummary summary;
        const auto made =
            import_collection(write_file(sources.path(), "broken.csv", csv), {}, {}, {}, &summary);
        QCOMPARE(made.count, 1004);
        // In order: puzzles imported, lines skipped, first skipped line, and puzzles kept that do
        // not play.
        QCOMPARE(summary, (ImportSummary{1004, 2, 3, 2}));
        QCOMPARE(import_summary_text(summary, "en-US"),
                 QString("1004 puzzles imported, 2 lines skipped (first at line 3). 2 of them do "
                         "not play from their position and are passed over."));
        QCOMPARE(import_summary_text(summary, "zh-CN"),
                 QString("已导入 1004 道题，跳过 2 行（首个在第 3 行）。其中 2 "
                         "道题的着法无法从其局面走出，练习时将被跳过。"));
        PuzzleCollection collection(made);
        QCOMPARE(collection.get(1)->id, QString("c"));
        QVERIFY(collection.get(1)->playable);
        for (qint64 index : {2, 3}) {
            QVERIFY(!collection.get(index)->playable);
        }
        QCOMPARE(collection.get(3)->id, QString("e"));
        QCOMPARE(load_index().size(), 1);
    }

    void fast_writer_matches_the_record_form() {
        RawPuzzle raw;
        // Mixes characters with a short JSON escape, control characters that need the long numeric
        // escape, 0x7F, which JSON allows unescaped, and non-ASCII text. Both writers have to
        // treat each alike.
        const std::string id = "x\"\\\b\f\n\r\t\x01\x1f\x7f é 中";
        raw.id = id;
        raw.fen = START_FEN;
        raw.moves = {"e2e4", "e7e5"};
        raw.rating = -42;
        raw.themes = {"a", "ü"};
        std::string fast;
        append_puzzle_json(fast, raw);

        PuzzleRecord record;
        record.id = QString::fromStdString(id);
        record.fen = START_FEN;
        record.moves = {"e2e4", "e7e5"};
        record.rating = -42;
        record.themes = {"a", "ü"};
        record.opponent_first = true;
        // Compared byte for byte, so key order and escaping count too; the parse after it shows
        // that the escapes also lead back to the same record.
        QCOMPARE(QByteArray::fromStdString(fast), QByteArray::fromStdString(record.to_json_line()));
        const auto round = PuzzleRecord::from_json(nlohmann::ordered_json::parse(fast));
        QVERIFY(round);
        QCOMPARE(*round, record);
    }

    void import_csv_writes_collection_and_index() {
        test::TempHome home;
        QTemporaryDir sources;
        QByteArray csv = "PuzzleId,FEN,Moves,Rating,Themes\n";
        for (int i = 0; i < 450; ++i) {
            csv += "p" + QByteArray::number(i) + "," + START_FEN + ",e2e4 e7e5," +
                   QByteArray::number(1000 + i) + ",opening\n";
        }
        // Just the last suffix goes from the name, giving "My Set.v2", and the suffix is matched
        // without regard to case, with format stored as "csv".
        const QString path = write_file(sources.path(), "My Set.v2.CSV", csv);
        QList<qint64> reports;
        const CollectionDescriptor made =
            import_collection(path, {}, [&reports](const ImportProgress& at) {
                reports.append(at.written);
                QVERIFY(at.bytes_read <= at.bytes_total);
            });

        // A report comes after each 200 records and once more at the end: 450 rows give 200, 400,
        // 450.
        QCOMPARE(reports, (QList<qint64>{200, 400, 450}));
        QCOMPARE(made.id.size(), 12);
        QVERIFY(QRegularExpression("^[0-9a-f]{12}$").match(made.id).hasMatch());
        QCOMPARE(made.name, QString("My Set.v2"));
        QCOMPARE(made.format, QString("csv"));
        QCOMPARE(made.count, 450);
        QCOMPARE(made.file, QDir(puzzle_dir()).filePath(made.id + ".jsonl"));
        QCOMPARE(made.source, QFileInfo(path).absoluteFilePath());
        QCOMPARE(load_index(), QList<CollectionDescriptor>{made});
        QCOMPARE(leftover_files(puzzle_dir()),
                 (QStringList{made.id + ".jsonl", made.id + ".offsets"}));

        PuzzleCollection collection(made);
        QCOMPARE(collection.count(), 450);
        const auto last = collection.get(449);
        QCOMPARE(qint64(collection.offsets().size()), 450);
        QVERIFY(last);
        QCOMPARE(last->id, QString("p449"));
        QCOMPARE(last->rating, 1449);
        QCOMPARE(last->moves, (QStringList{"e2e4", "e7e5"}));
        QVERIFY(last->opponent_first);

        // Importing the same file again does not replace the first collection; a second entry is
        // appended to the index.
        const auto named = import_collection(path, "Tactics");
        QCOMPARE(named.name, QString("Tactics"));
        QCOMPARE(load_index(), (QList<CollectionDescriptor>{made, named}));
    }

    void import_pgn() {
        test::TempHome home;
        QTemporaryDir sources;
        // Five games, of which the first and last survive. The others have no FEN, no moves, or a
        // move that cannot be played, as there is no queen for Qh5. This differs from CSV, where a
        // row that does not play is kept and flagged.
        const QByteArray pgn =
            "[Event \" mate-1 \"]\n[FEN \"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\"]\n"
            "[Rating \"1234\"]\n[Themes \"mate  backRank\"]\n\n1. Ra8# *\n\n"
            "[Event \"no fen\"]\n\n1. e4 e5 *\n\n"
            "[Event \"no moves\"]\n[FEN \"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\"]\n\n*\n\n"
            "[Event \"illegal\"]\n[FEN \"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\"]\n\n1. Qh5 *\n\n"
            "[FEN \"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4\"]\n"
            "[Rating \"high\"]\n\n4. Qxf7# *\n";
        const auto made = import_collection(write_file(sources.path(), "mates.txt", pgn));
        // A .txt file is read as PGN, and format keeps the suffix of the source.
        QCOMPARE(made.format, QString("txt"));
        QCOMPARE(made.count, 2);
        // opponent_first is false here and true for CSV rows: the first move in the game is the
        // solver's own.
        QCOMPARE(
            collection_lines(made.file),
            (QStringList{
                R"({"id":"mate-1","fen":"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1","moves":["a1a8"],"rating":1234,"themes":["mate","backRank"],"opponent_first":false})",
                R"({"id":"","fen":"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4","moves":["h5f7"],"rating":null,"themes":[],"opponent_first":false})"}));

        try {
            import_collection(write_file(sources.path(), "none.pgn", "[Event \"x\"]\n\n1. e4 *\n"));
            QFAIL("import should fail");
        } catch (const PuzzleImportError& error) {
            QCOMPARE(error.code, QString("empty"));
        }
        QCOMPARE(load_index().size(), 1);
    }

    void pgn_events_that_do_not_tell_puzzles_apart() {
        test::TempHome home;
        QTemporaryDir sources;
        const auto game = [](const char* event, const char* fen, const char* moves) {
            return QByteArray("[Event \"") + event + "\"]\n[FEN \"" + fen + "\"]\n\n" + moves +
                   " *\n\n";
        };
        const char* const rook = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
        const char* const queen = "6k1/5ppp/8/8/8/8/8/Q5K1 w - - 0 1";
        // An Event of "?", with or without spaces, or an empty one gives no id, and a name already
        // used by an earlier game gives none either, so the second "Daily" has an empty id.
        const QByteArray pgn = game("?", rook, "1. Ra8#") + game(" ? ", queen, "1. Qa8#") +
                               game("", rook, "1. Ra7") + game("Daily", rook, "1. Ra6") +
                               game("Daily", queen, "1. Qa6") + game("Weekly", queen, "1. Qb1");
        const auto made = import_collection(write_file(sources.path(), "daily.pgn", pgn));
        PuzzleCollection collection(made);
        QStringList ids;
        QSet<QString> keys;
        for (qint64 i = 0; i < collection.count(); ++i) {
            ids.append(collection.get(i)->id);
            keys.insert(puzzle_key(*collection.get(i)));
        }
        QCOMPARE(ids, (QStringList{"", "", "", "Daily", "", "Weekly"}));
        // Records without an id are told apart by FEN and moves, so even the four blank ones have
        // different keys.
        QCOMPARE(keys.size(), 6);

        // Favouriting or removing one of them touches that one alone.
        QVERIFY(add_favorite(*collection.get(0), made.id));
        QVERIFY(add_favorite(*collection.get(4), made.id));
        QVERIFY(!is_favorite(*collection.get(1)));
        QVERIFY(!is_favorite(*collection.get(3)));
        QVERIFY(remove_favorite(*collection.get(0)));
        QCOMPARE(load_favorites().size(), 1);
        QCOMPARE(load_favorites().first().fen, QString(queen));
    }

    void failed_imports_leave_nothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("code");
        QTest::newRow("json") << "set.json" << QByteArray("[]") << "unsupported_format";
        QTest::newRow("no extension") << "set" << QByteArray("a,b") << "unsupported_format";
        QTest::newRow("csv without usable rows")
            << "set.csv" << QByteArray("PuzzleId,FEN,Moves\nx,,e2e4\n") << "empty";
        QTest::newRow("csv of nothing") << "set.csv" << QByteArray() << "empty";
        // An empty name tells the test to write no source file and to point at a path that does
        // not exist.
        QTest::newRow("missing file") << "" << QByteArray() << "read_error";
    }

    void failed_imports_leave_nothing() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, code);
        test::TempHome home;
        QTemporaryDir sources;
        // A good import goes first, so that the checks at the end show both that the failure left
        // nothing and that it did not disturb what was there.
        const QString kept =
            import_collection(write_file(sources.path(), "kept.csv",
                                         QByteArray("FEN,Moves\n") + START_FEN + ",e2e4\n"))
                .id;
        const QString path = name.isEmpty() ? QDir(sources.path()).filePath("gone.csv")
                                            : write_file(sources.path(), name, content);
        try {
            import_collection(path);
            QFAIL("import should fail");
        } catch (const PuzzleImportError& error) {
            QCOMPARE(error.code, code);
            // Among these codes just read_error comes with a detail text.
            QCOMPARE(error.detail.isEmpty(), code != "read_error");
        }
        QCOMPARE(leftover_files(puzzle_dir()), (QStringList{kept + ".jsonl", kept + ".offsets"}));
        QCOMPARE(load_index().size(), 1);
    }

    void a_stop_from_the_callback_leaves_nothing_data() {
        QTest::addColumn<qint64>("stop_at");
        QTest::newRow("mid-file") << qint64(400);
        // 450 is the last report, sent when the final row has been written; a stop there must
        // still leave no files and no index entry.
        QTest::newRow("at the final count") << qint64(450);
    }

    void a_stop_from_the_callback_leaves_nothing() {
        QFETCH(qint64, stop_at);
        test::TempHome home;
        QTemporaryDir sources;
        QByteArray csv = "FEN,Moves\n";
        for (int i = 0; i < 450; ++i) {
            csv += QByteArray(START_FEN) + ",e2e4\n";
        }
        const QString path = write_file(sources.path(), "set.csv", csv);
        const auto stop = [stop_at](const ImportProgress& at) {
            if (at.written == stop_at) {
                // The exception passes through import_collection to the caller with its code
                // unchanged, and the partial files are gone by then.
                throw PuzzleImportError("stopped");
            }
        };
        try {
            import_collection(path, {}, stop);
            QFAIL("import should stop");
        } catch (const PuzzleImportError& error) {
            QCOMPARE(error.code, QString("stopped"));
        }
        QCOMPARE(leftover_files(puzzle_dir()), QStringList());
        QVERIFY(load_index().isEmpty());
    }

    void shipped_sample_is_what_the_importer_makes_of_the_source() {
        // The fixture holds the first rows of the CSV from which the sample was made.
        test::TempHome home;
        const auto made = import_collection(test::fixture("puzzles/lichess_head.csv"));
        const QStringList imported = collection_lines(made.file);
        QCOMPARE(imported.size(), 50);
        const QStringList shipped =
            collection_lines(QDir(test::source_dir()).filePath(BUILTIN_PUZZLES_RELATIVE));
        QVERIFY(shipped.size() > 1000);
        // Compares the text of the lines, so a change in the JSON form the importer writes fails
        // here until the shipped sample is made anew.
        QCOMPARE(shipped.mid(0, imported.size()), imported);
    }
};

QTEST_GUILESS_MAIN(TestPuzzlesImport)
#include "test_puzzles_import.moc"
