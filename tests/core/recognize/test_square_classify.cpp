#include "core/recognize/square_classify.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::recognize;

Q_DECLARE_METATYPE(std::vector<double>)
using Groups = std::vector<std::vector<int>>;
Q_DECLARE_METATYPE(Groups)

namespace {

// A 32 x 32 patch of one colour with rectangles painted on it.
struct Patch {
    ImageArray image{32, 32, 3};
    explicit Patch(float background = 200.0f) { fill(0, 0, 32, 32, background); }
    Patch& fill(int top, int left, int h, int w, float value) {
        for (int r = top; r < top + h; ++r) {
            for (int c = left; c < left + w; ++c) {
                for (int ch = 0; ch < 3; ++ch) {
                    image.at(r, c, ch) = value;
                }
            }
        }
        return *this;
    }
};

BoardLabels labels_of(const QString& placement) {
    BoardLabels labels{};
    const QStringList rows = placement.split('/');
    for (int row = 0; row < 8; ++row) {
        int col = 0;
        for (QChar ch : rows[row]) {
            if (ch.isDigit()) {
                col += ch.digitValue();
                continue;
            }
            for (int k = 1; k < static_cast<int>(CLASSES.size()); ++k) {
                if (ch == QLatin1Char(CLASSES[k][0])) {
                    labels[row * 8 + col] = k;
                }
            }
            ++col;
        }
    }
    return labels;
}

} // namespace

class TestSquareClassify : public QObject {
    Q_OBJECT
private slots:
    void strips_of_the_neighbouring_squares_stay_out_of_the_silhouette() {
        // A cut two pixels off: the next squares show along the right and bottom edges, and
        // the piece's foot touches the bottom strip. Joined, they would enclose the corner.
        Patch patch(220.0f);
        patch.fill(0, 30, 32, 2, 120.0f).fill(30, 0, 2, 32, 120.0f);
        patch.fill(8, 12, 22, 8, 30.0f);
        const Mask mask = piece_mask(patch.image);
        QCOMPARE(mask.count(), std::size_t(22 * 8));
        QCOMPARE(mask.at(29, 12), std::uint8_t(1));
        QCOMPARE(mask.at(31, 12), std::uint8_t(0));
    }

    void an_outlined_piece_becomes_a_solid_silhouette() {
        // A light fill inside a dark outline, on a light square: only the outline differs
        // from the square, and the hole is filled.
        Patch patch(220.0f);
        patch.fill(6, 8, 20, 16, 20.0f).fill(8, 10, 16, 12, 225.0f);
        const Mask mask = piece_mask(patch.image);
        QCOMPARE(mask.count(), std::size_t(20 * 16));
        QCOMPARE(piece_color(patch.image, mask), std::optional(PieceColor::white));
    }

    void only_the_largest_region_stays() {
        Patch patch;
        patch.fill(2, 2, 3, 3, 0.0f).fill(10, 10, 10, 10, 0.0f).fill(25, 25, 4, 4, 0.0f);
        const Mask mask = piece_mask(patch.image);
        QCOMPARE(mask.count(), std::size_t(100));
        QCOMPARE(mask.at(15, 15), std::uint8_t(1));
        QCOMPARE(mask.at(3, 3), std::uint8_t(0));
    }

    void equal_regions_keep_the_first_met() {
        Patch patch;
        patch.fill(20, 2, 4, 4, 0.0f).fill(5, 20, 4, 4, 0.0f);
        const Mask mask = piece_mask(patch.image);
        QCOMPARE(mask.at(6, 21), std::uint8_t(1)); // higher up, so met first
        QCOMPARE(mask.at(21, 3), std::uint8_t(0));
    }

    void a_plain_square_has_no_silhouette() {
        Patch patch(90.0f);
        patch.fill(10, 10, 5, 5, 115.0f); // within the colour distance of the square
        QCOMPARE(piece_mask(patch.image).count(), std::size_t(0));
        QCOMPARE(piece_color(patch.image, Mask(32, 32)), std::nullopt);
    }

