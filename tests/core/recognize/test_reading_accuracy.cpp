// The board reader measured on screenshots it has never seen: piece sets kept out of the
// model's training (tests/fixtures/pieces), board colours, sizes and the clutter of real
// screenshots (tinted pieces, highlights, coordinates, a page around the board, JPEG).
#include "app/assets.h"
#include "core/recognize/onnx_classifier.h"
#include "core/recognize/recognize.h"
#include "core/recognize/recognize_error.h"
#include "support/board_picture.h"

#include <QTest>
#include <random>

using namespace tarnwick;
using namespace tarnwick::recognize;
using tarnwick::test::BoardPicture;

namespace {

// Piece sets that the training never saw.
const QStringList HELD_OUT_SETS{"alfonso", "magnetic", "regular", "freeserif"};

// Board colours outside the training's list of common boards.
const QList<QPair<QString, QString>> HELD_OUT_SCHEMES{
    {"#fce4d0", "#b07048"}, {"#ffffff", "#7d945d"}, {"#f3f3e6", "#5c7fa3"}, {"#efe6c8", "#9b7b4f"},
    {"#ece3f6", "#8466a8"}, {"#dcdcdc", "#707070"}, {"#fff8e0", "#c9a36b"}, {"#e4f0e4", "#5f8f6a"}};

const QStringList CREAM_TINTS{"#ffffff", "#ffffcc", "#fff5d6", "#f2f2f2", "#dcdcdc"};

QString placement_of(const RecognitionResult& result) {
    return result.fen.section(' ', 0, 0);
}

QString expand(const QString& placement) {
    QString squares;
    for (QChar ch : placement) {
        if (ch.isDigit()) {
            squares += QString(ch.digitValue(), '.');
        } else if (ch != '/') {
            squares += ch;
        }
    }
    return squares;
}

// A position with both kings and a random crowd of other pieces.
QString random_placement(std::mt19937& rng) {
    QString squares(64, '.');
    const double density = std::uniform_real_distribution<double>(0.15, 0.6)(rng);
    const QString pieces = "PPPPNBRQpppppnbrq";
    for (int i = 0; i < 64; ++i) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < density) {
            const bool back_rank = i < 8 || i >= 56;
            QChar piece = pieces[rng() % pieces.size()];
            if (back_rank && piece.toLower() == 'p') {
                piece = piece.isUpper() ? 'R' : 'n';
            }
            squares[i] = piece;
        }
    }
    squares[rng() % 64] = 'K';
    int black_king = rng() % 64;
    while (squares[black_king] == 'K') {
        black_king = rng() % 64;
    }
    squares[black_king] = 'k';
    QStringList rows;
    for (int row = 0; row < 8; ++row) {
        QString text;
        int empty = 0;
        for (QChar ch : squares.mid(row * 8, 8)) {
            if (ch == '.') {
                ++empty;
                continue;
            }
            if (empty > 0) {
                text += QString::number(empty);
                empty = 0;
            }
            text += ch;
        }
        if (empty > 0) {
            text += QString::number(empty);
        }
        rows << text;
    }
    return rows.join('/');
}

// A screenshot of a board of 200-800 px inside a screen of 1024-1920 px, with what real
// screenshots carry.
BoardPicture screenshot(const QString& set, int index, std::mt19937& rng) {
    BoardPicture p;
    p.piece_set = set;
    p.placement = random_placement(rng);
    const auto& scheme = HELD_OUT_SCHEMES[index % HELD_OUT_SCHEMES.size()];
    p.light = QColor(scheme.first);
    p.dark = QColor(scheme.second);
    const QList<QSize> screens{{1920, 1080}, {1366, 768}, {1024, 768}, {1600, 900}};
    const QSize screen = screens[index % screens.size()];
    p.width = screen.width();
    p.height = screen.height();
    // Every sixth board is small: 200-320 px.
    const int max_square = (screen.height() - 40) / 8;
    p.square = index % 6 == 5 ? 25 + static_cast<int>(rng() % 16)
                              : 50 + static_cast<int>(rng() % std::max(1, max_square - 49));
    p.left = 10 + static_cast<int>(rng() % (screen.width() - 8 * p.square - 20));
    p.top = 10 + static_cast<int>(rng() % (screen.height() - 8 * p.square - 20));
    p.background = index % 2 ? QColor("#262421") : QColor("#f4f4f4");
    p.page = true;
    p.white_tint = QColor(CREAM_TINTS[index % CREAM_TINTS.size()]);
    p.coordinates = index % 3 != 2;
    if (index % 2 == 0) {
        p.highlighted = {static_cast<int>(rng() % 64), static_cast<int>(rng() % 64)};
        p.frame = index % 8 == 4;
    }
    p.piece_scale = 0.8 + 0.02 * (index % 6);
    p.jpeg_quality = index % 3 == 0 ? 40 + static_cast<int>(rng() % 56) : 0;
    p.blur = index % 7 == 6 ? 1 : 0;
    p.seed = static_cast<unsigned>(rng());
    return p;
}

