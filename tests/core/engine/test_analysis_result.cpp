#include "core/engine/analysis_result.h"
#include "core/review/annotated_result.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::review;

namespace {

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
        QCOMPARE(compact_analysis(results),
                 QString("e4(book); Nf3(score:-35, best:d2d4); d4(score:20); "
                         "Qxf7#(score:Checkmate); Kh1(score:Checkmate in -3, best:f1f7)"));
        QCOMPARE(compact_analysis(QList<AnalysisResult>{}), QString());

        AnnotatedResult labelled;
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
        r.eval_before = EvalPair{30, std::nullopt};
        r.eval_after = EvalPair{std::nullopt, -4};
        r.alts = {{"d2d4", 30, std::nullopt}, {"e2e4", 25, std::nullopt}};
        r.label = MoveLabel::inaccuracy;
        r.side = chess::WHITE;
        const auto json = to_json(r);
        QCOMPARE(
            QString::fromStdString(json.dump()),
            QString(R"({"turn_color":"Turn 1 White","move":"Nf3","engine_score":-35,)"
                    R"("best_move":"d2d4","fen_after":"fen","move_score":0.75,"book":false,)"
                    R"("move_uci":"g1f3","legal_count":20,"eval_before":{"cp":30,"mate":null},)"
                    R"("eval_after":{"cp":null,"mate":-4},"alts":[{"uci":"d2d4","cp":30,)"
                    R"("mate":null},{"uci":"e2e4","cp":25,"mate":null}],"label":"Inaccuracy",)"
                    R"("side":"white"})"));
        AnalysisResult book;
        book.book = true;
        const auto book_json = to_json(book);
        QVERIFY(book_json["engine_score"].is_null());
        QVERIFY(book_json["eval_before"].is_null());
        QVERIFY(book_json["alts"].empty());
    }
};

QTEST_GUILESS_MAIN(TestAnalysisResult)
#include "test_analysis_result.moc"
