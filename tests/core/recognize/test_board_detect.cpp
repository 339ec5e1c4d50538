/*
 * Checks the search for a chessboard in a picture, first stage by stage and then as a whole. The
 * early slots feed small arrays with known results to the scaling, candidate size, box sum, ring
 * colour and window score functions. Later ones render boards at known places and expect
 * detect_board() or fit_to_edges() to return that box, and extract_cells() to cut a box into 64
 * patches. Image constructors take height before width, and at() takes row, column, channel. An
 * unusable array and a picture without a board end in different error codes.
 */
#include "core/recognize/board_detect.h"
#include "core/recognize/image_loading.h"
#include "support/board_picture.h"
#include "support/recognize_error_code.h"

#include <QTest>
#include <random>

using namespace tarnwick;
using namespace tarnwick::recognize;
using namespace tarnwick::recognize::detail;
using tarnwick::test::BoardPicture;

// Lets Qt's meta-type system carry the vector as a test data column; the macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// A fixed seed makes std::mt19937 give the same picture on every run. The values are whole numbers
// from 0 to 255, so sums of them are exact in a double.
ImageArray random_image(int h, int w, int channels, unsigned seed) {
    std::mt19937 rng(seed);
    ImageArray image(h, w, channels);
    for (float& v : image.values) {
        v = static_cast<float>(rng() % 256);
    }
    return image;
}

ByteImage board_image(const BoardPicture& picture) {
    return image_array_from(test::render_board(picture));
}

} // namespace

class TestBoardDetect : public QObject {
    Q_OBJECT
private slots:
    void candidate_sizes_data() {
        QTest::addColumn<int>("shorter");
        QTest::addColumn<std::vector<int>>("sizes");
        // The largest size is about a sixth of the shorter side: 288 / 6 = 48, 60 / 6 = 10, and 40
        // / 6 = 6.67 gives 7. Small pictures list each whole size from 6 up and so have fewer than
        // 24 entries.
        QTest::newRow("1920x1080 at 512x288")
            << 288 << std::vector<int>{14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30,
                                       32, 33, 35, 36, 38, 39, 41, 42, 44, 45, 47, 48};
        QTest::newRow("60") << 60 << std::vector<int>{6, 7, 8, 9, 10};
        QTest::newRow("40") << 40 << std::vector<int>{6, 7};
    }
    void candidate_sizes() {
        QFETCH(int, shorter);
        QFETCH(std::vector<int>, sizes);
        // The full qualification is needed because the slot of the same name hides the free
        // function inside this class.
        QCOMPARE(tarnwick::recognize::detail::candidate_sizes(shorter), sizes);
    }

    void candidate_sizes_for_512_run_from_25_to_85() {
        const std::vector<int> sizes = tarnwick::recognize::detail::candidate_sizes(512);
        QCOMPARE(sizes.size(), std::size_t(24));
        QCOMPARE(sizes.front(), 25);
        QCOMPARE(sizes.back(), 85);
    }

    void downscale_keeps_small_images_and_shrinks_screenshots() {
        const auto [same, one] = downscale(ImageArray(300, 500, 3), 512);
        // The longer side decides: 500 is within 512, so the scale stays 1. Below, 1920 shrinks to
        // 512 and 1080 * 512 / 1920 = 288.
        QCOMPARE(one, 1.0);
        QCOMPARE(same.width, 500);
        const auto [small, scale] = downscale(ImageArray(1080, 1920, 3), 512);
        QCOMPARE(small.height, 288);
        QCOMPARE(small.width, 512);
        QVERIFY(qFuzzyCompare(scale, 512.0 / 1920.0));
    }

    void resize_blends_between_neighbours_and_repeats_edges() {
        ImageArray image(1, 2, 1);
        image.at(0, 0, 0) = 0;
        image.at(0, 1, 0) = 100;
        // Output column c reads from source position (c + 0.5) * 2 / 4 - 0.5, so column 1 reads at
        // 0.25 and blends to 0.75 * 0 + 0.25 * 100 = 25.
        const ImageArray wide = resize_rgb(image, 1, 4);
        // Sources -0.25, 0.25, 0.75, 1.25: the outer two are clamped to the edge pixels.
        const PixelVector<float> expected{0, 25, 75, 100};
        QCOMPARE(wide.values, expected);
        const ImageArray same = resize_rgb(image, 1, 2);
        QCOMPARE(same.values, image.values);
    }