    void the_background_is_the_median_of_the_edge() {
        // A dark strip along the top edge does not move the background away from the
        // square's own colour.
        Patch patch(200.0f);
        patch.fill(0, 0, 1, 32, 0.0f).fill(12, 12, 8, 8, 0.0f);
        const Mask mask = piece_mask(patch.image);
        QCOMPARE(mask.count(), std::size_t(64)); // the block; the strip is smaller
    }

    void colour_from_the_fill_not_the_outline_data() {
        QTest::addColumn<float>("fill");
        QTest::addColumn<float>("outline");
        QTest::addColumn<bool>("white");
        QTest::newRow("white piece, black outline") << 240.0f << 0.0f << true;
        QTest::newRow("black piece, black outline") << 30.0f << 0.0f << false;
        QTest::newRow("just below the threshold") << 109.0f << 109.0f << false;
        QTest::newRow("at the threshold") << 110.0f << 110.0f << true;
    }
    void colour_from_the_fill_not_the_outline() {
        QFETCH(float, fill);
        QFETCH(float, outline);
        QFETCH(bool, white);
        Patch patch(60.0f);
        patch.fill(4, 4, 24, 24, outline).fill(6, 6, 20, 20, fill);
        Mask mask(32, 32);
        for (int r = 4; r < 28; ++r) {
            for (int c = 4; c < 28; ++c) {
                mask.at(r, c) = 1;
            }
        }
        QCOMPARE(piece_color(patch.image, mask),
                 std::optional(white ? PieceColor::white : PieceColor::black));
    }

    void an_outline_with_gaps_still_becomes_solid() {
        // A light piece on a square of its own colour shows only its outline, and a shrunk
        // outline has gaps; the silhouette must still be whole and the piece white.
        Patch patch(235.0f);
        patch.fill(6, 8, 20, 16, 20.0f).fill(8, 10, 16, 12, 240.0f);
        patch.fill(6, 15, 2, 1, 235.0f).fill(16, 8, 1, 2, 235.0f); // two one-pixel gaps
        const Mask mask = piece_mask(patch.image);
        QCOMPARE(mask.at(16, 16), std::uint8_t(1));       // the fill
        QCOMPARE(mask.count(), std::size_t(20 * 16 - 2)); // all but the gaps' outer pixels
        QCOMPARE(split_colors({piece_fill(patch.image, mask)}),
                 std::vector<PieceColor>{PieceColor::white});
    }

    void the_square_seen_through_a_piece_is_not_its_fill() {
        // A black body crossed by two lines left open, so that the light square shows.
        Patch holed(220.0f);
        holed.fill(6, 8, 20, 16, 30.0f).fill(13, 10, 1, 12, 220.0f).fill(17, 10, 1, 12, 220.0f);
        const Mask holed_mask = piece_mask(holed.image);
        const Rgb square{220.0f, 220.0f, 220.0f};
        QVERIFY(piece_fill(holed.image, holed_mask) > 0.2);
        QCOMPARE(piece_fill(holed.image, holed_mask, square), 30.0 / 255.0);
        // A cream piece on a cream square: its body is the square's colour, and stays its
        // fill.
        Patch cream(235.0f);
        cream.fill(6, 8, 20, 16, 20.0f).fill(8, 10, 16, 12, 236.0f);
        const Mask cream_mask = piece_mask(cream.image);
        QVERIFY(piece_fill(cream.image, cream_mask, Rgb{235.0f, 235.0f, 235.0f}) > 0.9);
    }

