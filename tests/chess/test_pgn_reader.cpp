/*
 * Tests the PGN reader on fixture files and on short texts built to be awkward. Games come either
 * one at a time from a PgnReader over a stream or all at once from read_games(), and one test
 * holds the two against each other. An unplayable move does not lose the game: the moves before it
 * stay in the main line and the error text names the spot. The tests therefore check the number of
 * games, the moves kept and the error together. The fixture tests address games by index, so the
 * order of games inside those files matters.
 */
#include "chess/pgn_reader.h"
#include "support/paths.h"

#include <QFile>
#include <QTest>
#include <fstream>
#include <sstream>

using namespace tarnwick::chess;

namespace {

// Passes the length along because a string_view need not end in a zero byte.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Reads a whole fixture by calling next() until it returns nothing. Binary mode keeps CRLF line
// ends as they are on every platform, so the reader itself has to cope with them. A missing file
// aborts the run through qFatal, since an empty list would look like a reader fault.
std::vector<Game> read_fixture(const char* name) {
    std::ifstream in(tarnwick::test::fixture(QString("chess/") + name).toStdString(),
                     std::ios::binary);
    if (!in) {
        qFatal("missing fixture %s", name);
    }
    PgnReader reader(in);
    std::vector<Game> games;
    while (auto g = reader.next()) {
        games.push_back(std::move(*g));
    }
    return games;
}

// Joins the main line's moves with single spaces, so a whole game can be compared as one string; a
// game without moves gives an empty string.
std::string uci_line(const Game& g) {
    std::string out;
    for (const Move m : g.main_line()) {
        out += (out.empty() ? "" : " ") + m.to_uci();
    }
    return out;
}

} // namespace

class TestPgnReader : public QObject {
    Q_OBJECT
private slots:
    void torture_file_reads_game_by_game() {
        const auto games = read_fixture("torture.pgn");
        QCOMPARE(games.size(), std::size_t(8));

        const Game& bom = games[0];
        QVERIFY2(bom.ok(), bom.error.c_str());
        QCOMPARE(q(*bom.header("Event")), QStringLiteral("BOM and CRLF"));
        QCOMPARE(q(*bom.header("White")), QString::fromUtf8("Zoë \"the \\ Rook\" Müller"));
        QCOMPARE(q(*bom.header("Black")), QString::fromUtf8("王伟"));
        QCOMPARE(q(bom.headers[1].first), QStringLiteral("Site")); // file order
        QCOMPARE(q(uci_line(bom)), QStringLiteral("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4"));
        QCOMPARE(q(to_text(bom.result)), QStringLiteral("1/2-1/2"));

        const Game& fen = games[1];
        QVERIFY2(fen.ok(), fen.error.c_str());
        QCOMPARE(q(fen.start().fen()), QStringLiteral("4k3/8/8/8/4p3/8/3P4/4K3 w - - 0 1"));
        // e4d3 captures en passant: the pawn that just went to d4 disappears although the move
        // ends on d3.
        QCOMPARE(q(uci_line(fen)), QStringLiteral("d2d4 e4d3 e1d2 e8d7"));
        // The capture resets the half-move clock and two king moves follow, hence 2; two black
        // moves raise the move number from 1 to 3.
        QCOMPARE(q(fen.end().fen()), QStringLiteral("8/3k4/8/8/8/3p4/3K4/8 w - - 2 3"));
        QCOMPARE(q(to_text(fen.result)), QStringLiteral("*"));

        const Game& illegal = games[2];
        QVERIFY(!illegal.ok());
        QCOMPARE(q(illegal.error), QStringLiteral("move 2: Ke3 is not legal"));
        QCOMPARE(illegal.error_line, 22);
        QCOMPARE(illegal.main_line().size(), std::size_t(2)); // up to the broken move
        // The result is still picked up although the moves stopped at the illegal one.
        QCOMPARE(q(to_text(illegal.result)), QStringLiteral("1-0"));

        QVERIFY(q(games[3].error).contains("invalid FEN header"));
        // Without a usable starting position no move can be played, so none is kept.
        QVERIFY(games[3].main_line().empty());

        QVERIFY(q(games[4].error).contains("malformed tag"));
        // Unlike a bad FEN, a malformed tag is reported but the movetext is still read.
        QCOMPARE(games[4].main_line().size(), std::size_t(1));

        const Game& dots = games[5];
        QVERIFY2(dots.ok(), dots.error.c_str());
        QCOMPARE(dots.main_line().size(), std::size_t(4));
        QVERIFY(dots.end().is_checkmate());
        QCOMPARE(q(to_text(dots.result)), QStringLiteral("0-1"));

        // Tags with no moves after them count as a game, and not as an error.
        QVERIFY(games[6].ok());
        QVERIFY(games[6].main_line().empty());
        QCOMPARE(q(*games[6].header("Event")), QStringLiteral("Only tags"));

        QCOMPARE(games[7].main_line().size(), std::size_t(3));
        QCOMPARE(q(to_text(games[7].result)), QStringLiteral("1-0")); // from the Result tag
    }

