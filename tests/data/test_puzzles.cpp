/*
 * Checks the on-disk stores of the puzzle module: the index of collections, the solved progress
 * and the favourites, together with listing, deleting and importing collections on top of them.
 * The helpers plant raw bytes or build descriptors and records, the tests call the public
 * functions, and the outcome is judged through the loaders or by reading the file back byte for
 * byte. Tests that touch files open a test::TempHome before they ask for puzzle_dir(), so each
 * starts from an empty store.
 */
#include "data/puzzles.h"
#include "data/puzzles_collection.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

using namespace tarnwick;

namespace {

// A fresh home has no puzzle folder and QFile does not create parent folders, so mkpath has to
// come before open. The file is closed on return, before a loader looks at it.
void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

QByteArray read(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The values set here reappear literally in the JSON line that favourites() expects, so a change
// to the rating, themes or moves must be made there as well.
PuzzleRecord puzzle(const QString& id, const QString& fen = "8/8/8/8/8/8/8/K1k5 w - - 0 1",
                    const QStringList& moves = {"a1a2"}) {
    PuzzleRecord p;
    p.id = id;
    p.fen = fen;
    p.moves = moves;
    p.rating = 1200;
    p.themes = {"mate"};
    p.opponent_first = true;
    return p;
}

QString store_file(const char* name) {
    return QDir(puzzle_dir()).filePath(name);
}

QString make_collection_file(const QString& id, const QByteArray& content = "{}\n") {
    const QString path = QDir(puzzle_dir()).filePath(id + ".jsonl");
    write(path, content);
    return path;
}

// Writes a real collection file but leaves the index alone; the caller passes the descriptor to
// save_index. The file matters because list_collections leaves out entries whose file is gone,
// whereas the source path is plain text.
CollectionDescriptor imported(const QString& id) {
    CollectionDescriptor d;
    d.id = id;
    d.name = "Set " + id;
    d.file = make_collection_file(id);
    d.format = "csv";
    d.count = 1;
    d.source = "/tmp/" + id + ".csv";
    return d;
}

} // namespace

class TestPuzzles : public QObject {
    Q_OBJECT
private slots:
    // The key is the trimmed id when there is one; otherwise it is the trimmed FEN, a bar and the
    // moves joined by spaces.
    void puzzle_key_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QString>("key");
        QTest::newRow("id") << " abc "
                            << "f" << QStringList{"e2e4"} << "abc";
        QTest::newRow("fen and moves")
            << "  "
            << " 8/8 w " << QStringList{"e2e4", "e7e5"} << "8/8 w|e2e4 e7e5";
        QTest::newRow("nothing") << ""
                                 << " " << QStringList{} << "";
    }

    void puzzle_key() {
        QFETCH(QString, id);
        QFETCH(QString, fen);
        QFETCH(QStringList, moves);
        QFETCH(QString, key);
        PuzzleRecord p;
        p.id = id;
        p.fen = fen;
        p.moves = moves;
        // The qualification is needed: inside the class the plain name would find this slot, which
        // hides the free function.
        QCOMPARE(tarnwick::puzzle_key(p), key);
    }

    void reading_does_not_create_the_folder() {
        test::TempHome home;
        QVERIFY(load_index().isEmpty());
        QVERIFY(load_progress().isEmpty());
        QVERIFY(load_favorites().isEmpty());
        QVERIFY(solved_indices("x").isEmpty());
        QVERIFY(!QFileInfo::exists(puzzle_dir()));
    }