    void shrinking_keeps_thin_lines() {
        // A one-pixel line in every fourth column: a bilinear shrink by four samples between
        // the lines and loses them; averaging the area keeps a quarter of their contrast.
        ImageArray image(8, 32, 1, 200.0f);
        for (int r = 0; r < 8; ++r) {
            for (int c = 3; c < 32; c += 4) {
                image.at(r, c, 0) = 0.0f;
            }
        }
        const ImageArray sampled = resize_rgb(image, 2, 8);
        const ImageArray averaged = resize_area(image, 2, 8);
        // Output column 3 samples at 3.5 * 4 - 0.5 = 13.5, between columns 13 and 14, which are
        // both 200, so the line in column 15 is missed. The area average takes columns 12 to 15:
        // (3 * 200 + 0) / 4 = 150.
        QCOMPARE(sampled.at(1, 3, 0), 200.0f);
        QCOMPARE(averaged.at(1, 3, 0), 150.0f);
        QCOMPARE(resize_area(image, 8, 32).values, image.values);
    }

    void resize_takes_every_channel_count() {
        const ImageArray rgb = random_image(7, 5, 3, 3);
        const ImageArray out = resize_rgb(rgb, 3, 11);
        QCOMPARE(out.channels, 3);
        QCOMPARE(out.values.size(), std::size_t(3 * 11 * 3));
    }

    void box_sums_match_brute_force() {
        const ImageArray image = random_image(9, 13, 3, 7);
        // Side 1 is the pixel itself, and side 9 is the full height, which leaves one row of 13 -
        // 9 + 1 = 5 sums.
        for (int side : {1, 3, 9}) {
            const Grid sums = box_sum(image, side);
            QCOMPARE(sums.rows, 9 - side + 1);
            QCOMPARE(sums.cols, 13 - side + 1);
            for (int r = 0; r < sums.rows; ++r) {
                for (int c = 0; c < sums.cols; ++c) {
                    for (int ch = 0; ch < 3; ++ch) {
                        double expected = 0;
                        for (int dr = 0; dr < side; ++dr) {
                            for (int dc = 0; dc < side; ++dc) {
                                expected += image.at(r + dr, c + dc, ch);
                            }
                        }
                        QCOMPARE(sums.at(r, c, ch), expected);
                    }
                }
            }
        }
    }

    void ring_colors_of_a_uniform_image() {
        ImageArray image(20, 20, 3, 10.0f);
        const auto cells = ring_colors(SummedAreaTable(image), 16); // b = 2, i = 12
        QVERIFY(cells.has_value());
        QCOMPARE(cells->rows, 5);
        // The expected value adds the areas of the outer and inner squares: 10 * (256 + 144) =
        // 4000. There are 20 - 16 + 1 = 5 rows of positions, and a side of 21 no longer fits in 20
        // pixels.
        QCOMPARE(cells->at(2, 3, 1), 10.0 * (16 * 16 + 12 * 12));
        QVERIFY(!ring_colors(SummedAreaTable(image), 2).has_value()); // no inner square
        QVERIFY(!ring_colors(SummedAreaTable(image), 21).has_value());
    }

    void window_scores_agree_with_block_scores() {
        const ImageArray noise = random_image(11, 12, 3, 11);
        Grid lattice(11, 12, 3);
        for (int r = 0; r < 11; ++r) {
            for (int c = 0; c < 12; ++c) {
                for (int ch = 0; ch < 3; ++ch) {
                    // A checkerboard with noise, at cell-value magnitudes.
                    lattice.at(r, c, ch) =
                        ((r + c) % 2 ? 60000.0 : 20000.0) + 400.0 * noise.at(r, c, ch);
                }
            }
        }
        // An 8 x 8 window fits into the 11 x 12 lattice at 11 - 8 + 1 = 4 rows and 12 - 8 + 1 = 5
        // columns. Each of these scores must equal the one score_block() gives for a copy of the
        // same 64 cells.
        const Grid scores = window_scores(lattice);
        QCOMPARE(scores.rows, 4);
        QCOMPARE(scores.cols, 5);
        for (int r = 0; r < scores.rows; ++r) {
            for (int c = 0; c < scores.cols; ++c) {
                Grid block(8, 8, 3);
                for (int br = 0; br < 8; ++br) {
                    for (int bc = 0; bc < 8; ++bc) {
                        for (int ch = 0; ch < 3; ++ch) {
                            block.at(br, bc, ch) = lattice.at(r + br, c + bc, ch);
                        }
                    }
                }
                const double expected = score_block(block);
                // The tolerance is relative, since two ways of computing the same score may round
                // differently.
                QVERIFY(std::abs(scores.at(r, c, 0) - expected) <= 1e-9 * expected);
            }
        }
    }

