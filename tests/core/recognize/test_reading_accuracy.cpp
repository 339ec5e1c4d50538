// The board reader measured on screenshots it has never seen: piece sets kept out of the
// model's training (tests/fixtures/pieces), board colours, sizes and the clutter of real
// screenshots (tinted pieces, highlights, coordinates, a page around the board, JPEG),
// boards seen from either side. The positions are those of real games: the puzzle sample's
// after the first 1000, which the orientation's tables never saw.
#include "app/assets.h"
#include "core/recognize/onnx_classifier.h"
#include "core/recognize/recognize.h"
#include "core/recognize/recognize_error.h"
#include "support/board_picture.h"
#include "support/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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

// Colours for the white pieces, from pure white through cream to light grey. screenshot() takes
// them in turn.
const QStringList CREAM_TINTS{"#ffffff", "#ffffcc", "#fff5d6", "#f2f2f2", "#dcdcdc"};

// Keeps the first field of the FEN, the piece placement. The side to move and the other fields
// play no part in the comparisons.
QString placement_of(const RecognitionResult& result) {
    return result.fen.section(' ', 0, 0);
}

// A position with both kings and a random crowd of other pieces.
QString random_placement(std::mt19937& rng) {
    QString squares(64, '.');
    const double density = std::uniform_real_distribution<double>(0.15, 0.6)(rng);
    // The repeated letters are weights: 4 of the 17 are white pawns and 5 are black ones. Kings
    // are left out because exactly one of each is placed below.
    const QString pieces = "PPPPNBRQpppppnbrq";
    for (int i = 0; i < 64; ++i) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < density) {
            // Pawns cannot stand on the first or last rank, so one drawn there becomes a white
            // rook or a black knight.
            const bool back_rank = i < 8 || i >= 56;
            QChar piece = pieces[rng() % pieces.size()];
            if (back_rank && piece.toLower() == 'p') {
                piece = piece.isUpper() ? 'R' : 'n';
            }
            squares[i] = piece;
        }
    }
    // The kings go in last and may replace a piece. Black's square is drawn again until it differs
    // from White's, otherwise the white king would be lost. The position need not be legal in any
    // other way.
    squares[rng() % 64] = 'K';
    int black_king = rng() % 64;
    while (squares[black_king] == 'K') {
        black_king = rng() % 64;
    }
    squares[black_king] = 'k';
    QStringList rows;
    // Writes each row as FEN does, with runs of empty squares as a number. The count is written
    // out before a piece and once more at the end of the row: "..p....k" becomes "2p4k", and an
    // empty row "8".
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

// The file is read on the first call and the list kept for the whole run. A file that cannot be
// opened gives an empty list, which game_placement() answers with random positions and
// initTestCase() with a failure.
const QStringList& game_placements() {
    static const QStringList placements = [] {
        QStringList out;
        QFile file(QDir(test::source_dir()).filePath("assets/puzzles/lichess_sample.jsonl"));
        if (!file.open(QIODevice::ReadOnly)) {
            return out;
        }
        int line = 0;
        while (!file.atEnd()) {
            const QByteArray text = file.readLine();
            // Counts every line, usable or not, so the first 1000 lines of the file are left out
            // whatever they hold.
            if (line++ < 1000) {
                continue;
            }
            const QString fen = QJsonDocument::fromJson(text).object().value("fen").toString();
            // A line that is not valid JSON or has no "fen" ends up as an empty string here and is
            // skipped.
            if (!fen.isEmpty()) {
                out << fen.section(' ', 0, 0);
            }
        }
        return out;
    }();
    return placements;
}

// The check for an empty list also prevents a remainder by zero. How many numbers are drawn from
// `rng` depends on the branch, so the rest of a picture changes with it.
QString game_placement(std::mt19937& rng) {
    const QStringList& all = game_placements();
    return all.isEmpty() ? random_placement(rng) : all[static_cast<int>(rng() % all.size())];
}

// The square of the picture (row-major from its top) that shows the placement's square
// (row-major from rank 8).
int shown_square(int square, bool flipped) {
    // Seen from the other side the board is turned by half a circle, so 0 (a8) swaps with 63 (h1).
    // Doing it twice gives the square back, which is why read_into() uses the same function for
    // the way back.
    return flipped ? 63 - square : square;
}

