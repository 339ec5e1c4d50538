/*
 * Checks the explanations that go with a label: material won or lost along a line, the facts
 * behind the label, the sentences and JSON made from them, and the annotated PGN. Records are
 * built by hand but labelled by the real classifier, so a change in its rules shows up here too.
 * The facts are then derived from the position before the move and the record, and the texts are
 * derived from the facts. Whole-game cases walk a parsed PGN and push each move after its record
 * is made.
 */
#include "app/i18n.h"
#include "chess/pgn_reader.h"
#include "chess/san.h"
#include "core/review/annotated_pgn.h"
#include "core/review/move_classification.h"
#include "core/review/move_facts.h"

#include <QTest>
#include <cmath>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::review;

namespace {

chess::Position position(const char* fen) {
    return *chess::Position::from_fen(fen);
}

// Centipawns (White's view) at which White's win percentage is `win`.
int cp_for_white_win(double win) {
    // Inverts the logistic win curve; the argument must be strictly between 0 and 100. The
    // whole-centipawn result reads back slightly off, 40 as about 40.01, which the facts below
    // hide by rounding to a tenth.
    return int(std::lround(std::log(win / (100 - win)) / WIN_SLOPE));
}

// The candidate's own move is the first of its line, so pv must not be empty.
CandidateLine line(QStringList pv, std::optional<int> cp, std::optional<int> mate = {}) {
    return {pv.first(), cp, mate, pv};
}

// A record labelled as the classification labels it.
AnnotatedResult labelled(const chess::Position& board, const char* move, EvalPair before,
                         EvalPair after, QList<CandidateLine> alts,
                         QList<CandidateLine> replies = {}) {
    // Classification reads the scores, legal move count, candidates and best move from this
    // record, so they are filled in before classify_move is called. The board must be the position
    // before the move.
    AnnotatedResult r;
    const chess::Move played = *chess::parse_uci(board, move);
    // SAN depends on the position, so it is made from the board before the move is pushed.
    r.move = QString::fromStdString(chess::to_san(board, played));
    r.move_uci = move;
    r.legal_count = int(board.legal_moves().size());
    r.eval_before = before;
    r.eval_after = after;
    r.alts = alts;
    r.replies = replies;
    // With no candidates the best move stays empty, and the played move cannot match it.
    if (!alts.isEmpty()) {
        r.best_move = alts.first().uci;
    }
    // The move is pushed on a copy because the original is still needed for the classification and
    // for the side to move.
    chess::Position next = board;
    next.push(played);
    r.fen_after = QString::fromStdString(next.fen());
    r.label = classify_move(board, played, r);
    r.side = board.turn();
    return r;
}

// Reads the move back from the record's UCI text, so the board has to be the same one the record
// was built from.
MoveFacts facts_of(const chess::Position& board, const AnnotatedResult& r) {
    return move_facts(board, *chess::parse_uci(board, r.move_uci.toStdString()), r);
}

const QString EN = QString::fromLatin1(LANGUAGE_EN);
const QString ZH = QString::fromLatin1(LANGUAGE_ZH);

} // namespace