    void block_score_of_flat_and_perfect_blocks() {
        Grid flat(8, 8, 3);
        std::fill(flat.values.begin(), flat.values.end(), 5.0);
        QCOMPARE(score_block(flat), 0.0);
        Grid perfect(8, 8, 3);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                for (int ch = 0; ch < 3; ++ch) {
                    perfect.at(r, c, ch) = (r + c) % 2 ? 1.0 : 0.0;
                }
            }
        }
        // Squares of one colour are identical here, so there is no spread to divide by. The term
        // 0.001 keeps the score finite: a colour difference of 1 gives 1000.
        QCOMPARE(score_block(perfect), 1.0 / 0.001);
    }

    void grey_and_alpha_images_become_rgb() {
        ImageArray grey(2, 2, 1, 7.0f);
        const ImageArray rgb = as_rgb(grey);
        QCOMPARE(rgb.channels, 3);
        QCOMPARE(rgb.at(1, 1, 2), 7.0f);
        ImageArray rgba(1, 1, 4);
        rgba.values = {1, 2, 3, 4};
        // The fourth channel is dropped, not blended into the colours.
        QCOMPARE(as_rgb(rgba).values, (PixelVector<float>{1, 2, 3}));
    }

    void unusable_arrays_are_invalid_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("channels");
        // One, three and four channels can be turned into RGB, two cannot. This and an array
        // without pixels count as bad input, not as a picture where no board was found.
        QTest::newRow("two channels") << 10 << 10 << 2;
        QTest::newRow("no pixels") << 0 << 10 << 3;
    }
    void unusable_arrays_are_invalid() {
        QFETCH(int, height);
        QFETCH(int, width);
        QFETCH(int, channels);
        const ImageArray image(height, width, channels);
        QCOMPARE(test::recognize_error_code([&] { detect_board(image); }),
                 QStringLiteral("image_error_invalid"));
    }

    void pictures_without_a_board_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("width");
        // This picture has ample room but no contrast, and a flat block scores 0. In the 40 x 40
        // one even the smallest cell does not fit, as 8 * 6 = 48.
        QTest::newRow("one colour") << 300 << 400;
        QTest::newRow("40 x 40") << 40 << 40;
    }
    void pictures_without_a_board() {
        QFETCH(int, height);
        QFETCH(int, width);
        const ImageArray image(height, width, 3, 128.0f);
        QCOMPARE(test::recognize_error_code([&] { detect_board(image); }),
                 QStringLiteral("image_error_board"));
    }

    void a_40_pixel_checkerboard_is_too_small() {
        BoardPicture picture;
        // Unlike the plain 40 x 40 picture above, this one does show a checkerboard, so size alone
        // must rule it out.
        picture.placement = "8/8/8/8/8/8/8/8";
        picture.square = 5; // the whole picture is the board, but cells of 6 and 7 do not fit
        QCOMPARE(test::recognize_error_code([&] { detect_board(board_image(picture)); }),
                 QStringLiteral("image_error_board"));
    }

    void finds_the_board_data() {
        QTest::addColumn<int>("square");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("placement");
        // Every row uses 0, so the box must match to the pixel. The size is allowed twice the
        // tolerance because both of its edges may be off.
        QTest::addColumn<int>("tolerance");
        const QString start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
        const QString middle = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R";
        // Width and height are 0 where the board fills the picture; the other rows leave room
        // around it, such as 17 + 8 * 30 = 257 within 300.
        QTest::newRow("whole picture") << 40 << 0 << 0 << 0 << 0 << start << 0;
        QTest::newRow("with margins") << 30 << 17 << 9 << 300 << 270 << middle << 0;
        // Here the best ring score lies a pixel off the squares; the grid is snapped back.
        QTest::newRow("snapped onto the squares") << 50 << 23 << 31 << 490 << 470 << middle << 0;
        QTest::newRow("empty board") << 24 << 50 << 40 << 320 << 300 << "8/8/8/8/8/8/8/8" << 0;
        QTest::newRow("screenshot") << 100 << 700 << 130 << 1920 << 1080 << middle << 0;
        QTest::newRow("odd screenshot") << 77 << 913 << 301 << 1920 << 1080 << start << 0;
    }
    void finds_the_board() {
        QFETCH(int, square);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, placement);
        QFETCH(int, tolerance);
        BoardPicture picture;
        picture.square = square;
        picture.left = left;
        picture.top = top;
        picture.width = width;
        picture.height = height;
        picture.placement = placement;
        const BoardBox box = detect_board(board_image(picture));
        QVERIFY2(std::abs(box.x - left) <= tolerance && std::abs(box.y - top) <= tolerance &&
                     std::abs(box.size - 8 * square) <= 2 * tolerance,
                 qPrintable(QString("found %1,%2 side %3").arg(box.x).arg(box.y).arg(box.size)));
    }

    void a_small_board_in_a_screenshot_is_cut_on_its_squares_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<int>("left");
        QTest::newRow("maya") << "maya" << 1014;
        QTest::newRow("freeserif") << "freeserif" << 1056;
    }
    void a_small_board_in_a_screenshot_is_cut_on_its_squares() {
        // 36 px squares in a full-HD screenshot are cells of under 10 px once shrunk; the
        // search there lands up to half a square off (these two over 10 px), and the grid
        // must still be moved back onto the squares.
        QFETCH(QString, set);
        QFETCH(int, left);
        BoardPicture picture;
        picture.placement = "3b4/4k3/P1B3P1/8/6p1/7R/2P4p/2n4K";
        picture.piece_set = set;
        picture.square = 36;
        picture.left = left;
        picture.top = 260;
        picture.width = 1920;
        picture.height = 1080;
        picture.light = QColor("#ffffff");
        picture.dark = QColor("#7d945d");
        picture.background = QColor("#262421");
        picture.white_tint = QColor("#fff5d6");
        picture.piece_scale = 0.9;
        picture.page = true;
        // Compared without tolerance: the 288 pixel board must be found at its exact corner in the
        // full-size picture, not in the shrunk one.
        QCOMPARE(detect_board(board_image(picture)), (BoardBox{left, 260, 8 * 36}));
    }

    void a_box_a_few_pixels_off_is_moved_onto_the_squares_data() {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("dsize");
        // A box that is already right must come back unchanged.
        QTest::newRow("on the squares") << 0 << 0 << 0;
        QTest::newRow("right and up") << 5 << -3 << 0;
        QTest::newRow("too large") << 0 << 0 << 20;
        // This one starts as x 33, y 35, size 471 and has to return to 37, 29, 488, so corner and
        // size are corrected together.
        QTest::newRow("too small and off") << -4 << 6 << -17;
    }
    void a_box_a_few_pixels_off_is_moved_onto_the_squares() {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, dsize);
        // A board of 61 px squares in a picture, as a box mapped back from a shrunk
        // picture lands near it.
        BoardPicture picture;
        picture.placement = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R";
        picture.square = 61;
        picture.left = 37;
        picture.top = 29;
        picture.width = 620;
        picture.height = 560;
        picture.page = true;
        const ByteImage image = board_image(picture);
        const BoardBox off{37 + dx, 29 + dy, 8 * 61 + dsize};
        QCOMPARE(fit_to_edges(image, off, 6, 24), (BoardBox{37, 29, 8 * 61}));
    }

    void cuts_64_patches_top_row_first() {
        ImageArray image(80, 80, 3);
        for (int r = 0; r < 80; ++r) {
            for (int c = 0; c < 80; ++c) {
                // Integer division, evaluated from the left: row 25, column 47 gives 2 * 8 + 4 =
                // 20.
                image.at(r, c, 0) = static_cast<float>(r / 10 * 8 + c / 10); // square index
            }
        }
        const std::vector<ImageArray> patches = extract_cells(image, {0, 0, 80});
        QCOMPARE(patches.size(), std::size_t(64));
        for (int i = 0; i < 64; ++i) {
            QCOMPARE(patches[i].height, 32);
            // The middle of the patch is compared because resampling from 10 to 32 pixels could
            // blend neighbouring squares near the borders.
            QCOMPARE(patches[i].at(16, 16, 0), static_cast<float>(i));
        }
    }

    void a_box_past_the_edge_is_cut_and_still_resampled() {
        ImageArray image(64, 64, 3);
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < 64; ++c) {
                image.at(r, c, 2) = c < 48 ? 0.0f : 200.0f;
            }
        }
        // The box reaches 32 pixels past the right edge: the crop is 64 x 32 and is
        // stretched to the whole board, so its right half fills the right half.
        const std::vector<ImageArray> patches = extract_cells(image, {32, 0, 64});
        // The crop covers columns 32 to 63, so each file gets 4 source columns. Patch 5 comes from
        // columns 52 to 55, past the change at 48, and is bright; patch 0 comes from 32 to 35 and
        // is dark. Without the stretch, patch 5 would start at 32 + 5 * 8 = 72, outside the
        // picture.
        QCOMPARE(patches.size(), std::size_t(64));
        QCOMPARE(patches[7].width, 32);
        QCOMPARE(patches[0].at(10, 10, 2), 0.0f);
        QCOMPARE(patches[7].at(10, 10, 2), 200.0f);
        QCOMPARE(patches[5].at(10, 10, 2), 200.0f);
        // This box starts at column 100 of a picture 64 wide, so nothing is left to cut and the
        // call reports an error instead of returning empty patches.
        QCOMPARE(test::recognize_error_code([&] {
                     extract_cells(image, {100, 0, 20});
                 }),
                 QStringLiteral("image_error_board"));
    }
};

// This program renders pictures, and QTEST_MAIN provides a GUI application object for it, where
// the guiless variant creates only a core one.
QTEST_MAIN(TestBoardDetect)
#include "test_board_detect.moc"
