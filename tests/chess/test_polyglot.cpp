/*
 * Checks Polyglot book support from the single key up to whole files. The small cases compare
 * polyglot_key with reference values and send moves through encode_polyglot_move and back. The
 * larger ones write a book with PolyglotBookWriter, or let an external program make one, then open
 * it with PolyglotBook and look up moves by position. Lookups go by the position before the move,
 * so the loops query first and push afterwards.
 */
#include "chess/pgn_reader.h"
#include "chess/polyglot.h"
#include "support/paths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <set>

using namespace tarnwick::chess;

namespace {

// Reads the fixture to its end, where next() gives an empty value and stops the loop. Games come
// back in file order, which the callers that take front() rely on.
std::vector<Game> fixture_games() {
    std::ifstream in(tarnwick::test::fixture("chess/real_games.pgn").toStdString());
    PgnReader reader(in);
    std::vector<Game> games;
    while (auto g = reader.next()) {
        games.push_back(std::move(*g));
    }
    return games;
}

// Every (key, raw move) of a book file.
std::set<std::pair<std::uint64_t, std::uint16_t>> raw_entries(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::set<std::pair<std::uint64_t, std::uint16_t>> out;
    unsigned char e[16];
    // Records are 16 bytes long. A shorter tail makes read fail and ends the loop, so it never
    // yields a half-filled entry.
    while (in.read(reinterpret_cast<char*>(e), 16)) {
        std::uint64_t key = 0;
        for (int i = 0; i < 8; ++i) {
            // Bytes are stored high byte first, so they are shifted in from the left whatever the
            // byte order of the machine.
            key = (key << 8) | e[i];
        }
        // Bytes 8 and 9 form the move: 0x03 and 0x1c give 0x031c. The remaining six bytes are left
        // out, so entries compare equal even if their weights differ.
        out.insert({key, std::uint16_t((e[8] << 8) | e[9])});
    }
    return out;
}

} // namespace

class TestPolyglot : public QObject {
    Q_OBJECT
private slots:
    // The reference keys published with the format.
    void keys_match_the_published_examples_data() {
        QTest::addColumn<QString>("moves");
        QTest::addColumn<qulonglong>("key");
        QTest::newRow("start") << "" << 0x463b96181691fc9cULL;
        QTest::newRow("e4") << "e2e4" << 0x823c9b50fd114196ULL;
        QTest::newRow("e4 d5") << "e2e4 d7d5" << 0x0756b94461c50fb0ULL;
        QTest::newRow("e4 d5 e5") << "e2e4 d7d5 e4e5" << 0x662fafb965db29d4ULL;
        // White's pawn on e5 stands beside the pawn that just reached f5, so the en passant file
        // enters the key here.
        QTest::newRow("e4 d5 e5 f5 (ep)") << "e2e4 d7d5 e4e5 f7f5" << 0x22a48b5a8e47ff78ULL;
        QTest::newRow("e4 d5 e5 f5 Ke2") << "e2e4 d7d5 e4e5 f7f5 e1e2" << 0x652a607ca3f242c1ULL;
        QTest::newRow("... Kf7") << "e2e4 d7d5 e4e5 f7f5 e1e2 e8f7" << 0x00fdd303c946bdd9ULL;
        QTest::newRow("a4 b5 h4 b4 c4 (ep)") << "a2a4 b7b5 h2h4 b5b4 c2c4" << 0x3c8123ea7b067637ULL;
        QTest::newRow("... bxc3 Ra3")
            << "a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3" << 0x5c3f9b829b279560ULL;
    }
    void keys_match_the_published_examples() {
        QFETCH(QString, moves);
        QFETCH(qulonglong, key);
        Position pos;
        // Without SkipEmptyParts the empty "start" row would split into one empty token, and
        // parse_uci would be asked to read it as a move.
        for (const QString& uci : moves.split(' ', Qt::SkipEmptyParts)) {
            pos.push(*Move::parse_uci(uci.toStdString()));
        }
        QCOMPARE(qulonglong(polyglot_key(pos)), key);
    }