class TestMoveFacts : public QObject {
    Q_OBJECT
private slots:
    // Counts are in pawns from the side that moves first: pawn 1, rook 5, queen 9. The piece
    // column names the most notable piece won or lost, and a lone pawn leaves it empty.
    void material_along_a_line_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<int>("pawns");
        QTest::addColumn<int>("piece"); // chess::PieceType, 0 for none
        QTest::newRow("takes a loose rook")
            << "4k3/8/8/3r4/8/8/8/3QK3 w - - 0 1" << QStringList{"d1d5"} << 5 << int(chess::ROOK);
        // The quiet king move after the capture shows that the exchange is over, so the lost queen
        // counts in full as -9.
        QTest::newRow("queen into a defended square")
            << "3rk3/8/8/8/8/8/8/3QK3 w - - 0 1" << QStringList{"d1d7", "d8d7", "e1e2"} << -9
            << int(chess::QUEEN);
        // The pawn taken first is set against the rook lost afterwards: 1 - 5 = -4. The piece
        // named is still the rook.
        QTest::newRow("rook for a pawn")
            << "3rk3/8/8/3p4/8/8/8/3RK3 w - - 0 1" << QStringList{"d1d5", "d8d5", "e1e2"} << -4
            << int(chess::ROOK);
        // The line ends on Black's capture and White could take back: counted before it.
        QTest::newRow("stops mid-exchange")
            << "3rk3/8/8/3p4/8/8/3R4/3RK3 w - - 0 1" << QStringList{"d2d5", "d8d5"} << 1
            << int(chess::NO_PIECE_TYPE);
        QTest::newRow("quiet line")
            << "4k3/8/8/8/8/8/8/3QK3 w - - 0 1" << QStringList{"d1d2", "e8e7"} << 0
            << int(chess::NO_PIECE_TYPE);
        // The pawn turns into a queen, 9 - 1 = 8. Nothing was captured, so there is no piece to
        // name.
        QTest::newRow("promotion counts") << "4k3/P7/8/8/8/8/8/4K3 w - - 0 1"
                                          << QStringList{"a7a8q"} << 8 << int(chess::NO_PIECE_TYPE);
        // After the rook is taken, a1a2 cannot be played because a1 is empty. Counting stops there
        // and keeps the 5 already gained instead of discarding the line.
        QTest::newRow("unplayable rest ignored")
            << "4k3/8/8/3r4/8/8/8/3QK3 w - - 0 1" << QStringList{"d1d5", "a1a2"} << 5
            << int(chess::ROOK);
    }

    void material_along_a_line() {
        QFETCH(QString, fen);
        QFETCH(QStringList, line);
        QFETCH(int, pawns);
        QFETCH(int, piece);
        const MaterialSwing swing = material_along(position(fen.toLatin1().constData()), line);
        QCOMPARE(swing.pawns, pawns);
        // An absent piece becomes NO_PIECE_TYPE, which lets the table hold plain integers.
        QCOMPARE(int(swing.piece.value_or(chess::NO_PIECE_TYPE)), piece);
    }

    // A queen left to be taken: the rule, the win chances, the best line and the reply with
    // what it costs, in both languages.
    void blunder_facts_and_texts() {
        // The d7 square is empty and the rook on d8 covers it, so the queen goes for nothing.
        const chess::Position board = position("3rk3/8/8/8/8/8/8/3QK3 w - - 0 1");
        const AnnotatedResult r =
            labelled(board, "d1d7", {cp_for_white_win(40), {}}, {cp_for_white_win(2), {}},
                     {line({"e1e2", "e8e7"}, cp_for_white_win(40))},
                     {line({"d8d7", "e1e2"}, cp_for_white_win(2))});
        QCOMPARE(r.label, MoveLabel::blunder);
        const MoveFacts f = facts_of(board, r);
        QCOMPARE(f.rule, LabelRule::loss);
        // The comparison with exactly 40.0 holds because the facts round to one decimal; the
        // centipawn score behind it does not give 40 precisely. The loss is 40.0 - 2.0 = 38.0.
        QCOMPARE(f.win_before, 40.0);
        QCOMPARE(f.win_after, 2.0);
        QCOMPARE(f.loss, 38.0);
        QVERIFY(!f.played_best);
        // Lines are converted from UCI to SAN, each from its own starting point: the best line
        // from the position before the move, the reply from the one after it.
        QCOMPARE(f.best_line, QStringList({"Ke2", "Ke7"}));
        QCOMPARE(f.reply_line, QStringList({"Rxd7", "Ke2"}));
        QCOMPARE(f.material.pawns, -9);
        QVERIFY(!f.mate_in);
        // The order matters to readers of the list: the rule that decided the label, then the win
        // chances, the best line, the reply and the material.
        QCOMPARE(why_texts(f, EN),
                 QStringList({"Lost 38.0 of 100 win points; more than 20 is a Blunder.",
                              "Win chance: 40.0% before, 2.0% after.", "Best was Ke2: Ke2 Ke7",
                              "The reply: Rxd7 Ke2", "This loses a queen."}));
        // A brace left in the text would mean an unfilled placeholder, and "Lost" would mean that
        // an English sentence came through untranslated.
        for (const QString& text : why_texts(f, ZH)) {
            QVERIFY2(!text.contains('{') && !text.contains("Lost"), qPrintable(text));
        }
        QVERIFY(why_texts(f, ZH).contains(QString::fromUtf8("这步棋丢掉一个后。")));

        // Comparing the dumped text fixes the key order as well as the values, and shows that a
        // missing mate is written as null and not left out.
        const auto json = to_json(f);
        QCOMPARE(QString::fromStdString(json.dump()),
                 QString(R"({"rule":"loss","win_before":40.0,"win_after":2.0,"loss":38.0,)"
                         R"("best_line":["Ke2","Ke7"],"reply_line":["Rxd7","Ke2"],)"
                         R"("material":-9,"mate_in":null})"));
    }

    // A move that lost ground is explained by what the reply takes: its own capture, left
    // alone by a quiet reply, is no "wins a pawn"; a sound capture keeps its gain.
    void material_sentence_follows_the_reply_data() {
        // The first two rows play the same capture and the same reply and differ just in the score
        // afterwards, so the loss alone decides whether the pawn is mentioned.
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("move");
        QTest::addColumn<double>("win_after");
        QTest::addColumn<QStringList>("reply");
        QTest::addColumn<int>("pawns");
        QTest::addColumn<QString>("sentence"); // empty: none about material
        const QString pawns = "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1";
        // White drops from 50 to 15 percent. The reply takes nothing, so the swing is 0 even
        // though a pawn was captured, and there is no sentence about material.
        QTest::newRow("positional blunder after a capture")
            << pawns << "e4d5" << 15.0 << QStringList{"e8e7", "e1e2"} << 0 << QString();
        // With the score still at 50 there is no loss to explain, and the captured pawn counts as
        // +1.
        QTest::newRow("capture with a quiet reply, no loss")
            << pawns << "e4d5" << 50.0 << QStringList{"e8e7", "e1e2"} << 1
            << QString("This wins a pawn.");
        // Here the reply does take something. The pawn won by the move is still counted, 1 - 5 =
        // -4, but the sentence names the rook.
        QTest::newRow("blunder whose reply takes a piece")
            << "3rk3/8/8/3p4/8/8/8/3RK3 w - - 0 1"
            << "d1d5" << 10.0 << QStringList{"d8d5", "e1e2"} << -4 << QString("This loses a rook.");
    }

    void material_sentence_follows_the_reply() {
        QFETCH(QString, fen);
        QFETCH(QString, move);
        QFETCH(double, win_after);
        QFETCH(QStringList, reply);
        QFETCH(int, pawns);
        QFETCH(QString, sentence);
        const chess::Position board = position(fen.toLatin1().constData());
        // The best candidate is the king move e1e2 in each row, so the tested capture is not the
        // engine's choice.
        const AnnotatedResult r =
            labelled(board, move.toLatin1().constData(), {cp_for_white_win(50), {}},
                     {cp_for_white_win(win_after), {}}, {line({"e1e2"}, cp_for_white_win(50))},
                     {line(reply, cp_for_white_win(win_after))});
        const MoveFacts f = facts_of(board, r);
        QCOMPARE(f.material.pawns, pawns);
        QCOMPARE(to_json(f)["material"].get<int>(), pawns);
        const QStringList texts = why_texts(f, EN);
        // Matches by the start of the sentence because its place in the list depends on which
        // other facts are present.
        const auto about_material = [](const QString& text) {
            return text.startsWith("This wins") || text.startsWith("This loses");
        };
        const auto found = std::find_if(texts.begin(), texts.end(), about_material);
        // No match is turned into an empty string, the value the table uses for a row without such
        // a sentence.
        QCOMPARE(found == texts.end() ? QString() : *found, sentence);
    }

    // Mate in 2 on the board, a move that keeps only a large advantage: a Miss that says
    // which mate went; one that walks into mate says so from the mover's side.
    void mates_missed_and_allowed() {
        const chess::Position board = position("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1");
        // The scores say mate in 1 before the move and 700 centipawns after it. The position is
        // still won, so the label comes from the lost mate and not from the size of the drop.
        const AnnotatedResult miss =
            labelled(board, "g1f1", {{}, 1}, {700, {}}, {line({"a1a8"}, {}, 1)});
        QCOMPARE(miss.label, MoveLabel::miss);
        const MoveFacts f = facts_of(board, miss);
        QCOMPARE(f.rule, LabelRule::miss);
        QCOMPARE(f.missed_mate, 1);
        QCOMPARE(why_texts(f, EN).first(), QString("Misses mate in 1."));
        QCOMPARE(f.best_line, QStringList{"Ra8#"});

        // Black to move lets White mate in 1: mate_in is negative from Black's side.
        const chess::Position black = position("6k1/5ppp/8/8/8/8/5PPP/R5K1 b - - 0 1");
        const AnnotatedResult allows = labelled(black, "g8f8", {50, {}}, {{}, 1},
                                                {line({"h7h6"}, 50)}, {line({"a1a8"}, {}, 1)});
        // The record holds +1, White's view. Black moved, so the sign is turned and -1 means that
        // the mover gets mated; the sentence drops the sign.
        const MoveFacts g = facts_of(black, allows);
        QCOMPARE(g.mate_in, -1);
        QVERIFY(why_texts(g, EN).contains("This allows mate in 1."));
        QCOMPARE(to_json(g)["mate_in"].get<int>(), -1);

        // The mating move itself: rule "mate", no mate distance left, no reply.
        const AnnotatedResult mates =
            labelled(board, "a1a8", {{}, 1}, {{}, 0}, {line({"a1a8"}, {}, 1)});
        // Mate 0 after the move means the game is over. It must not be reported as a mate distance
        // or as a missed mate, and the mover's chance is 100 even though mate 0 carries no sign.
        const MoveFacts m = facts_of(board, mates);
        QCOMPARE(m.rule, LabelRule::mate);
        QVERIFY(!m.mate_in && !m.missed_mate && m.reply_line.isEmpty());
        QCOMPARE(m.win_after, 100.0);
    }

    void best_moves_say_how_much_the_next_gives_away() {
        const chess::Position board = position("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
        const int white80 = cp_for_white_win(80);
        // The second candidate is at 0 centipawns, 50 percent, so the gap is 80 - 50 = 30 points.
        const AnnotatedResult great = labelled(board, "d1d2", {white80, {}}, {white80, {}},
                                               {line({"d1d2"}, white80), line({"e1e2"}, 0)});
        QCOMPARE(great.label, MoveLabel::great);
        const MoveFacts f = facts_of(board, great);
        QCOMPARE(f.rule, LabelRule::great);
        QCOMPARE(f.gap, 30.0);
        QVERIFY(f.played_best);
        // When the played move is the best one, the sentence shows the engine's line and does not
        // say what would have been better.
        QCOMPARE(why_texts(f, EN).at(2), QString("Engine line: Qd2"));

        // The gap is about 36 points, from 50 to below 14 percent. It is larger than in the case
        // above, but the best move just holds an even game, so the rule is Only move.
        const AnnotatedResult only =
            labelled(board, "d1d2", {0, {}}, {0, {}}, {line({"d1d2"}, 0), line({"e1e2"}, -500)});
        QCOMPARE(only.label, MoveLabel::only_move);
        QCOMPARE(facts_of(board, only).rule, LabelRule::only_move);
        QVERIFY(why_texts(facts_of(board, only), EN)
                    .first()
                    .startsWith("The only move that keeps the balance"));
    }

    // Older records have no replies: the next record's candidate lines stand in.
    void game_facts_reads_replies_from_the_next_record() {
        const auto game = chess::read_game("1. e4 e5 *");
        chess::Position board = game->start();
        // No replies are passed, which is the situation the fallback is for.
        AnnotatedResult first = labelled(board, "e2e4", {30, {}}, {30, {}}, {line({"e2e4"}, 30)});
        // The second record belongs to the position after e4, so the board has to move on before
        // it is built.
        board.push(game->main_line()[0]);
        AnnotatedResult second =
            labelled(board, "e7e5", {30, {}}, {30, {}}, {line({"e7e5", "g1f3"}, 30)});
        // The copy keeps its candidate lines and scores and changes just the book flag and the
        // label, so any difference in the facts comes from those two.
        AnnotatedResult book = second;
        book.book = true;
        book.label = MoveLabel::book;
        const QList<MoveFacts> facts = game_facts(*game, {first, second});
        QCOMPARE(facts.size(), 2);
        QCOMPARE(facts[0].ply, 1);
        // These are the second record's candidate moves e7e5 and g1f3, read from the position
        // after e4.
        QCOMPARE(facts[0].reply_line, QStringList({"e5", "Nf3"}));
        // The second half-move still belongs to move number 1, and the flag tells that Black
        // played it.
        QCOMPARE(facts[1].move_number, 1);
        QVERIFY(!facts[1].white_moved);
        const QList<MoveFacts> with_book = game_facts(*game, {first, book});
        // The lines of a book record are not borrowed as a reply, although this one still has
        // them.
        QVERIFY(with_book[0].reply_line.isEmpty());
        QCOMPARE(with_book[1].rule, LabelRule::book);
        QCOMPARE(why_texts(with_book[1], EN), QStringList{"A move from the opening book."});
        // A book move gets null win chances even with scores in its record, since its label does
        // not rest on them.
        QVERIFY(to_json(with_book[1])["win_before"].is_null());
    }

    void coach_reasons_list_the_notable_moves() {
        const chess::Position board = position("3rk3/8/8/8/8/8/8/3QK3 w - - 0 1");
        const AnnotatedResult blunder =
            labelled(board, "d1d7", {cp_for_white_win(40), {}}, {cp_for_white_win(2), {}},
                     {line({"e1e2"}, cp_for_white_win(40))}, {line({"d8d7"}, cp_for_white_win(2))});
        // Two candidates with the same score leave no gap, which keeps this move at plain Best and
        // out of the notable ones.
        const AnnotatedResult fine =
            labelled(board, "e1e2", {0, {}}, {0, {}}, {line({"e1e2"}, 0), line({"e1f2"}, 0)});
        QCOMPARE(fine.label, MoveLabel::best);
        // With nothing notable the result is empty, without even the heading, so a caller can test
        // for an empty string.
        QCOMPARE(coach_reasons({facts_of(board, fine)}), QString());
        const QString text = coach_reasons({facts_of(board, fine), facts_of(board, blunder)});
        // The sentences are the ones why_texts gives, joined by single spaces. Those that list
        // moves carry no full stop, which is why the next one follows directly.
        QCOMPARE(text, QString("Why the notable moves got their labels:\n"
                               "1. Qd7+ (Blunder): Lost 38.0 of 100 win points; more than 20 is a "
                               "Blunder. Win chance: 40.0% before, 2.0% after. Best was Ke2: Ke2 "
                               "The reply: Rxd7 This loses a queen."));
    }

    void annotated_pgn_writes_labels_evals_lines_and_accuracy() {
        // The player's own side line and comment at Black's first move stay.
        const auto game = chess::read_game("[White \"Ann\"]\n[Black \"Bob\"]\n[SetUp \"1\"]\n"
                                           "[FEN \"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\"]\n\n"
                                           "1. Kf1 h6 {my idea} (1... g6) 2. Ra8+ Kh7 *");
        const std::vector<chess::Move> moves = game->main_line();
        chess::Position board = game->start();
        QList<AnnotatedResult> records;
        // One list of candidates per half-move, in playing order. The first move played is not its
        // candidate a1a8, while the second and third are their own best moves.
        const QList<QList<CandidateLine>> alts{{line({"a1a8"}, {}, 1)},
                                               {line({"h7h6", "a1a8"}, 700)},
                                               {line({"a1a8", "g8h7"}, 700)},
                                               {line({"g8h7"}, 700)}};
        // Each pair is the score before and after the move, and the score after one move is the
        // score before the next. The -3 stands for a mate by Black, in White's view.
        const QList<std::pair<EvalPair, EvalPair>> evals{{{{}, 1}, {700, {}}},
                                                         {{700, {}}, {700, {}}},
                                                         {{700, {}}, {{}, -3}},
                                                         {{{}, -3}, {700, {}}}};
        // Each record needs the board as it was before its move, so the push comes last in the
        // loop.
        for (size_t i = 0; i < moves.size(); ++i) {
            records.append(labelled(board, moves[i].to_uci().c_str(), evals[qsizetype(i)].first,
                                    evals[qsizetype(i)].second, alts[qsizetype(i)]));
            board.push(moves[i]);
        }
        // Accuracy is the average of a side's move scores: White has 0.0 and 0.75, which gives
        // 37.5 percent, and Black has 1.0 twice, which gives 100.0. The loop above leaves these
        // scores unset.
        records[0].move_score = 0.0;
        records[1].move_score = 1.0;
        records[2].move_score = 0.75;
        records[3].move_score = 1.0;
        QCOMPARE(records[0].label, MoveLabel::miss);

        const QString pgn = annotated_pgn(*game, records);
        QVERIFY2(pgn.contains("[WhiteAccuracy \"37.5\"]\n[BlackAccuracy \"100.0\"]"),
                 qPrintable(pgn));
        // Compared as one line: where the text wraps is the writer's business.
        QVERIFY2(pgn.simplified().replace("( ", "(").contains(
                     "1. Kf1 $4 {Miss [%eval +7.00]} (1. Ra8#) 1... h6 {my "
                     "idea Best [%eval +7.00]} (1... g6) 2. Ra8+"),
                 qPrintable(pgn));
        // A mate is written with a hash sign and keeps White's view, so a mate by Black is
        // negative.
        QVERIFY2(pgn.contains("[%eval #-3]"), qPrintable(pgn));
        // Reading the output back shows that the added comments and side lines leave the main line
        // unchanged and that the file still parses.
        const auto back = chess::read_game(pgn.toStdString());
        QVERIFY(back && back->ok());
        QCOMPARE(back->main_line(), moves);
        QCOMPARE(QString::fromStdString(*back->header("WhiteAccuracy")), QString("37.5"));
        // Written twice, nothing doubles: the engine's line is there already.
        QList<AnnotatedResult> again = records;
        // The input is now the annotated game itself. Adding the side line again would make the
        // count 2.
        QCOMPARE(annotated_pgn(*back, again).count("Ra8#"), 1);
    }

    void no_eval_at_the_final_mate() {
        const auto game = chess::read_game("1. f3 e5 2. g4 Qh4# 0-1");
        const std::vector<chess::Move> moves = game->main_line();
        chess::Position board = game->start();
        QList<AnnotatedResult> records;
        for (size_t i = 0; i < moves.size(); ++i) {
            const QString uci = QString::fromStdString(moves[i].to_uci());
            // The last of the four half-moves is the mate, so it alone gets mate 0 as its score
            // afterwards.
            const EvalPair after = i == 3 ? EvalPair{{}, 0} : EvalPair{0, {}};
            // The played move is also the single candidate, so each record has its own move as the
            // best one.
            records.append(
                labelled(board, uci.toLatin1().constData(), {0, {}}, after, {line({uci}, 0)}));
            board.push(moves[i]);
        }
        const QString pgn = annotated_pgn(*game, records);
        // The final comment holds the label without an eval tag, since a mate distance of 0 tells
        // a reader nothing after the game has ended.
        QVERIFY2(pgn.contains("2... Qh4# {Best} 0-1"), qPrintable(pgn));
        QVERIFY(!pgn.contains("#0"));
        // These are the standard PGN annotation codes: 3 is a very good move and 6 a dubious one.
        // 0 stands for no mark, which is what a book move gets.
        QCOMPARE(nag_for(MoveLabel::brilliant), 3);
        QCOMPARE(nag_for(MoveLabel::inaccuracy), 6);
        QCOMPARE(nag_for(MoveLabel::book), 0);
    }
};

// Runs without a display, like the other test program, and includes its own moc output because the
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestMoveFacts)
#include "test_move_facts.moc"
