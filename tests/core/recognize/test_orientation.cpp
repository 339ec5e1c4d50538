// Which way round a board picture is read: from the labels at its edges, else from where
// the pieces stand.
#include "core/recognize/board_detect.h"
#include "core/recognize/image_loading.h"
#include "core/recognize/orientation.h"
#include "support/board_picture.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::recognize;
using tarnwick::test::BoardPicture;

namespace {

// The labels of a placement (row-major from its first row), as the picture shows it.
BoardLabels labels_of(const QString& placement, bool flipped = false) {
    // Value-initialised labels start at 0 and digits only move `square` on, so skipped squares
    // keep 0, which stands for an empty square here. In "8/5pk1" the 8 moves to index 8, the 5 to
    // 13, and the p is written at 13.
    BoardLabels labels{};
    int square = 0;
    for (QChar ch : placement) {
        if (ch.isDigit()) {
            square += ch.digitValue();
        } else if (ch != '/') {
            // The label is the letter's position in CLASSES. A letter missing from the list gives
            // the list's length rather than an error, so placements must use the class letters.
            const int index = static_cast<int>(
                std::find(CLASSES.begin(), CLASSES.end(), QString(ch)) - CLASSES.begin());
            labels[static_cast<std::size_t>(square++)] = index;
        }
    }
    // The placement is read in its written order and the whole board turned afterwards, so a
    // caller passes the same string for either view.
    return flipped ? turned_board(labels) : labels;
}

// Goes the way of a real picture: render it, find the board, cut out its cells at the detail size.
// A board that is not found would therefore fail the label tests too.
std::vector<ImageArray> squares_of(const BoardPicture& picture) {
    const ByteImage image = image_array_from(test::render_board(picture));
    return extract_cells(image, detect_board(image), detail::DETAIL_CELL);
}

} // namespace

class TestOrientation : public QObject {
    Q_OBJECT
private slots:
    void pieces_tell_the_side_data() {
        QTest::addColumn<QString>("placement");
        QTest::newRow("the start") << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
        QTest::newRow("castled middle game")
            << "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R";
        QTest::newRow("a rook ending") << "8/5pk1/6p1/8/1P6/6P1/3r1PK1/4R3";
        QTest::newRow("kings and pawns") << "8/p4k2/1p6/8/8/6P1/5PKP/8";
    }
    void pieces_tell_the_side() {
        QFETCH(QString, placement);
        const double as_shown = pieces_evidence(labels_of(placement));
        QVERIFY2(as_shown > 3.0, qPrintable(QString::number(as_shown)));
        // Turning the board must change the sign of the evidence and keep its size, so the score
        // cannot favour one view.
        QCOMPARE(pieces_evidence(labels_of(placement, true)), -as_shown);
        const Orientation orientation = find_orientation(labels_of(placement, true), {});
        QVERIFY(orientation.turned);
        QCOMPARE(orientation.basis, Orientation::Basis::pieces);
        QVERIFY(orientation.confidence > 0.8);
    }

    void an_empty_board_is_a_guess_kept_as_shown() {
        // Labels of all zeros hold no piece, so nothing speaks for either side: the confidence is
        // an even 0.5 and the board stays unturned.
        const Orientation orientation = find_orientation(BoardLabels{}, {});
        QVERIFY(!orientation.turned);
        QCOMPARE(orientation.confidence, 0.5);
    }

    void coordinates_tell_the_side_data() {
        QTest::addColumn<int>("square");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        QTest::newRow("36 px blue") << 36 << "#dee3e6"
                                    << "#8ca2ad";
        QTest::newRow("60 px brown") << 60 << "#f0d9b5"
                                     << "#b58863";
        QTest::newRow("90 px green") << 90 << "#ebecd0"
                                     << "#739552";
        QTest::newRow("50 px grey") << 50 << "#dcdcdc"
                                    << "#707070";
    }
    void coordinates_tell_the_side() {
        QFETCH(int, square);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        // No pieces: the labels alone must speak.
        BoardPicture picture;
        picture.placement = "8/8/8/8/8/8/8/8";
        picture.square = square;
        picture.light = QColor(light);
        picture.dark = QColor(dark);
        picture.coordinates = true;
        // Positive evidence speaks for the board as shown, negative for a turned one. Each view
        // must reach 2.0 in its own direction, so a weak score fails as well as a wrong one.
        for (const bool flipped : {false, true}) {
            picture.flipped = flipped;
            const std::optional<double> evidence = coordinates_evidence(squares_of(picture));
            QVERIFY(evidence.has_value());
            QVERIFY2(flipped ? *evidence <= -2.0 : *evidence >= 2.0,
                     qPrintable(QString::number(*evidence)));
        }
    }

    void pieces_are_not_taken_for_labels() {
        BoardPicture picture;
        picture.placement = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
        picture.square = 60;
        // The answer must be absent, not merely near zero, so that a caller can tell "no labels"
        // from labels that are undecided.
        QVERIFY(!coordinates_evidence(squares_of(picture)).has_value());
    }
};

QTEST_MAIN(TestOrientation)
#include "test_orientation.moc"