    void the_middle_decides_emptiness_data() {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QList<int>>("rects"); // top, left, height, width, value; repeated
        QTest::newRow("plain") << true << QList<int>{};
        QTest::newRow("neighbours' strips on two edges")
            << true << QList<int>{0, 0, 3, 32, 60, 0, 0, 32, 3, 60};
        QTest::newRow("a coordinate in the corner") << true << QList<int>{24, 25, 6, 5, 60};
        QTest::newRow("a highlight frame")
            << true
            << QList<int>{0, 0, 2, 32, 90, 30, 0, 2, 32, 90, 0, 0, 32, 2, 90, 0, 30, 32, 2, 90};
        QTest::newRow("a pawn") << false << QList<int>{10, 12, 16, 8, 20};
    }
    void the_middle_decides_emptiness() {
        QFETCH(bool, empty);
        QFETCH(QList<int>, rects);
        Patch patch(220.0f);
        for (int k = 0; k + 4 < rects.size(); k += 5) {
            patch.fill(rects[k], rects[k + 1], rects[k + 2], rects[k + 3], rects[k + 4]);
        }
        QCOMPARE(square_looks_empty(patch.image), empty);
        QCOMPARE(read_square(patch.image).occupied, !empty);
    }

    void colours_split_per_board_data() {
        QTest::addColumn<std::vector<double>>("fills");
        QTest::addColumn<Groups>("alike");
        QTest::addColumn<QString>("shades"); // L or D per piece, or none
        QTest::addColumn<QString>("colors");
        // Grey-tinted white pieces next to lifted black ones: both below the fixed line.
        QTest::newRow("two groups, both dark")
            << std::vector<double>{0.38, 0.12, 0.4, 0.1, 0.36} << Groups{} << ""
            << "WBWBW";
        QTest::newRow("two groups, both light")
            << std::vector<double>{0.9, 0.6, 0.95, 0.58} << Groups{} << ""
            << "WBWB";
        QTest::newRow("one group of white") << std::vector<double>{0.8, 0.85, 0.9} << Groups{} << ""
                                            << "WWW";
        QTest::newRow("one group of black") << std::vector<double>{0.1, 0.15} << Groups{} << ""
                                            << "BB";
        QTest::newRow("no pieces") << std::vector<double>{} << Groups{} << ""
                                   << "";
        // A set drawn with many lines: solid black pawns, black rooks, kings and a queen
        // hatched in white, white pieces heavily outlined. The fills alone split off the
        // pawns; the rooks and kings drawn alike in both colours show where the line is.
        const std::vector<double> lined{0.0,  0.0,  0.0,  0.43, 0.43, 0.6,
                                        0.61, 0.36, 0.52, 0.87, 0.87, 0.40};
        QTest::newRow("lined set, fills alone") << lined << Groups{} << ""
                                                << "BBBWWWWWWWWW";
        QTest::newRow("lined set, drawn alike")
            << lined << Groups{{0, 1, 2, 9, 10}, {3, 4, 5, 6}, {7, 8}, {11}} << ""
            << "BBBBBWWBWWWB";
        QTest::newRow("one colour drawn alike, fills a little apart")
            << std::vector<double>{0.1, 0.12, 0.8, 0.88} << Groups{{2, 3}} << ""
            << "BBWW";
        // Two groups place the line between 0.25 and 0.5, a third (one colour on two
        // square shades) above 0.7: the line cuts the most.
        QTest::newRow("groups that disagree")
            << std::vector<double>{0.2, 0.5, 0.25, 0.55, 0.7, 0.9, 0.1}
            << Groups{{0, 1}, {2, 3}, {4, 5}, {6}} << ""
            << "BWBWWWB";
        // Black queens whose open lines show the squares: lighter on the light square.
        // Such a gap proves nothing; the same gap the other way round is two colours.
        const std::vector<double> queens{0.12, 0.12, 0.29, 0.6, 0.62, 0.02, 0.03};
        const Groups queens_alike{{0, 1, 2}, {3, 4}, {5, 6}};
        QTest::newRow("one colour lighter on light squares") << queens << queens_alike << "DDLLDLD"
                                                             << "BBBWWBB";
        QTest::newRow("lighter on dark squares") << queens << queens_alike << "LLDLDLD"
                                                 << "BBWWWBB";
    }
    void colours_split_per_board() {
        QFETCH(std::vector<double>, fills);
        QFETCH(Groups, alike);
        QFETCH(QString, shades);
        QFETCH(QString, colors);
        std::vector<bool> on_light;
        for (QChar shade : shades) {
            on_light.push_back(shade == 'L');
        }
        QString seen;
        for (PieceColor color : split_colors(fills, alike, on_light)) {
            seen += color == PieceColor::white ? 'W' : 'B';
        }
        QCOMPARE(seen, colors);
    }

