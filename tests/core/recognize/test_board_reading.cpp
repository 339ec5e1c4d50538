// Reading the 64 squares of one board together.
#include "core/recognize/board_reading.h"

#include <QTest>
#include <algorithm>

using namespace tarnwick::recognize;

namespace {

constexpr float LIGHT = 225.0f;
constexpr float DARK = 120.0f;

// A board's 64 patches of 32 x 32, light and dark in turn, a8 light.
std::vector<ImageArray> empty_board() {
    std::vector<ImageArray> patches;
    for (int i = 0; i < 64; ++i) {
        patches.emplace_back(32, 32, 3, (i / 8 + i % 8) % 2 == 0 ? LIGHT : DARK);
    }
    return patches;
}

void paint(ImageArray& patch, int top, int left, int h, int w, float value) {
    for (int r = top; r < top + h; ++r) {
        for (int c = left; c < left + w; ++c) {
            for (int ch = 0; ch < 3; ++ch) {
                patch.at(r, c, ch) = value;
            }
        }
    }
}

// A dark piece drawn larger than its square: its body crosses every ring near the edge,
// and only the corners show the square.
void paint_oversized(ImageArray& patch) {
    paint(patch, 0, 4, 32, 24, 20.0f);
    paint(patch, 4, 0, 24, 32, 20.0f);
}

// A piece outlined in black, its body `fill` crossed by two-pixel lines of `lines` every
// `period` rows.
void paint_lined(ImageArray& patch, int top, int left, int h, int w, float fill, float lines,
                 int period = 5) {
    paint(patch, top, left, h, w, 20.0f);
    paint(patch, top + 1, left + 1, h - 2, w - 2, fill);
    for (int r = top + 1; r < top + h - 1; r += period) {
        paint(patch, r, left + 1, std::min(2, top + h - 1 - r), w - 2, lines);
    }
}

} // namespace

class TestBoardReading : public QObject {
    Q_OBJECT
private slots:
    void an_oversized_piece_is_read_against_its_squares_colour() {
        std::vector<ImageArray> patches = empty_board();
        paint_oversized(patches[0]);               // a light square
        paint_oversized(patches[9]);               // another light one
        paint_oversized(patches[17]);              // a dark one
        paint(patches[35], 8, 10, 18, 12, 245.0f); // a white piece of ordinary size
        const std::vector<SquareReading> readings = read_board(patches);
        for (const int square : {0, 9, 17}) {
            QVERIFY2(readings[square].occupied, qPrintable(QString::number(square)));
            QVERIFY(readings[square].area > 0.5);
            QCOMPARE(readings[square].color, PieceColor::black);
        }
        QVERIFY(readings[35].occupied);
        QCOMPARE(readings[35].color, PieceColor::white);
        int occupied = 0;
        for (const SquareReading& reading : readings) {
            occupied += reading.occupied ? 1 : 0;
        }
        QCOMPARE(occupied, 4);
    }

    void pieces_drawn_alike_in_both_colours_place_the_colour_line() {
        // White rooks heavily lined in black, black rooks hatched in white (fills about 0.65
        // and 0.46), solid pawns: by fill alone the black pawns would be the only black
        // pieces.
        std::vector<ImageArray> patches = empty_board();
        for (const int square : {1, 3, 5}) {
            paint_lined(patches[square], 14, 11, 14, 10, 20.0f, 20.0f);
        }
        paint_lined(patches[49], 14, 11, 14, 10, 245.0f, 245.0f);
        for (const int square : {10, 12}) {
            paint_lined(patches[square], 6, 9, 22, 14, 245.0f, 20.0f, 7);
        }
        for (const int square : {19, 21}) {
            paint_lined(patches[square], 6, 9, 22, 14, 20.0f, 245.0f);
        }
        const std::vector<SquareReading> readings = read_board(patches);
        for (const int square : {1, 3, 5, 19, 21}) {
            QVERIFY2(readings[square].occupied, qPrintable(QString::number(square)));
            QCOMPARE(readings[square].color, PieceColor::black);
        }
        for (const int square : {10, 12, 49}) {
            QVERIFY2(readings[square].occupied, qPrintable(QString::number(square)));
            QCOMPARE(readings[square].color, PieceColor::white);
        }
    }

    void a_board_without_pieces_reads_empty() {
        const std::vector<SquareReading> readings = read_board(empty_board());
        QCOMPARE(readings.size(), std::size_t(64));
        for (const SquareReading& reading : readings) {
            QVERIFY(!reading.occupied);
        }
    }
};

QTEST_MAIN(TestBoardReading)
#include "test_board_reading.moc"