// Highlight colours as websites wash squares with them, at 20-60 % opacity.
const QList<QColor> TINTS{QColor(246, 246, 105), QColor(155, 199, 0), QColor(80, 150, 230),
                          QColor(235, 97, 80)};

// The index wraps round the list. The opacity travels in the colour's alpha channel.
QColor tint(int index, double opacity) {
    QColor colour = TINTS[index % TINTS.size()];
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// A last move: the square it came from (empty now) and the one it went to.
QList<int> last_move(const QString& squares, bool flipped, std::mt19937& rng) {
    QList<int> empty;
    QList<int> occupied;
    for (int i = 0; i < 64; ++i) {
        (squares[i] == '.' ? empty : occupied) << shown_square(i, flipped);
    }
    QList<int> move;
    // A list without entries is skipped, as a remainder by its size would divide by zero. The
    // result therefore has up to two squares, counted as the picture shows them and not as the
    // placement does.
    if (!empty.isEmpty()) {
        move << empty[static_cast<int>(rng() % empty.size())];
    }
    if (!occupied.isEmpty()) {
        move << occupied[static_cast<int>(rng() % occupied.size())];
    }
    return move;
}

// A screenshot of a board of 200-800 px inside a screen of 1024-1920 px, with what real
// screenshots carry, seen from White's side or from Black's.
BoardPicture screenshot(const QString& set, int index, bool flipped, std::mt19937& rng) {
    BoardPicture p;
    p.piece_set = set;
    p.placement = game_placement(rng);
    p.flipped = flipped;
    // Most features follow from `index` by remainders, so each set meets the same mix, while
    // position, place and size come from `rng`. The order of the draws matters: a new draw in the
    // middle changes every later picture of the set.
    const auto& scheme = HELD_OUT_SCHEMES[index % HELD_OUT_SCHEMES.size()];
    p.light = QColor(scheme.first);
    p.dark = QColor(scheme.second);
    const QList<QSize> screens{{1920, 1080}, {1366, 768}, {1024, 768}, {1600, 900}};
    const QSize screen = screens[index % screens.size()];
    p.width = screen.width();
    p.height = screen.height();
    // Every sixth board is small: 200-320 px.
    const int max_square = (screen.height() - 40) / 8;
    // Small squares are 25 to 40 px. The others run from 50 px to the largest that fits: a screen
    // 1080 px high allows (1080 - 40) / 8 = 130.
    p.square = index % 6 == 5 ? 25 + static_cast<int>(rng() % 16)
                              : 50 + static_cast<int>(rng() % std::max(1, max_square - 49));
    // Keeps the board at least 10 px from each edge of the screen. The 40 px held back in
    // max_square leave at least 20 places for the top, so the remainder is never taken by zero.
    p.left = 10 + static_cast<int>(rng() % (screen.width() - 8 * p.square - 20));
    p.top = 10 + static_cast<int>(rng() % (screen.height() - 8 * p.square - 20));
    p.background = index % 2 ? QColor("#262421") : QColor("#f4f4f4");
    p.page = true;
    p.white_tint = QColor(CREAM_TINTS[index % CREAM_TINTS.size()]);
    p.coordinates = index % 3 != 2;
    // Boards with an even index carry a last move. Index 12, for example, gets the third tint (6 %
    // 4 = 2) at an opacity of 0.4, drawn as a frame because 12 % 8 is 4.
    if (index % 2 == 0) {
        p.highlighted = last_move(test::placement_squares(p.placement), flipped, rng);
        p.highlight = tint(index / 2, 0.2 + 0.1 * (index % 5));
        p.frame = index % 8 == 4;
    }
    p.piece_scale = 0.8 + 0.02 * (index % 6);
    // Every third picture gets a JPEG quality between 40 and 95. The others keep 0.
    p.jpeg_quality = index % 3 == 0 ? 40 + static_cast<int>(rng() % 56) : 0;
    p.blur = index % 7 == 6 ? 1 : 0;
    p.seed = static_cast<unsigned>(rng());
    return p;
}

// Counts for one picture or the sum over many. read_into() fills it and add() joins two. The
// fields named as parts of others, such as `misread_marked` of `misread`, cannot exceed them.
struct Tally {
    int squares = 0;
    int right_squares = 0;
    int boards = 0;
    int right_boards = 0;
    int turned_boards = 0; // drawn from Black's side
    int turned_back = 0;   // of those, read the right way round
    int orientations_right = 0;
    int highlighted_empty = 0;  // highlighted squares without a piece
    int highlight_phantoms = 0; // of those, read as pieces
    int doubtful = 0;           // squares marked as doubtful
    int misread_marked = 0;     // misread squares among them
    int misread = 0;
    QStringList misses;

    // Sums the counts but leaves `misses` alone. A caller that wants the descriptions appends them
    // itself, as the test of the held-out sets does.
    void add(const Tally& other) {
        squares += other.squares;
        right_squares += other.right_squares;
        boards += other.boards;
        right_boards += other.right_boards;
        turned_boards += other.turned_boards;
        turned_back += other.turned_back;
        orientations_right += other.orientations_right;
        highlighted_empty += other.highlighted_empty;
        highlight_phantoms += other.highlight_phantoms;
        doubtful += other.doubtful;
        misread_marked += other.misread_marked;
        misread += other.misread;
    }
    QString summary() const {
        // Each arg() fills the lowest number still open, so the calls must follow the order of the
        // markers and `boards` is passed twice. The max() keeps an empty tally from dividing by
        // zero.
        return QString("%1 % of squares, %2 of %3 boards, %4 of %5 orientations right (%6 of %7 "
                       "from Black's side turned back), %8 of %9 highlighted empty squares read "
                       "as pieces, %10 squares marked doubtful holding %11 of %12 misreadings")
            .arg(100.0 * right_squares / std::max(1, squares), 0, 'f', 2)
            .arg(right_boards)
            .arg(boards)
            .arg(orientations_right)
            .arg(boards)
            .arg(turned_back)
            .arg(turned_boards)
            .arg(highlight_phantoms)
            .arg(highlighted_empty)
            .arg(doubtful)
            .arg(misread_marked)
            .arg(misread);
    }
};

// Reads the picture and counts, against the placement as seen from White's side.
void read_into(Tally& tally, const BoardPicture& picture) {
    const QString truth = test::placement_squares(picture.placement);
    // If the reading throws, the question marks remain and match no square. The board then counts
    // as 64 misreadings, and its highlighted empty squares count as phantoms too, so a failed
    // reading cannot pass for a good one.
    QString seen(64, '?');
    RecognitionResult result;
    try {
        result = recognize::recognize(image_array_from(test::render_board(picture)));
        seen = test::placement_squares(placement_of(result));
    } catch (const RecognizeError&) {
    }
    int right = 0;
    int phantom = 0; // an empty square read as a piece
    QStringList phantoms;
    int lost = 0; // a piece read as an empty square
    int colour = 0;
    int shape = 0;
    for (int i = 0; i < 64; ++i) {
        const QChar want = truth[i];
        // A placement that does not expand to 64 squares is treated like a failed reading instead
        // of being indexed past its end.
        const QChar got = seen.size() == 64 ? seen[i] : QChar('?');
        // Doubtful squares are named a1 = 0; i runs from a8.
        const bool marked = result.doubtful.contains((7 - i / 8) * 8 + i % 8);
        tally.doubtful += marked ? 1 : 0;
        if (got == want) {
            ++right;
            continue;
        }
        ++tally.misread;
        tally.misread_marked += marked ? 1 : 0;
        // Sorts each misreading into one kind. The order matters: empty squares are dealt with
        // first, so the last two cases compare two pieces. N read as n is a wrong colour, N read
        // as b a wrong shape.
        if (want == '.') {
            ++phantom;
            // Index 0 is named a8 and index 63 h1, as `truth` runs from the top rank down.
            phantoms << QString("%1%2 as %3").arg(QChar('a' + i % 8)).arg(8 - i / 8).arg(got);
        } else if (got == '.') {
            ++lost;
        } else if (got.toLower() == want.toLower()) {
            ++colour;
        } else {
            ++shape;
            phantoms << QString("%1%2 %3 as %4")
                            .arg(QChar('a' + i % 8))
                            .arg(8 - i / 8)
                            .arg(want)
                            .arg(got);
        }
    }
    for (const int shown : picture.highlighted) {
        // Highlights are counted as the picture shows them and have to be brought back to the
        // placement's squares: on a board from Black's side, 12 stands for 51.
        const int square = shown_square(shown, picture.flipped);
        if (truth[square] == '.') {
            ++tally.highlighted_empty;
            tally.highlight_phantoms += seen.size() == 64 && seen[square] != '.' ? 1 : 0;
        }
    }
    // A board drawn from Black's side must be reported as turned, and one from White's side must
    // not.
    const bool orientation_right = result.turned == picture.flipped;
    tally.squares += 64;
    tally.right_squares += right;
    tally.boards += 1;
    tally.right_boards += right == 64 ? 1 : 0;
    tally.orientations_right += orientation_right ? 1 : 0;
    tally.turned_boards += picture.flipped ? 1 : 0;
    tally.turned_back += picture.flipped && orientation_right ? 1 : 0;
    // Describes a board with any mistake in one line. The basis and confidence of the orientation
    // are added only where the turn was wrong.
    if (right != 64) {
        tally.misses << QString("%1 px squares%2%3: %4 wrong (%5 empty read as pieces, %6 pieces "
                                "lost, %7 colours, %8 shapes)%9%10")
                            .arg(picture.square)
                            .arg(picture.flipped ? ", from Black's side" : "")
                            .arg(picture.highlighted.isEmpty() ? "" : ", highlighted")
                            .arg(64 - right)
                            .arg(phantom)
                            .arg(lost)
                            .arg(colour)
                            .arg(shape)
                            .arg(orientation_right
                                     ? QString()
                                     : QString(" turned wrongly (%1, %2)")
                                           .arg(result.orientation_basis)
                                           .arg(result.orientation_confidence, 0, 'f', 2))
                            .arg(phantoms.isEmpty() ? QString() : " " + phantoms.join(", "));
    }
}

} // namespace