    void a_thin_silhouette_is_judged_whole() {
        Patch patch(60.0f);
        patch.fill(5, 10, 20, 1, 250.0f);
        Mask mask(32, 32);
        for (int r = 5; r < 25; ++r) {
            mask.at(r, 10) = 1; // erosion leaves nothing
        }
        QCOMPARE(piece_color(patch.image, mask), std::optional(PieceColor::white));
    }

    void shapes_are_scaled_into_28_and_centred() {
        Mask mask(32, 32);
        for (int r = 3; r < 23; ++r) {
            for (int c = 5; c < 15; ++c) {
                mask.at(r, c) = 1; // 20 high, 10 wide
            }
        }
        const ImageArray shape = normalize_shape(mask);
        QCOMPARE(shape.height, SHAPE_SIZE);
        // Scaled to 28 x 14 and placed at column 7.
        QCOMPARE(shape.at(14, 6, 0), 0.0f);
        QCOMPARE(shape.at(14, 7, 0), 1.0f);
        QCOMPARE(shape.at(14, 20, 0), 1.0f);
        QCOMPARE(shape.at(14, 21, 0), 0.0f);
        QCOMPARE(shape.at(0, 10, 0), 1.0f);
        QCOMPARE(shape.at(27, 10, 0), 1.0f);
        float total = 0;
        for (float v : normalize_shape(Mask(32, 32)).values) {
            total += v;
        }
        QCOMPARE(total, 0.0f);
    }

    void placement_text_data() {
        QTest::addColumn<QString>("placement");
        QTest::newRow("empty") << "8/8/8/8/8/8/8/8";
        QTest::newRow("start") << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
        QTest::newRow("gaps at both ends") << "3k4/8/8/8/8/8/1P5p/7K";
    }
    void placement_text() {
        QFETCH(QString, placement);
        QCOMPARE(fen_from_labels(labels_of(placement)), placement + " w - - 0 1");
    }

    void validation_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QStringList>("issues");
        QTest::newRow("start") << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1"
                               << QStringList{};
        QTest::newRow("no kings") << "8/8/8/8/8/8/8/8 w - - 0 1" << QStringList{"kings", "kings"};
        QTest::newRow("two white kings") << "k7/8/8/8/8/8/8/K6K w - - 0 1" << QStringList{"kings"};
        QTest::newRow("nine pawns")
            << "k7/8/8/8/8/P7/PPPPPPPP/K7 w - - 0 1" << QStringList{"pawns"};
        QTest::newRow("pawn on the eighth rank")
            << "k6P/8/8/8/8/8/8/K7 w - - 0 1" << QStringList{"pawns"};
        QTest::newRow("pawn on the first rank")
            << "k7/8/8/8/8/8/8/K6p w - - 0 1" << QStringList{"pawns"};
        QTest::newRow("both pawn faults, once")
            << "p7/8/8/8/8/8/pppppppp/pppppppp w - - 0 1" << QStringList{"kings", "kings", "pawns"};
    }
    void validation() {
        QFETCH(QString, fen);
        QFETCH(QStringList, issues);
        QCOMPARE(validate_fen(fen), issues);
    }
};

QTEST_GUILESS_MAIN(TestSquareClassify)
#include "test_square_classify.moc"
