/*
 * Tests how an opening's name is split into family, variation, category and Chinese texts, and how
 * a PGN file becomes a list of openings. The name tests call make_opening directly; the file tests
 * write a small PGN into a temporary directory and hand its path to load_openings. The last test
 * loads the default catalogue and checks that its names are unique, translated and categorised.
 * The tests share no state, so each can run alone.
 */
#include "core/play/openings.h"
#include "support/environment.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::play;

namespace {

// Returns the path of a finished file: the QFile is destroyed on return, which flushes and closes
// it before the caller reads it. The directory must outlive the use of the path, since
// QTemporaryDir deletes its contents when it goes out of scope.
QString write_pgn(const QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath("openings.pgn");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

} // namespace

class TestOpenings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs derived_names once for each row built here. The values of a row must follow the
    // order of the columns.
    void derived_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("variation");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("family_zh");
        QTest::addColumn<QString>("variation_zh");
        QTest::addColumn<QString>("name_zh");
        QTest::newRow("family alone") << "Petrov Defense"
                                      << "Petrov Defense"
                                      << ""
                                      << "open"
                                      << "彼得罗夫防御"
                                      << ""
                                      << "彼得罗夫防御";
        QTest::newRow("with variation") << "Sicilian Defense: Najdorf"
                                        << "Sicilian Defense"
                                        << "Najdorf"
                                        << "semi_open"
                                        << "西西里防御"
                                        << "纳伊多夫变例"
                                        << "西西里防御：纳伊多夫变例";
        // The extra spaces are deliberate: the variation is trimmed to "Open", but the Chinese
        // fallback repeats the name exactly as given. One unknown part is enough to drop the whole
        // name_zh back to English, although family_zh stays translated.
        QTest::newRow("known family, unknown variation") << "Ruy Lopez:  Open "
                                                         << "Ruy Lopez"
                                                         << "Open"
                                                         << "open"
                                                         << "西班牙开局"
                                                         << "Ruy Lopez:  Open "
                                                         << "Ruy Lopez:  Open ";
        // Without a known family the category becomes "other" and family_zh repeats the English
        // family, while the other two Chinese texts repeat the full name.
        QTest::newRow("unknown family") << "Grob Opening: Spike"
                                        << "Grob Opening"
                                        << "Spike"
                                        << "other"
                                        << "Grob Opening"
                                        << "Grob Opening: Spike"
                                        << "Grob Opening: Spike";
        // Only the first colon splits, so "English Opening: A: B" gives the variation "A: B".
        QTest::newRow("second colon stays in the variation") << "English Opening: A: B"
                                                             << "English Opening"
                                                             << "A: B"
                                                             << "flank"
                                                             << "英国式开局"
                                                             << "English Opening: A: B"
                                                             << "English Opening: A: B";
    }

    void derived_names() {
        QFETCH(QString, name);
        const Opening o = make_opening(name, {});
        QTEST(o.family, "family");
        QTEST(o.variation, "variation");
        QTEST(o.category, "category");
        QTEST(o.family_zh, "family_zh");
        QTEST(o.variation_zh, "variation_zh");
        QTEST(o.name_zh, "name_zh");
    }

    void display_name_and_san() {
        const Opening najdorf =
            make_opening("Sicilian Defense: Najdorf",
                         {*chess::Move::parse_uci("e2e4"), *chess::Move::parse_uci("c7c5"),
                          *chess::Move::parse_uci("g1f3")});
        QCOMPARE(opening_display_name(najdorf, "en-US"), QString("Sicilian Defense: Najdorf"));
        QCOMPARE(opening_display_name(najdorf, "zh-CN"), QString("西西里防御：纳伊多夫变例"));
        QCOMPARE(opening_san(najdorf), QString("1. e4 c5 2. Nf3"));
        QCOMPARE(opening_san(make_opening("X", {})), QString());
        // An unknown name gets itself as name_zh, so the field has to be cleared by hand to reach
        // the fallback to the English name.
        Opening bare = make_opening("X", {});
        bare.name_zh.clear();
        QCOMPARE(opening_display_name(bare, "zh-CN"), QString("X"));
    }

    void reading_a_catalogue() {
        QTemporaryDir dir;
        // Five games go in and three come out. The game with a FEN header is skipped because it
        // does not begin from the normal starting position, and the one without moves because
        // there is no line to play.
        const QString path =
            write_pgn(dir, "[Event \"a\"]\n[Opening \"Italian Game\"]\n\n"
                           "1. e4 e5 2. Nf3 Nc6 3. Bc4 *\n\n"
                           "[Event \"set-up start\"]\n[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n"
                           "[Opening \"Endgame\"]\n\n1. O-O *\n\n"
                           "[Event \"no moves\"]\n[Opening \"Empty\"]\n\n*\n\n"
                           "[Event \"b\"]\n[Opening \"Dutch Defense\"]\n\n1. d4 f5 *\n\n"
                           "[Event \"c\"]\n\n1. Nf3 d5 (1... Nf6) {main} 2. g3 *\n");
        const QList<Opening> openings = load_openings(path);
        QCOMPARE(openings.size(), 3);
        QCOMPARE(openings[0].name, QString("Italian Game"));
        QCOMPARE(openings[0].moves.size(), std::size_t(5));
        QCOMPARE(openings[1].name, QString("Dutch Defense"));
        // The game without an Opening header is the fifth in the file but the third one kept, so
        // the number in its made-up name counts kept openings, not games read.
        QCOMPARE(openings[2].name, QString("Opening 3"));
        QCOMPARE(openings[2].category, QString("other"));
        QCOMPARE(openings[2].name_zh, QString("Opening 3"));
        QCOMPARE(openings[2].family_zh, QString("Opening 3"));
        QCOMPARE(openings[2].variation_zh, QString());
        // Only the main line is kept: the side line (1... Nf6) and the comment {main} leave no
        // trace in the moves.
        QCOMPARE(opening_san(openings[2]), QString("1. Nf3 d5 2. g3"));
    }

    void missing_or_broken_files() {
        QVERIFY(load_openings("/nonexistent/openings.pgn").isEmpty());
        QTemporaryDir dir;
        // The bytes are not valid UTF-8, and neither the tags nor the comment are closed. Such
        // input must yield an empty list, just as a missing file does.
        QVERIFY(load_openings(write_pgn(dir, "\xff\xfe garbage [[[ {")).isEmpty());
    }

    void shipped_catalogue_names_every_line() {
        const QList<Opening> openings = load_openings();
        QCOMPARE(openings.size(), 53);
        QSet<QString> names;
        for (const Opening& o : openings) {
            names.insert(o.name);
            // An untranslated name would fall back to the English one, so a difference shows that
            // a translation was found.
            QVERIFY2(o.name_zh != o.name, qPrintable(o.name));
            QVERIFY2(o.category != "other", qPrintable(o.name));
            QVERIFY2(o.moves.size() >= 2, qPrintable(o.name));
        }
        // The set drops duplicates, so equal sizes mean that no two openings share a name.
        QCOMPARE(names.size(), openings.size());
        for (const OpeningName& row : OPENING_NAMES) {
            // Rows without a category must match the full name of a shipped opening. This catches
            // a translation left behind after an opening is renamed or removed.
            if (!row.category) {
                QVERIFY2(names.contains(QString::fromUtf8(row.name)), row.name);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestOpenings)
#include "test_openings.moc"