struct Tally {
    int squares = 0;
    int right_squares = 0;
    int boards = 0;
    int right_boards = 0;
    QStringList misses;
};

void read_into(Tally& tally, const BoardPicture& picture) {
    const QString truth = expand(picture.placement);
    QString seen(64, '?');
    try {
        seen = expand(
            placement_of(recognize::recognize(image_array_from(test::render_board(picture)))));
    } catch (const RecognizeError&) {
    }
    int right = 0;
    int phantom = 0; // an empty square read as a piece
    int lost = 0;    // a piece read as an empty square
    int colour = 0;
    int shape = 0;
    for (int i = 0; i < 64; ++i) {
        const QChar want = truth[i];
        const QChar got = seen.size() == 64 ? seen[i] : QChar('?');
        if (got == want) {
            ++right;
        } else if (want == '.') {
            ++phantom;
        } else if (got == '.') {
            ++lost;
        } else if (got.toLower() == want.toLower()) {
            ++colour;
        } else {
            ++shape;
        }
    }
    tally.squares += 64;
    tally.right_squares += right;
    tally.boards += 1;
    tally.right_boards += right == 64 ? 1 : 0;
    if (right != 64) {
        tally.misses << QString("%1 px squares: %2 wrong (%3 empty read as pieces, %4 pieces "
                                "lost, %5 colours, %6 shapes)")
                            .arg(picture.square)
                            .arg(64 - right)
                            .arg(phantom)
                            .arg(lost)
                            .arg(colour)
                            .arg(shape);
    }
}

} // namespace