    void damaged_files_read_as_empty_and_are_repaired_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{[garbage");
        QTest::newRow("wrong type") << QByteArray("\"text\"");
        QTest::newRow("bad utf-8") << QByteArray("[\"\xff\"]");
        QTest::newRow("empty") << QByteArray();
    }

    void damaged_files_read_as_empty_and_are_repaired() {
        QFETCH(QByteArray, content);
        test::TempHome home;
        write(store_file(PUZZLE_INDEX_FILE_NAME), content);
        write(store_file(PUZZLE_PROGRESS_FILE_NAME), content);
        QVERIFY(load_index().isEmpty());
        QVERIFY(load_progress().isEmpty());

        // Writing over a damaged file starts from the empty state just read: the result holds the
        // new entry and nothing of the old bytes.
        mark_solved("abc", 3);
        QCOMPARE(load_progress(), (PuzzleProgress{{"abc", {3}}}));
        const auto entry = imported("0123456789ab");
        save_index({entry});
        QCOMPARE(load_index(), QList<CollectionDescriptor>{entry});
    }

    // Pins the exact bytes of the index: two-space indent, fixed key order, non-ASCII text left
    // unescaped and no final line end. Fields that are not set are left out, so the first entry
    // has no builtin or hidden key and the second has just its id and the two flags.
    void index_file_form() {
        test::TempHome home;
        CollectionDescriptor d = imported("0123456789ab");
        d.name = "战术 set";
        CollectionDescriptor hiding;
        hiding.id = BUILTIN_COLLECTION_ID;
        hiding.builtin = true;
        hiding.hidden = true;
        save_index({d, hiding});
        // The file path differs with each temporary home, so it is spliced in; this works as long
        // as the path holds nothing JSON would escape.
        const QByteArray expected =
            "[\n  {\n    \"id\": \"0123456789ab\",\n    \"name\": \"战术 set\",\n"
            "    \"file\": \"" +
            d.file.toUtf8() +
            "\",\n"
            "    \"format\": \"csv\",\n    \"count\": 1,\n"
            "    \"source\": \"/tmp/0123456789ab.csv\"\n  },\n"
            "  {\n    \"id\": \"builtin-lichess-sample\",\n"
            "    \"builtin\": true,\n    \"hidden\": true\n  }\n]";
        QCOMPARE(read(store_file(PUZZLE_INDEX_FILE_NAME)), expected);
    }

    void progress_is_sorted_unique_and_skips_bad_entries() {
        test::TempHome home;
        write(store_file(PUZZLE_PROGRESS_FILE_NAME),
              R"({"a": [5, "x", 1, 2.5, null], "b": "oops", "c": [4]})");
        // Of the five values under "a" just the integers 5 and 1 count; the text, the fraction 2.5
        // and null are passed over.
        QCOMPARE(solved_indices("a"), (QSet<qint64>{5, 1}));
        QVERIFY(solved_indices("b").isEmpty());
        mark_solved("a", 3);
        mark_solved("a", 3);
        mark_solved("", 9);
        QCOMPARE(load_progress().value("a"), (QList<qint64>{1, 3, 5}));
        QCOMPARE(load_progress().value("c"), (QList<qint64>{4}));
        QVERIFY(!load_progress().contains(""));
        QVERIFY(clear_progress("a"));
        QVERIFY(!clear_progress("a"));
        QCOMPARE(load_progress().keys(), (QStringList{"b", "c"}));
    }

    void marking_one_collection_leaves_the_others_as_written() {
        test::TempHome home;
        const QByteArray others = R"("other": "oops", "mixed": [3, "x", 1.5, {"k": [true]}, 2])";
        write(store_file(PUZZLE_PROGRESS_FILE_NAME), "{" + others + R"(, "mine": [7, "y"]})");
        // Compares parsed JSON, so spacing is free, but ordered_json also compares the order of
        // keys: the untouched collections must stay in front and a new one must come last.
        const auto holds = [&others](const char* mine) {
            const auto file =
                nlohmann::ordered_json::parse(read(store_file(PUZZLE_PROGRESS_FILE_NAME)));
            return file == nlohmann::ordered_json::parse("{" + others + ", " + mine + "}");
        };
        // Just the collection being marked is tidied: [7, "y"] plus 2 becomes [2, 7], while the
        // odd values under "other" and "mixed" survive.
        mark_solved("mine", 2);
        QVERIFY(holds(R"("mine": [2, 7])"));
        mark_solved("new", 0);
        QVERIFY(holds(R"("mine": [2, 7], "new": [0])"));
        QVERIFY(clear_progress("mine"));
        QVERIFY(holds(R"("new": [0])"));
    }

    void favourites() {
        test::TempHome home;
        PuzzleRecord first = puzzle("dup");
        PuzzleRecord same_id_elsewhere = puzzle("dup", "k7/8/8/8/8/8/8/K7 w - - 0 1", {"a1b1"});
        PuzzleRecord keyed_by_position = puzzle("", "k7/8/8/8/8/8/8/K7 w - - 0 1", {"a1b1"});
        PuzzleRecord keyless = puzzle("", "", {});

        QVERIFY(add_favorite(first, QString("abc123")));
        QVERIFY(!add_favorite(same_id_elsewhere));
        QVERIFY(is_favorite(same_id_elsewhere));
        QVERIFY(!add_favorite(keyless));
        QVERIFY(!is_favorite(keyless));
        QVERIFY(add_favorite(keyed_by_position));
        QCOMPARE(favorite_keys(), (QSet<QString>{"dup", "k7/8/8/8/8/8/8/K7 w - - 0 1|a1b1"}));

        const auto stored = load_favorites();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].source_id, QString("abc123"));
        QVERIFY(!stored[1].source_id);
        QVERIFY(
            read(store_file(PUZZLE_FAVORITES_FILE_NAME))
                .startsWith(
                    R"({"id":"dup","fen":"8/8/8/8/8/8/8/K1k5 w - - 0 1","moves":["a1a2"],)"
                    R"("rating":1200,"themes":["mate"],"opponent_first":true,"source_id":"abc123"})"
                    "\n"));