    void castling_is_stored_as_king_takes_rook() {
        const Position pos = *Position::from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
        const std::uint16_t raw = encode_polyglot_move(pos, Move(E1, G1));
        // The low six bits hold the target square. For e1g1 they name h1, the rook's square, and
        // not g1, where the king ends up.
        QCOMPARE(int(raw & 63), int(H1));
        // Decoding needs the position to turn king-takes-rook back into the king's two-square
        // move.
        QCOMPARE(decode_polyglot_move(pos, raw), Move(E1, G1));
        QCOMPARE(decode_polyglot_move(pos, encode_polyglot_move(pos, Move(E1, C1))), Move(E1, C1));
        // A knight is used because a decoder that dropped the promotion piece, or took a queen for
        // granted, would still pass with a queen.
        const Position promo = *Position::from_fen("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
        QCOMPARE(decode_polyglot_move(promo, encode_polyglot_move(promo, Move(A7, A8, KNIGHT))),
                 Move(A7, A8, KNIGHT));
    }

    void written_book_reads_back_heaviest_first() {
        QTemporaryDir dir;
        const std::string path = (dir.path() + "/book.bin").toStdString();
        PolyglotBookWriter writer;
        const Position start;
        writer.add(start, Move(E2, E4), 5);
        writer.add(start, Move(D2, D4), 3);
        // The sum lifts d2d4 from behind e2e4 (3 against 5) to ahead of it (7 against 5), so the
        // order checked below also proves that weights are added before sorting.
        writer.add(start, Move(D2, D4), 4); // adds up to 7
        writer.add(start, Move(G1, F3), 1);
        Position after_e4 = start;
        after_e4.push(Move(E2, E4));
        writer.add(after_e4, Move(C7, C5), 2);
        {
            // The inner block closes the stream, which flushes the book to disk before open()
            // reads it.
            std::ofstream out(path, std::ios::binary);
            writer.write(out);
        }
        auto book = PolyglotBook::open(path);
        QVERIFY(book.ok());
        // Five calls to add leave four entries, as the two for d2d4 merge: three from the start
        // position and one after 1. e4.
        QCOMPARE(book->size(), std::size_t(4));
        const auto entries = book->entries(start);
        QCOMPARE(entries.size(), std::size_t(3));
        QCOMPARE(entries[0].move, Move(D2, D4));
        QCOMPARE(int(entries[0].weight), 7);
        QCOMPARE(entries[1].move, Move(E2, E4));
        // The limit is inclusive: weights 7 and 5 stay, 1 goes.
        QCOMPARE(book->entries(start, 5).size(), std::size_t(2)); // weight filter
        QVERIFY(book->contains(after_e4, Move(C7, C5)));
        QVERIFY(!book->contains(after_e4, Move(E7, E5)));
        // A position the book doesn't hold gives an empty list, not an error.
        QVERIFY(book->entries(*Position::from_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1")).empty());
    }

    void unreadable_books_are_errors() {
        QTemporaryDir dir;
        QVERIFY(!PolyglotBook::open((dir.path() + "/missing.bin").toStdString()).ok());
        const std::string odd = (dir.path() + "/odd.bin").toStdString();
        // The unnamed stream is closed at the end of this statement, so the ten bytes are on disk
        // before the next line. Ten bytes can't make up a 16-byte record.
        std::ofstream(odd) << "not a book";
        QVERIFY(!PolyglotBook::open(odd).ok());
    }

    // A book made by Debian's polyglot from the same games holds only entries that ours
    // also computes: same keys, same move encoding.
    void agrees_with_polyglot_make_book() {
        const QString polyglot = "/usr/games/polyglot";
        QVERIFY2(QFile::exists(polyglot), "install the Debian package polyglot");
        QTemporaryDir dir;
        const QString bin = dir.path() + "/theirs.bin";
        QProcess p;
        // Anything the program leaves in its working directory goes away with the temporary one.
        p.setWorkingDirectory(dir.path());
        // The limit of 30 plies matches the loop below that fills ours; a longer book would hold
        // entries that ours never computes. With -min-game 1 a move played in a single game is
        // enough.
        p.start(polyglot, {"make-book", "-pgn", tarnwick::test::fixture("chess/real_games.pgn"),
                           "-bin", bin, "-max-ply", "30", "-min-game", "1"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const auto theirs = raw_entries(bin);
        // An empty or tiny book would let the subset check below pass without proving much.
        QVERIFY(theirs.size() >= 20);

        PolyglotBookWriter writer;
        std::set<std::pair<std::uint64_t, std::uint16_t>> ours;
        for (const Game& game : fixture_games()) {
            Position pos = game.start();
            const std::vector<Move> moves = game.main_line();
            for (std::size_t i = 0; i < moves.size() && i < 30; ++i) {
                // Key and move are both taken before the push, since they describe the position in
                // which the move is chosen.
                ours.insert({polyglot_key(pos), encode_polyglot_move(pos, moves[i])});
                writer.add(pos, moves[i]);
                pos.push(moves[i]);
            }
        }
        for (const auto& entry : theirs) {
            // The check runs one way: ours may hold more, because it takes the moves of both sides
            // in all games. A failure prints the key in hex.
            QVERIFY2(ours.count(entry), qPrintable(QString::number(entry.first, 16)));
        }

        auto book = PolyglotBook::open(bin.toStdString());
        QVERIFY(book.ok());
        const Game opera = fixture_games().front();
        const std::vector<Move> moves = opera.main_line();
        Position pos = opera.start(); // Morphy won: polyglot keeps the winner's moves
        int found = 0;
        // Twenty plies hold ten White moves. contains() adds 1 for a hit, so found reaches 10 when
        // none of them is missing. The first fixture game must have at least 20 plies, or moves[i]
        // would run past the end.
        for (std::size_t i = 0; i < 20; i += 1) {
            if (pos.turn() == WHITE) {
                found += book->contains(pos, moves[i], 0);
            }
            pos.push(moves[i]);
        }
        QCOMPARE(found, 10);
    }
    // The shipped book knows mainstream theory: the open games and the Ruy Lopez.
    void shipped_book_holds_mainstream_lines() {
        auto book = PolyglotBook::open(
            (tarnwick::test::source_dir() + "/assets/opening_book.bin").toStdString());
        QVERIFY(book.ok());
        Position pos;
        const auto root = book->entries(pos);
        QVERIFY(root.size() >= 10);
        QCOMPARE(root[0].move, Move(E2, E4));
        for (const char* uci :
             {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1"}) {
            const Move m = *Move::parse_uci(uci);
            // The lookup comes before the push, so the book must hold a move for both sides all
            // along the line, up to White's castling.
            QVERIFY2(book->contains(pos, m), uci);
            pos.push(m);
        }
        Position sicilian;
        sicilian.push(Move(E2, E4));
        QVERIFY(book->contains(sicilian, Move(C7, C5)));
    }

    // The make_book tool reads opening tables and PGN, and writes a readable book.
    void make_book_tool_builds_from_tsv_and_pgn() {
        // Without TW_BINARY_DIR the tool is looked for in the build directory under the source
        // tree.
        const QByteArray bin_dir = qgetenv("TW_BINARY_DIR");
        const QString tool =
            (bin_dir.isEmpty() ? tarnwick::test::source_dir() + "/build" : QString(bin_dir)) +
            "/make_book";
        QVERIFY2(QFile::exists(tool), qPrintable(tool));
        QTemporaryDir dir;
        const QString tsv = dir.path() + "/lines.tsv";
        {
            std::ofstream out(tsv.toStdString());
            out << "eco\tname\tpgn\n"
                << "C60\tRuy Lopez\t1. e4 e5 2. Nf3 Nc6 3. Bb5\n"
                << "C50\tItalian Game\t1. e4 e5 2. Nf3 Nc6 3. Bc4\n"
                << "X00\tBroken\t1. e4 e5 2. Ke3\n";
        }
        const QString bin = dir.path() + "/book.bin";
        QProcess p;
        p.start(tool,
                {bin, "--tsv", tsv, "--pgn", tarnwick::test::fixture("chess/real_games.pgn")});
        QVERIFY(p.waitForFinished(30000));
        // A row that can't be read is reported and skipped; it doesn't make the tool fail.
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardError().contains("line 4 skipped"));
        auto book = PolyglotBook::open(bin.toStdString());
        QVERIFY(book.ok());
        Position pos;
        const auto root = book->entries(pos);
        QCOMPARE(root[0].move, Move(E2, E4));
        QCOMPARE(int(root[0].weight), 2 + 3); // two good lines and three games open 1. e4
        for (const char* uci : {"e2e4", "e7e5", "g1f3", "b8c6"}) {
            pos.push(*Move::parse_uci(uci));
        }
        const auto third = book->entries(pos);
        QCOMPARE(third.size(), std::size_t(2)); // Bc4 (a line and a game), Bb5 (a line)
        // Bc4 has weight 2 and Bb5 weight 1, so Bc4 comes first.
        QCOMPARE(third[0].move, Move(F1, C4));
        // No file with the .tmp suffix may be left beside the finished book.
        QVERIFY(!QFile::exists(bin + ".tmp"));
    }
};

QTEST_GUILESS_MAIN(TestPolyglot)
#include "test_polyglot.moc"