class TestReadingAccuracy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!onnx_runtime_available()) {
            QFAIL("ONNX Runtime is missing: run tools/fetch_onnxruntime.sh");
        }
    }

    void held_out_styles_read_nearly_always() {
        constexpr int per_set = 24;
        Tally all;
        for (const QString& set : HELD_OUT_SETS) {
            std::mt19937 rng(static_cast<unsigned>(qHash(set)));
            Tally tally;
            for (int i = 0; i < per_set; ++i) {
                read_into(tally, screenshot(set, i, rng));
            }
            qInfo("%s: %.2f %% of squares, %d of %d boards", qPrintable(set),
                  100.0 * tally.right_squares / tally.squares, tally.right_boards, tally.boards);
            for (const QString& miss : tally.misses) {
                qInfo("  %s", qPrintable(miss));
            }
            // No set may fall below what it reads now. alfonso draws the medieval pieces
            // (a rook with two horns, a bishop with a slanted cap), shapes that no training
            // set resembles.
            const double floor = set == "alfonso" ? 0.92 : 0.995;
            QVERIFY2(tally.right_squares >= floor * tally.squares, qPrintable(set));
            all.squares += tally.squares;
            all.right_squares += tally.right_squares;
            all.boards += tally.boards;
            all.right_boards += tally.right_boards;
        }
        qInfo("held-out sets: %.2f %% of squares, %d of %d boards",
              100.0 * all.right_squares / all.squares, all.right_boards, all.boards);
        // The goals: 99.5 % of squares and 95 % of whole boards. The misses left are all
        // alfonso's: its bishops, queens and kings taken for one another, some pawns for
        // rooks.
        QEXPECT_FAIL("", "the model does not yet reach the goal on held-out sets", Continue);
        QVERIFY(all.right_squares >= 0.995 * all.squares);
        QEXPECT_FAIL("", "the model does not yet reach the goal on held-out sets", Continue);
        QVERIFY(all.right_boards >= 0.95 * all.boards);
    }

    void own_sets_and_schemes_read_exactly_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("index");
        int index = 0;
        for (const char* set : PIECE_SETS) {
            for (const BoardTheme& theme : BOARD_THEMES) {
                QTest::addRow("%s on %s", set, theme.id)
                    << QString(set) << QString(theme.id) << index++;
            }
        }
    }
    void own_sets_and_schemes_read_exactly() {
        QFETCH(QString, set);
        QFETCH(QString, scheme);
        QFETCH(int, index);
        std::mt19937 rng(static_cast<unsigned>(1000 + index));
        BoardPicture p;
        p.piece_set = set;
        p.placement = random_placement(rng);
        for (const BoardTheme& theme : BOARD_THEMES) {
            if (scheme == theme.id) {
                p.light = QColor(theme.light);
                p.dark = QColor(theme.dark);
            }
        }
        p.square = 48 + (index * 7) % 53; // 48 to 100 px
        p.left = 30 + index % 17;
        p.top = 20 + index % 11;
        p.width = 1280;
        p.height = std::max(800, p.top + 8 * p.square + 10);
        p.page = true;
        p.coordinates = index % 2 == 0;
        if (index % 3 == 0) {
            p.highlighted = {static_cast<int>(rng() % 64), static_cast<int>(rng() % 64)};
        }
        const RecognitionResult result =
            recognize::recognize(image_array_from(test::render_board(p)));
        QCOMPARE(placement_of(result), p.placement);
    }

    void empty_boards_stay_empty_data() {
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<int>("square");
        for (const BoardTheme& theme : BOARD_THEMES) {
            QTest::addRow("%s", theme.id) << QString(theme.light) << QString(theme.dark) << 64;
        }
        int k = 0;
        for (const auto& [light, dark] : HELD_OUT_SCHEMES) {
            if (k < 6) {
                QTest::addRow("%s and %s", qPrintable(light), qPrintable(dark))
                    << light << dark << 30 + 12 * k;
            }
            ++k;
        }
    }
    void empty_boards_stay_empty() {
        QFETCH(QString, light);
        QFETCH(QString, dark);
        QFETCH(int, square);
        // Coordinates in the corners, two highlighted squares, a page around it, and JPEG.
        BoardPicture p;
        p.placement = "8/8/8/8/8/8/8/8";
        p.light = QColor(light);
        p.dark = QColor(dark);
        p.square = square;
        p.left = 140;
        p.top = 60;
        p.width = 1280;
        p.height = std::max(720, 8 * square + 80);
        p.page = true;
        p.coordinates = true;
        p.highlighted = {12, 28};
        for (const int quality : {0, 45}) {
            p.jpeg_quality = quality;
            const RecognitionResult result =
                recognize::recognize(image_array_from(test::render_board(p)));
            QCOMPARE(placement_of(result), QString("8/8/8/8/8/8/8/8"));
        }
    }

    void cream_pieces_on_cream_squares_keep_their_colour_data() {
        QTest::addColumn<QString>("set");
        for (const QString& set :
             QStringList{"cburnett", "merida", "alpha", "regular", "freeserif"}) {
            QTest::addRow("%s", qPrintable(set)) << set;
        }
    }
    void cream_pieces_on_cream_squares_keep_their_colour() {
        QFETCH(QString, set);
        BoardPicture p;
        p.piece_set = set;
        p.placement = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
        p.light = QColor("#fce4d0");
        p.dark = QColor("#c08a60");
        p.white_tint = QColor("#ffffcc");
        for (const int square : {36, 60, 96}) {
            p.square = square;
            p.left = 24;
            p.top = 18;
            p.width = 8 * square + 60;
            p.height = 8 * square + 40;
            const RecognitionResult result =
                recognize::recognize(image_array_from(test::render_board(p)));
            QCOMPARE(placement_of(result), p.placement);
        }
    }

    void small_boards_are_found_in_full_screenshots_data() {
        QTest::addColumn<int>("square");
        QTest::newRow("200 px") << 25;
        QTest::newRow("256 px") << 32;
        QTest::newRow("320 px") << 40;
    }
    void small_boards_are_found_in_full_screenshots() {
        QFETCH(int, square);
        BoardPicture p;
        p.placement = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R";
        p.square = square;
        p.width = 1920;
        p.height = 1080;
        p.left = 1210;
        p.top = 377;
        p.page = true;
        const RecognitionResult result =
            recognize::recognize(image_array_from(test::render_board(p)));
        QCOMPARE(placement_of(result), p.placement);
    }
};

QTEST_MAIN(TestReadingAccuracy)
#include "test_reading_accuracy.moc"