class TestReadingAccuracy : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other tests and skips them when it fails, so a missing runtime
    // gives one clear message instead of a misreading for every picture.
    void initTestCase() {
        if (!onnx_runtime_available()) {
            QFAIL("ONNX Runtime is missing: run tools/fetch_onnxruntime.sh");
        }
        // Makes sure that real games are measured and not the random positions that stand in for
        // an empty list.
        QVERIFY(game_placements().size() > 400);
    }

    void held_out_styles_read_nearly_always() {
        // 24 boards from each side make 48 boards and 3072 squares for a set, and 192 boards for
        // the four sets together.
        constexpr int per_side = 24;
        Tally all;
        for (const QString& set : HELD_OUT_SETS) {
            // Each set starts its own generator from its name, so its pictures do not depend on
            // which sets ran before it.
            std::mt19937 rng(static_cast<unsigned>(qHash(set)));
            Tally tally;
            Tally highlighted;
            Tally plain;
            for (const bool flipped : {false, true}) {
                for (int i = 0; i < per_side; ++i) {
                    const BoardPicture picture = screenshot(set, i, flipped, rng);
                    // Each picture is counted on its own first, so that it can go both into the
                    // set's total and into the part with or without highlights.
                    Tally one;
                    read_into(one, picture);
                    tally.add(one);
                    tally.misses << one.misses;
                    (picture.highlighted.isEmpty() ? plain : highlighted).add(one);
                }
            }
            qInfo("%s: %s", qPrintable(set), qPrintable(tally.summary()));
            qInfo("  with highlights: %s", qPrintable(highlighted.summary()));
            qInfo("  without: %s", qPrintable(plain.summary()));
            for (const QString& miss : tally.misses) {
                qInfo("  %s", qPrintable(miss));
            }
            // No set may fall below what it reads now. alfonso draws the medieval pieces
            // (a rook with two horns, a bishop with a slanted cap), shapes that no training
            // set resembles.
            const double floor = set == "alfonso" ? 0.955 : 0.995;
            // Of 3072 squares, a floor of 0.995 allows 15 misreadings and one of 0.955 allows 138.
            QVERIFY2(tally.right_squares >= floor * tally.squares, qPrintable(set));
            // Of 48 boards at least 46 must be turned the right way.
            QVERIFY2(tally.orientations_right >= 0.95 * tally.boards, qPrintable(set));
            QCOMPARE(tally.highlight_phantoms, 0);
            all.add(tally);
        }
        qInfo("held-out sets: %s", qPrintable(all.summary()));
        // The goals: 99.5 % of squares and 95 % of whole boards. The misses left are nearly
        // all alfonso's: its queens and bishops taken for one another, and its kings and
        // queens.
        QEXPECT_FAIL("", "the model does not yet reach the goal on held-out sets", Continue);
        // Over the four sets this goal leaves room for 61 misreadings in 12288 squares.
        QVERIFY(all.right_squares >= 0.995 * all.squares);
        // An expected failure covers just the next check, so it is stated again. Once the model
        // reaches a goal, Qt Test reports an unexpected pass as a failure, and the mark has to be
        // removed.
        QEXPECT_FAIL("", "the model does not yet reach the goal on held-out sets", Continue);
        // The goal for whole boards means 183 of 192 without a single mistake.
        QVERIFY(all.right_boards >= 0.95 * all.boards);
    }

    // Highlights of every kind on empty squares of light grey, white, blue and brown boards
    // and the shipped ones: a wash, a frame or a dot of yellow, green, blue or red at 20 to
    // 60 % opacity.
    void highlighted_empty_squares_stay_empty_data() {
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        const QList<QPair<QString, QString>> schemes{
            {"#dcdcdc", "#a9a9a9"}, {"#e6e6e6", "#bdbdbd"}, {"#ffffff", "#c8c8c8"},
            {"#ffffff", "#7d945d"}, {"#eaeef2", "#6f8fb0"}, {"#c9d6e3", "#7a94ad"},
            {"#f0d9b5", "#946f51"}, {"#e8c99b", "#a0714b"}};
        for (const auto& [light, dark] : schemes) {
            QTest::addRow("%s and %s", qPrintable(light), qPrintable(dark)) << light << dark;
        }
        for (const BoardTheme& theme : BOARD_THEMES) {
            QTest::addRow("%s", theme.id) << QString(theme.light) << QString(theme.dark);
        }
    }
    void highlighted_empty_squares_stay_empty() {
        QFETCH(QString, light);
        QFETCH(QString, dark);
        // The seed comes from the two colours, so every row has its own positions and a row run
        // alone draws the same ones.
        std::mt19937 rng(static_cast<unsigned>(qHash(light + dark)));
        Tally tally;
        int index = 0;
        // Four tints, three opacities and three styles make 36 pictures for each pair of colours.
        // `index` counts through them and varies the piece set, side, size, coordinates and JPEG
        // alongside.
        for (int colour = 0; colour < TINTS.size(); ++colour) {
            for (const double opacity : {0.2, 0.4, 0.6}) {
                for (const int style : {0, 1, 2}) {
                    BoardPicture p;
                    p.piece_set = PIECE_SETS[static_cast<std::size_t>(index) % PIECE_SETS.size()];
                    p.placement = game_placement(rng);
                    p.flipped = index % 2 == 1;
                    p.light = QColor(light);
                    p.dark = QColor(dark);
                    // Sizes from 36 to 95 px. As 13 and 60 share no factor, the 36 pictures all
                    // differ in size: index 5 gives 36 + 65 % 60 = 41.
                    p.square = 36 + (index * 13) % 60;
                    p.left = 20;
                    p.top = 16;
                    // Leaves the same margin on opposite sides, 20 px left and right and 16 px
                    // above and below.
                    p.width = 8 * p.square + 40;
                    p.height = 8 * p.square + 32;
                    p.coordinates = index % 3 != 0;
                    p.jpeg_quality = index % 4 == 0 ? 70 : 0;
                    p.highlight = tint(colour, opacity);
                    // Style 0 sets neither flag and stays a plain wash.
                    p.frame = style == 1;
                    p.dot = style == 2;
                    // Six empty squares and two pieces.
                    const QString squares = test::placement_squares(p.placement);
                    // Sorts the squares as the picture shows them, since `highlighted` is counted
                    // that way.
                    QList<int> empty;
                    QList<int> occupied;
                    for (int i = 0; i < 64; ++i) {
                        (squares[i] == '.' ? empty : occupied) << shown_square(i, p.flipped);
                    }
                    std::shuffle(empty.begin(), empty.end(), rng);
                    std::shuffle(occupied.begin(), occupied.end(), rng);
                    // mid() takes what there is, so a crowded position with fewer than six empty
                    // squares is no error. The two pieces check that a highlight under a piece can
                    // be drawn and read in the same picture.
                    p.highlighted = empty.mid(0, 6) + occupied.mid(0, 2);
                    p.seed = static_cast<unsigned>(rng());
                    Tally one;
                    read_into(one, p);
                    tally.add(one);
                    // Names the tint, opacity and style at fault, which the total at the end no
                    // longer shows.
                    if (one.highlight_phantoms > 0) {
                        qInfo("  %s %.0f %% %s: %s", qPrintable(p.highlight.name()), 100 * opacity,
                              style == 0   ? "wash"
                              : style == 1 ? "frame"
                                           : "dot",
                              qPrintable(one.misses.join("; ")));
                    }
                    ++index;
                }
            }
        }
        qInfo("%s", qPrintable(tally.summary()));
        // Phantoms on highlighted squares are the one thing that fails this test. Other
        // misreadings appear in the summary above.
        QCOMPARE(tally.highlight_phantoms, 0);
    }

    void own_sets_and_schemes_read_exactly_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("index");
        int index = 0;
        // Each shipped piece set is paired with each shipped theme. `index` numbers the pairs and
        // decides the other features of the picture, so a new set or theme in the lists shifts the
        // pictures of the pairs after it.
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
        p.placement = game_placement(rng);
        // Boards from Black's side have an index of 1, 5, 9 and so on, all odd, while coordinates
        // are drawn for even ones. These boards must therefore be turned back without any labels
        // to go by.
        p.flipped = index % 4 == 1;
        // The row carries the theme's id alone, and its two colours are looked up here.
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
        // The picture grows when the board would not fit: squares of 100 px with a top of 20 to 30
        // need 830 to 840 px.
        p.height = std::max(800, p.top + 8 * p.square + 10);
        p.page = true;
        p.coordinates = index % 2 == 0;
        if (index % 3 == 0) {
            // The two squares may hold pieces or not, and may even be the same one.
            p.highlighted = {static_cast<int>(rng() % 64), static_cast<int>(rng() % 64)};
        }
        const RecognitionResult result =
            recognize::recognize(image_array_from(test::render_board(p)));
        // The whole placement must match, so one wrong square or a wrong turn fails the row.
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
            // Takes the first six held-out schemes, with squares of 30, 42, 54, 66, 78 and 90 px.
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
        // Leaves at least 20 px below the board, whose top is at 60: squares of 90 px need 720 +
        // 80 = 800 px.
        p.height = std::max(720, 8 * square + 80);
        p.page = true;
        p.coordinates = true;
        // Counted from the top left, these are the fifth squares of the second and fourth rows.
        p.highlighted = {12, 28};
        // The same board is read twice, with the quality left at 0 and then at 45, to see that
        // compression noise is not taken for pieces.
        for (const int quality : {0, 45}) {
            p.jpeg_quality = quality;
            const RecognitionResult result =
                recognize::recognize(image_array_from(test::render_board(p)));
            QCOMPARE(placement_of(result), QString("8/8/8/8/8/8/8/8"));
        }
    }

    void cream_pieces_on_cream_squares_keep_their_colour_data() {
        QTest::addColumn<QString>("set");
        // Includes two of the sets kept out of the training, "regular" and "freeserif".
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
        // The white pieces are tinted almost like the light squares, so little but their outline
        // sets them apart. In the starting position such pieces stand on both light and dark
        // squares.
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
            // A white piece read as black changes the case of its letter and so fails here, as
            // does one lost against its square.
            QCOMPARE(placement_of(result), p.placement);
        }
    }

    void small_boards_are_found_in_full_screenshots_data() {
        QTest::addColumn<int>("square");
        QTest::newRow("200 px") << 25;
        QTest::newRow("256 px") << 32;
        QTest::newRow("320 px") << 40;
    }
    // The smallest board covers about 2 % of the screen (200 * 200 of 1920 * 1080 px), so finding
    // it amid the drawn page is the hard part.
    void small_boards_are_found_in_full_screenshots() {
        QFETCH(int, square);
        BoardPicture p;
        p.placement = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R";
        p.square = square;
        p.width = 1920;
        p.height = 1080;
        // Places the board off the centre. Even the largest, 320 px wide, ends at 1530 by 697 and
        // lies wholly inside the picture.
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