    void stream_and_text_readers_agree() {
        QFile file(tarnwick::test::fixture("chess/torture.pgn"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The view below points into this array, so it has to stay alive while read_games() runs.
        const QByteArray bytes = file.readAll();
        const auto from_text = read_games(std::string_view(bytes.constData(), bytes.size()));
        const auto from_stream = read_fixture("torture.pgn");
        QCOMPARE(from_text.size(), from_stream.size());
        for (std::size_t i = 0; i < from_text.size(); ++i) {
            QVERIFY(from_text[i] == from_stream[i]);
            // Compared on its own so that a difference prints both error texts.
            QCOMPARE(from_text[i].error, from_stream[i].error);
        }
    }

    void odd_inputs_never_hang_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("games");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("blank") << QByteArray(" \r\n\t\n") << 0;
        QTest::newRow("bom only") << QByteArray("\xEF\xBB\xBF") << 0;
        QTest::newRow("moves without tags") << QByteArray("1. e4 e5 *") << 1;
        // Text that is no chess at all still makes one game, while blank input makes none.
        QTest::newRow("garbage") << QByteArray("hello world") << 1;
        QTest::newRow("unclosed comment") << QByteArray("1. e4 { never closed") << 1;
        QTest::newRow("unclosed variation") << QByteArray("1. e4 (1. d4 d5 *") << 1;
        QTest::newRow("stray closing") << QByteArray(") ) } 1. e4 *") << 1;
        QTest::newRow("lone bracket") << QByteArray("[") << 1;
        // The bracket in the middle of the moves starts a second game, hence 2.
        QTest::newRow("bracket in moves") << QByteArray("1. e4 [ e5 *") << 2;
        // The length is given because QByteArray would otherwise stop at the first zero byte: 5 +
        // 2 + 3 characters and the literal's own terminator make 11.
        QTest::newRow("nul bytes") << QByteArray("1. e4\0\0 e5", 11) << 1;
        QTest::newRow("two games, no blank line")
            << QByteArray("[Event \"a\"]\n1. e4 *\n[Event \"b\"]\n1. d4 *\n") << 2;
    }
    void odd_inputs_never_hang() {
        QFETCH(QByteArray, text);
        QFETCH(int, games);
        const auto read = read_games(std::string_view(text.constData(), text.size()));
        QCOMPARE(int(read.size()), games);
    }

    void results_are_one_of_the_four_tokens_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("result");
        // The tag says 1-0 and the moves end in 0-1; the token after the moves decides.
        QTest::newRow("movetext wins over tag")
            << QByteArray("[Result \"1-0\"]\n\n1. e4 0-1") << "0-1";
        // C2 BD is the UTF-8 form of the one-half sign.
        QTest::newRow("half as a symbol") << QByteArray("1. e4 \xC2\xBD-\xC2\xBD") << "1/2-1/2";
        // A tag value that is none of the known results counts as unknown.
        QTest::newRow("odd tag") << QByteArray("[Result \"White won\"]\n\n1. e4") << "*";
        QTest::newRow("half as a tag")
            << QByteArray("[Result \"\xC2\xBD-\xC2\xBD\"]\n\n1. e4") << "1/2-1/2";
        // The 1-0 belongs to the side line, so it neither ends the game nor sets its result.
        QTest::newRow("result inside a variation")
            << QByteArray("1. e4 (1. d4 1-0) e5 0-1") << "0-1";
    }
    void results_are_one_of_the_four_tokens() {
        QFETCH(QByteArray, text);
        QFETCH(QString, result);
        const auto game = read_game(std::string_view(text.constData(), text.size()));
        QVERIFY(game);
        QCOMPARE(q(to_text(game->result)), result);
    }

    void reads_real_world_files_leniently() {
        const auto games = read_fixture("lenient.pgn");
        QCOMPARE(games.size(), std::size_t(5));
        for (const Game& g : games) {
            QVERIFY2(g.ok(), g.error.c_str());
        }

        // The value has quotes of its own inside the tag's quotes, and only the outer pair is
        // removed.
        QCOMPARE(q(*games[0].header("White")), QStringLiteral("\"Socrates Expert\""));
        QCOMPARE(q(*games[0].header("Black")), QStringLiteral("Plain \"quoted\" middle"));
        QCOMPARE(games[0].main_line().size(), std::size_t(2));

        const Game& blank = games[1];
        QCOMPARE(q(*blank.header("Event")), QStringLiteral("Blank line inside the tags"));
        QCOMPARE(q(*blank.header("White")), QStringLiteral("Anna"));
        QCOMPARE(q(*blank.header("Black")), QStringLiteral("Ben"));
        QCOMPARE(q(uci_line(blank)), QStringLiteral("d2d4 d7d5"));

        // Castling is written as the king's own step, e1g1.
        QCOMPARE(q(uci_line(games[2])), QStringLiteral("g1f3 c7c5 e2e4 b8c6 f1b5 g8f6 e1g1 e7e5"));
        QCOMPARE(q(uci_line(games[3])), QStringLiteral("e2e4 e7e5 g1f3 b8c6"));
        QVERIFY(games[4].end().is_checkmate());
    }

