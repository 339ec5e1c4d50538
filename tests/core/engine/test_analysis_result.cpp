/*
 * Pins the two text forms of an analysis record: the one-line summary from compact_analysis and
 * the JSON written by to_json and read by analysis_result_from_json. Records are built in memory,
 * turned into text and compared with exact strings, then read back and compared with the source.
 * The reader returns a variant of record or RecordError, so the tests check which alternative it
 * holds before looking inside. AnnotatedResult extends AnalysisResult, and the tests move between
 * the two through base references.
 */
#include "core/engine/analysis_result.h"
#include "core/review/annotated_result.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::review;

namespace {

// Sets just the played move, its score and the best move; the other fields, such as the book flag
// and the evaluations, keep their defaults. Passing nullopt leaves the best move unset.
AnalysisResult analysed(const QString& san, const QString& uci, EngineScore score,
                        std::optional<QString> best) {
    AnalysisResult r;
    r.move = san;
    r.move_uci = uci;
    r.engine_score = score;
    r.best_move = best;
    return r;
}

} // namespace

class TestAnalysisResult : public QObject {
    Q_OBJECT
private slots:
    void compact_analysis_items() {
        AnalysisResult book;
        book.move = "e4";
        book.move_uci = "e2e4";
        book.book = true;
        const QList<AnalysisResult> results{
            book,
            analysed("Nf3", "g1f3", -35, QString("d2d4")),
            analysed("d4", "d2d4", 20, QString("d2d4")),
            analysed("Qxf7#", "h5f7", QString("Checkmate"), std::nullopt),
            analysed("Kh1", "g1h1", QString("Checkmate in -3"), QString("f1f7")),
        };
        // The best move is printed when it differs from the played one in UCI form: Nf3 is g1f3
        // against d2d4, so best appears, while d4 is d2d4 itself and shows its score alone. A book
        // move shows no score, and Qxf7# has no best move to print.
        QCOMPARE(compact_analysis(results),
                 QString("e4(book); Nf3(score:-35, best:d2d4); d4(score:20); "
                         "Qxf7#(score:Checkmate); Kh1(score:Checkmate in -3, best:f1f7)"));
        QCOMPARE(compact_analysis(QList<AnalysisResult>{}), QString());

        AnnotatedResult labelled;
        // Assigning through a base reference fills the inherited part and leaves the label alone.
        // The label set next must not leak into the compact text.
        static_cast<AnalysisResult&>(labelled) = results[1];
        labelled.label = MoveLabel::mistake;
        QCOMPARE(compact_analysis(QList<AnnotatedResult>{labelled}),
                 QString("Nf3(score:-35, best:d2d4)"));
    }

    void json_holds_every_field() {
        AnnotatedResult r;
        static_cast<AnalysisResult&>(r) = analysed("Nf3", "g1f3", -35, QString("d2d4"));
        r.turn_color = "Turn 1 White";
        r.fen_after = "fen";
        r.move_score = 0.75;
        r.legal_count = 20;
        // Each pair here holds either centipawns or a mate distance; the absent half has to be
        // written as null, not left out.
        r.eval_before = EvalPair{30, std::nullopt};
        r.eval_after = EvalPair{std::nullopt, -4};
        r.alts = {{"d2d4", 30, std::nullopt, {"d2d4", "d7d5"}},
                  {"e2e4", 25, std::nullopt, {"e2e4"}}};
        r.replies = {{"e7e5", std::nullopt, -4, {"e7e5", "f1c4"}}};
        r.label = MoveLabel::inaccuracy;
        r.side = chess::WHITE;
        const auto json = to_json(r);
        // Comparing the dumped text also pins the key order, which ordered_json keeps as inserted,
        // with label and side after the base fields.
        QCOMPARE(
            QString::fromStdString(json.dump()),
            QString(R"({"turn_color":"Turn 1 White","move":"Nf3","engine_score":-35,)"
                    R"("best_move":"d2d4","fen_after":"fen","move_score":0.75,"book":false,)"
                    R"("move_uci":"g1f3","legal_count":20,"eval_before":{"cp":30,"mate":null},)"
                    R"("eval_after":{"cp":null,"mate":-4},"alts":[{"uci":"d2d4","cp":30,)"
                    R"("mate":null,"pv":["d2d4","d7d5"]},{"uci":"e2e4","cp":25,"mate":null,)"
                    R"("pv":["e2e4"]}],"replies":[{"uci":"e7e5","cp":null,"mate":-4,)"
                    R"("pv":["e7e5","f1c4"]}],"label":"Inaccuracy","side":"white"})"));
        const auto back = analysis_result_from_json(json);
        QVERIFY(std::holds_alternative<AnalysisResult>(back));
        // Reading gives back the base type, so label and side are not part of the round trip and r
        // is compared through its base.
        QCOMPARE(std::get<AnalysisResult>(back), static_cast<const AnalysisResult&>(r));
        AnalysisResult book;
        book.book = true;
        const auto book_json = to_json(book);
        // book_json is const, so operator[] needs the key to be present: unset values must be
        // written as null, not omitted.
        QVERIFY(book_json["engine_score"].is_null());
        QVERIFY(book_json["eval_before"].is_null());
        QVERIFY(book_json["alts"].empty());
    }