        // The return value is the state after the call: false when the favourite was taken out,
        // true when it was put in.
        QVERIFY(!toggle_favorite(first));
        QVERIFY(!is_favorite(first));
        QVERIFY(toggle_favorite(first));
        QVERIFY(remove_favorite(first));
        QVERIFY(!remove_favorite(first));
        QCOMPARE(load_favorites().size(), 1);
    }

    void damaged_favourite_lines_are_skipped() {
        test::TempHome home;
        write(store_file(PUZZLE_FAVORITES_FILE_NAME), QByteArray("\n   \nnot json\n[1,2]\n") +
                                                          puzzle("ok").to_json_line().c_str() +
                                                          "\n{\"id\":\"\xff\"}\n{\"id\":\"half");
        QCOMPARE(load_favorites(), QList<PuzzleRecord>{puzzle("ok")});
        // Adding rewrites the file with just the readable records, so the damaged lines are gone
        // afterwards, unlike the progress file, which keeps the odd values of other collections.
        QVERIFY(add_favorite(puzzle("new")));
        QCOMPARE(read(store_file(PUZZLE_FAVORITES_FILE_NAME)),
                 QByteArray(puzzle("ok").to_json_line().c_str()) + "\n" +
                     puzzle("new").to_json_line().c_str() + "\n");
    }

    void listing_and_deletion() {
        test::TempHome home;
        const auto a = imported("aaaaaaaaaaaa");
        const auto b = imported("bbbbbbbbbbbb");
        auto gone = imported("cccccccccccc");
        // The entry stays in the index without its file; it must vanish from the listing yet still
        // be in load_index() after another collection is deleted.
        QFile::remove(gone.file);
        save_index({a, gone, b});
        mark_solved(a.id, 1);
        mark_solved(BUILTIN_COLLECTION_ID, 2);

        QStringList ids;
        for (const auto& d : list_collections()) {
            ids.append(d.id);
        }
        // The sample may be absent where the test runs, so its place in the expected list, between
        // favourites and imports, depends on the file.
        const bool have_builtin = QFileInfo(builtin_collection().file).isFile();
        QStringList expected{FAVORITES_COLLECTION_ID};
        if (have_builtin) {
            expected.append(BUILTIN_COLLECTION_ID);
        }
        expected += QStringList{a.id, b.id};
        QCOMPARE(ids, expected);
        QCOMPARE(list_collections(puzzle_dir()), (QList<CollectionDescriptor>{a, b}));

        QVERIFY(!delete_collection(FAVORITES_COLLECTION_ID));
        QVERIFY(!delete_collection("nonexistent"));
        write(offset_table_file(a.file), "table");
        QVERIFY(delete_collection(a.id));
        QVERIFY(!QFileInfo::exists(a.file));
        QVERIFY(!QFileInfo::exists(offset_table_file(a.file)));
        QVERIFY(!load_progress().contains(a.id));
        QCOMPARE(load_index(), (QList<CollectionDescriptor>{gone, b}));

        QVERIFY(!is_builtin_hidden());
        // Deleting the built-in collection leaves a hidden entry in the index. The second call
        // succeeds too and adds no duplicate: gone, b and the hidden entry make 3.
        QVERIFY(delete_collection(BUILTIN_COLLECTION_ID));
        QVERIFY(delete_collection(BUILTIN_COLLECTION_ID));
        QVERIFY(is_builtin_hidden());
        QVERIFY(!load_progress().contains(BUILTIN_COLLECTION_ID));
        const auto index = load_index();
        QCOMPARE(index.size(), 3);
        QVERIFY(index.last().to_json() ==
                nlohmann::ordered_json::parse(
                    R"({"id": "builtin-lichess-sample", "builtin": true, "hidden": true})"));
        for (const auto& d : list_collections()) {
            QVERIFY(d.id != BUILTIN_COLLECTION_ID);
        }
    }

    void import_and_deletion_at_once_lose_nothing() {
        // Imports finish on a worker thread while the GUI thread deletes collections: every
        // import must stay listed and every deletion must stay done.
        test::TempHome home;
        QTemporaryDir sources;
        const QString csv = QDir(sources.path()).filePath("set.csv");
        write(csv, "FEN,Moves\n8/8/8/8/8/8/8/K1k5 w - - 0 1,a1a2\n");
        QList<CollectionDescriptor> doomed;
        for (int i = 0; i < 40; ++i) {
            doomed.append(imported(QString("%1").arg(i, 12, 10, QChar('0'))));
        }
        // save_index replaces the whole list, so it has to run before the importer starts adding
        // to it.
        save_index(doomed);

        QStringList imported_ids;
        std::thread importer([&] {
            for (int i = 0; i < 40; ++i) {
                imported_ids.append(import_collection(csv).id);
            }
        });
        for (const auto& d : doomed) {
            QVERIFY(delete_collection(d.id));
        }
        importer.join();

        QStringList left;
        for (const auto& d : load_index()) {
            left.append(d.id);
        }
        // One importer appends in sequence, so the ids must match in order as well as in number:
        // 40 imports left, 40 deletions gone.
        QCOMPARE(left, imported_ids);
    }
};

QTEST_GUILESS_MAIN(TestPuzzles)
#include "test_puzzles.moc"