    // The main line ends at the first move that cannot be played, and the error says where.
    void main_line_errors_say_where_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("kind");
        // Black's pawn on d5 blocks the bishop's way from c4 to f7. Four full moves were played
        // before that, so 8 half-moves remain.
        QTest::newRow("illegal fifth move")
            << QByteArray("[Event \"e\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. Ng5 d5 5. Bxf7 "
                          "Ke7 6. Nxf7 *")
            << "move 5: Bxf7 is not legal" << 8 << int(PgnMoveError::ILLEGAL);
        // Three dots before the move mark it as Black's; 1. e4 e5 2. Nf3 leaves 3 half-moves.
        QTest::newRow("black's move")
            << QByteArray("1. e4 e5 2. Nf3 Ke6 *") << "move 2: ...Ke6 is not legal" << 3
            << int(PgnMoveError::ILLEGAL);
        QTest::newRow("plain text") << QByteArray("hello world") << "move 1: hello is not a move"
                                    << 0 << int(PgnMoveError::UNREADABLE);
        // The rooks on a1 and f1 can both reach d1, and the text does not say which one moves.
        QTest::newRow("ambiguous")
            << QByteArray("[FEN \"4k3/8/8/8/8/8/8/R4RK1 w - - 0 1\"]\n\n1. Rd1 *")
            << "move 1: Rd1 is ambiguous" << 0 << int(PgnMoveError::AMBIGUOUS);
        // The null move ends the main line, so the Nc6 after it is not counted and 2 half-moves
        // remain.
        QTest::newRow("null move")
            << QByteArray("1. e4 e5 2. -- Nc6 *") << "move 2: -- is a null move" << 2
            << int(PgnMoveError::NULL_MOVE);
        QTest::newRow("null move Z0")
            << QByteArray("1. d4 Z0 2. c4 *") << "move 1: ...Z0 is a null move" << 1
            << int(PgnMoveError::NULL_MOVE);
    }
    void main_line_errors_say_where() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QFETCH(int, moves);
        QFETCH(int, kind);
        const auto game = read_game(std::string_view(text.constData(), text.size()));
        QVERIFY(game);
        QCOMPARE(q(game->error), error);
        QCOMPARE(int(game->main_line().size()), moves);
        // Must come before the two lines below, which read through the optional.
        QVERIFY(game->bad_move);
        QCOMPARE(int(game->bad_move->kind), kind);
        // The structured error has to produce the same wording as the game's error text.
        QCOMPARE(q(game->bad_move->message()), error);
    }

    // A quote ends a tag's value only before "]", even when the buffer is refilled between.
    void tags_read_the_same_across_buffer_refills() {
        // The reader takes 64 KiB at a time: put the closing quote last in the first chunk.
        const std::string tag = "[White \"\"Socrates Expert\"\"]";
        // The closing quote is the second-last character of the tag, at offset size - 2. With 27
        // characters the padding is 65510, so the quote lands on index 65510 + 25 = 65535, the
        // last byte of the first 65536, and the bracket opens the next chunk.
        std::string text(65535 - (tag.size() - 2), ' ');
        text += tag + "\n[Black \"B\"]\n\n1. e4 *\n";
        std::istringstream in(text);
        PgnReader reader(in);
        const auto game = reader.next();
        QVERIFY(game);
        QVERIFY2(game->ok(), game->error.c_str());
        QCOMPARE(q(*game->header("White")), QStringLiteral("\"Socrates Expert\""));
        QCOMPARE(game->main_line().size(), std::size_t(1));
        // The single game has used up the stream, so a further call returns nothing.
        QVERIFY(!reader.next());
    }

    void first_game_helper() {
        // Empty text gives no game at all, not a game without moves.
        QVERIFY(!read_game(""));
        // Two games in the text: only the first is returned, and its missing Black tag reads as
        // absent.
        const auto g = read_game("[White \"A\"]\n\n1. e4 *\n\n[White \"B\"]\n\n1. d4 *");
        QVERIFY(g);
        QCOMPARE(q(*g->header("White")), QStringLiteral("A"));
        QVERIFY(!g->header("Black"));
    }
};

QTEST_GUILESS_MAIN(TestPgnReader)
#include "test_pgn_reader.moc"