    // Records written before the lines were kept have neither "pv" nor "replies".
    void older_records_still_load() {
        const auto json = nlohmann::ordered_json::parse(
            R"({"turn_color":"Turn 1 White","move":"Nf3","engine_score":"Checkmate in -3",)"
            R"("best_move":"d2d4","fen_after":"fen","move_score":0.75,"book":false,)"
            R"("move_uci":"g1f3","legal_count":20,"eval_before":{"cp":30,"mate":null},)"
            R"("eval_after":null,"alts":[{"uci":"d2d4","cp":30,"mate":null}]})");
        const auto read = analysis_result_from_json(json);
        QVERIFY(std::holds_alternative<AnalysisResult>(read));
        const AnalysisResult& r = std::get<AnalysisResult>(read);
        QCOMPARE(std::get<QString>(r.engine_score), QString("Checkmate in -3"));
        QCOMPARE(r.alts.size(), 1);
        // Without a stored line, pv falls back to the alternative's own move, giving a line of
        // length one.
        QCOMPARE(r.alts[0].pv, QStringList{"d2d4"});
        QVERIFY(r.replies.isEmpty());
        QVERIFY(!r.eval_after);
    }

    // Each row breaks one field and names the key the error must quote. For nested faults that is
    // the inner key, so a bad cp inside eval_before is reported as cp.
    void broken_records_say_which_field_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("field");
        QTest::newRow("no move") << R"({"move_uci":"e2e4"})"
                                 << "move";
        QTest::newRow("move_uci a number") << R"({"move":"e4","move_uci":5})"
                                           << "move_uci";
        QTest::newRow("alts an object") << R"({"move":"e4","move_uci":"e2e4","alts":{}})"
                                        << "alts";
        QTest::newRow("pv of numbers")
            << R"({"move":"e4","move_uci":"e2e4","alts":[{"uci":"e2e4","pv":[1]}]})"
            << "pv";
        QTest::newRow("cp a text") << R"({"move":"e4","move_uci":"e2e4","eval_before":{"cp":"30"}})"
                                   << "cp";
    }

    void broken_records_say_which_field() {
        QFETCH(QString, json);
        QFETCH(QString, field);
        const auto read =
            analysis_result_from_json(nlohmann::ordered_json::parse(json.toStdString()));
        QVERIFY(std::holds_alternative<RecordError>(read));
        // Searching with the quotes included keeps similar keys apart: a message about "move_uci"
        // does not contain "move" with both its quotes.
        QVERIFY2(std::get<RecordError>(read).message.contains('"' + field + '"'),
                 qPrintable(std::get<RecordError>(read).message));
        // A top-level array must also come back as a RecordError, not as an exception.
        QVERIFY(std::holds_alternative<RecordError>(
            analysis_result_from_json(nlohmann::ordered_json::array())));
    }
};

QTEST_GUILESS_MAIN(TestAnalysisResult)
#include "test_analysis_result.moc"
