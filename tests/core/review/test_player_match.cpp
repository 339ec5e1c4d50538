/*
 * Checks how a user name is matched to the White or Black player named in a game, and when two
 * names count as the same player. Each data row is fetched into player_side(), which builds a
 * one-move PGN and compares the side found with the text in the row's side column. An empty side
 * column stands for a lookup that must find nobody.
 */
#include "chess/types.h"
#include "core/review/player_match.h"
#include "support/games.h"

#include <QTest>

using namespace tarnwick::review;

class TestPlayerMatch : public QObject {
    Q_OBJECT
private slots:
    void player_side_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("side");
        QTest::newRow("case and punctuation") << "paul_MORPHY"
                                              << "white";
        QTest::newRow("black with symbols") << "duke karl count isouard"
                                            << "black";
        QTest::newRow("full case folding") << "STRASSE"
                                           << "black";
        QTest::newRow("nobody") << "Anderssen"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("punctuation only") << "-_- !"
                                          << "";
    }

    void player_side() {
        QFETCH(QString, username);
        QFETCH(QString, side);
        // Only the STRASSE row gets a Black tag with ß. Lower-casing alone would leave "strasse"
        // against "straße", so the row needs ß folded to "ss".
        const QString pgn =
            "[White \"Paul Morphy\"]\n[Black \"" +
            QString(username == "STRASSE" ? "Straße" : "Duke Karl / Count Isouard") +
            "\"]\n\n1. e4 *\n";
        QCOMPARE(tarnwick::review::player_side(tarnwick::test::game_of(pgn), username),
                 tarnwick::chess::color_from_text(side.toStdString()));
        QVERIFY(!tarnwick::review::player_side(tarnwick::chess::Game(), "paul morphy"));
        // The PGN has moves but no name tags, so there is nothing to match.
        QVERIFY(!tarnwick::review::player_side(tarnwick::test::game_of("1. e4 *"), "paul morphy"));
    }

    void same_player_name_ignores_case_and_punctuation() {
        QVERIFY(same_player_name("Magnus_Carlsen", "magnus carlsen"));
        QVERIFY(same_player_name("Straße", "STRASSE"));
        QVERIFY(!same_player_name("Magnus", "Carlsen"));
        // Both names are empty once punctuation is dropped, and two empty names must not count as
        // equal.
        QVERIFY(!same_player_name("-_-", "!"));
        QVERIFY(!same_player_name("", ""));
    }
};

QTEST_GUILESS_MAIN(TestPlayerMatch)
#include "test_player_match.moc"
