// The board read as a whole on real pictures of our own sets: where the network reads a
// style consistently wrong (a set whose kings, queens and bishops it takes for one another
// in a cycle), the set's own evidence puts the shapes right; where the network is right,
// nothing changes, promotions included.
#include "app/assets.h"
#include "core/recognize/board_detect.h"
#include "core/recognize/board_reading.h"
#include "core/recognize/image_loading.h"
#include "core/recognize/onnx_classifier.h"
#include "core/recognize/resample.h"
#include "core/recognize/shape_consensus.h"
#include "support/board_picture.h"
#include "support/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::recognize;

namespace {

const QString SHAPES = "pnbrqk";

// Positions of real games; the reading test draws from the same file after its first 1000.
QStringList game_placements(int count) {
    QStringList out;
    QFile file(QDir(test::source_dir()).filePath("assets/puzzles/lichess_sample.jsonl"));
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    while (!file.atEnd() && out.size() < count) {
        const QString fen =
            QJsonDocument::fromJson(file.readLine()).object().value("fen").toString();
        if (!fen.isEmpty()) {
            out << fen.section(' ', 0, 0);
        }
    }
    return out;
}

// One board as the reader sees it before the shapes are chosen: its squares' readings
// (which the evidence points into), the network's scores and the true shapes.
struct ReadBoard {
    std::vector<SquareReading> readings;
    std::vector<PieceEvidence> pieces;
    std::vector<int> truth;
    bool steps_before_right = true; // emptiness and colours read right

    // The scores as a network would give them that reads shape s as `reads[s]`.
    std::vector<PieceEvidence> misread(const std::array<int, SHAPE_COUNT>& reads) const {
        std::vector<PieceEvidence> out = pieces;
        for (PieceEvidence& piece : out) {
            const auto scores = piece.scores;
            for (std::size_t s = 0; s < scores.size(); ++s) {
                piece.scores[static_cast<std::size_t>(reads[s])] = scores[s];
            }
        }
        return out;
    }
};

ReadBoard read(const QString& set, const QString& placement, int square, unsigned seed) {
    test::BoardPicture p;
    p.piece_set = set;
    p.placement = placement;
    p.square = square;
    p.seed = seed;
    p.coordinates = seed % 2 == 0;
    const ByteImage image = image_array_from(test::render_board(p));
    const std::vector<ImageArray> detailed =
        extract_cells(image, BoardBox{0, 0, 8 * square}, detail::DETAIL_CELL);
    std::vector<ImageArray> patches;
    for (const ImageArray& patch : detailed) {
        patches.push_back(halve(patch));
    }
    ReadBoard board;
    board.readings = read_board(patches, detailed);
    const QString squares = test::placement_squares(placement);
    std::vector<float> shapes;
    for (int i = 0; i < 64; ++i) {
        const SquareReading& reading = board.readings[static_cast<std::size_t>(i)];
        const QChar want = squares[i];
        if (reading.occupied != (want != '.') ||
            (reading.occupied && (reading.color == PieceColor::white) != want.isUpper())) {
            board.steps_before_right = false;
        }
        if (!reading.occupied) {
            continue;
        }
        shapes.insert(shapes.end(), reading.shape.values.begin(), reading.shape.values.end());
        PieceEvidence piece;
        piece.square = i;
        piece.color = reading.color;
        piece.mask = &reading.mask;
        board.pieces.push_back(piece);
        board.truth.push_back(static_cast<int>(SHAPES.indexOf(want.toLower())));
    }
    if (!board.pieces.empty()) {
        const auto scores = load_classifier()->scores(shapes);
        for (std::size_t k = 0; k < board.pieces.size(); ++k) {
            board.pieces[k].scores = scores[k];
        }
    }
    return board;
}

using Reads = std::array<int, SHAPE_COUNT>;
using namespace tarnwick::recognize::shapes;

// Whether the shapes are what a set without promotions allows: one king a side, a queen,
// two knights, rooks and bishops, the bishops on opposite shades, eight pawns and none on
// the first or last rank.
bool allowed(const std::vector<int>& shapes, const std::vector<PieceEvidence>& pieces) {
    std::array<std::array<int, SHAPE_COUNT>, 2> count{};
    std::array<std::array<int, 2>, 2> bishops{};
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const std::size_t side = pieces[k].color == PieceColor::white ? 0 : 1;
        const int square = pieces[k].square;
        ++count[side][static_cast<std::size_t>(shapes[k])];
        if (shapes[k] == BISHOP) {
            ++bishops[side][static_cast<std::size_t>((square / 8 + square % 8) % 2)];
        }
        if (shapes[k] == PAWN && (square < 8 || square >= 56)) {
            return false;
        }
    }
    for (std::size_t side = 0; side < 2; ++side) {
        const auto& c = count[side];
        if (c[KING] != 1 || c[QUEEN] > 1 || c[KNIGHT] > 2 || c[ROOK] > 2 || c[PAWN] > 8 ||
            bishops[side][0] > 1 || bishops[side][1] > 1) {
            return false;
        }
    }
    return true;
}

// A side's one king, and pawns: eight at most, none on the first or last rank.
bool keeps_hard_rules(const std::vector<int>& shapes, const std::vector<PieceEvidence>& pieces) {
    std::array<int, 2> kings{};
    std::array<int, 2> pawns{};
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const std::size_t side = pieces[k].color == PieceColor::white ? 0 : 1;
        const int square = pieces[k].square;
        kings[side] += shapes[k] == KING ? 1 : 0;
        pawns[side] += shapes[k] == PAWN ? 1 : 0;
        if (shapes[k] == PAWN && (square < 8 || square >= 56)) {
            return false;
        }
    }
    return kings[0] == 1 && kings[1] == 1 && pawns[0] <= 8 && pawns[1] <= 8;
}

std::vector<int> relabelled(const std::vector<int>& shapes, const Reads& reads) {
    std::vector<int> out(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        out[i] = reads[static_cast<std::size_t>(shapes[i])];
    }
    return out;
}

// Every reading of the board by exchanging its shapes that a set without promotions allows.
QList<std::vector<int>> readings_keeping_rules(const std::vector<int>& shapes,
                                               const std::vector<PieceEvidence>& pieces) {
    QList<std::vector<int>> out;
    Reads reads{0, 1, 2, 3, 4, 5};
    do {
        const std::vector<int> other = relabelled(shapes, reads);
        if (allowed(other, pieces) && !out.contains(other)) {
            out << other;
        }
    } while (std::next_permutation(reads.begin(), reads.end()));
    return out;
}

// Whether the misreading breaks a rule no position escapes while exchanging its shapes
// leaves one reading alone that keeps every rule.
bool decides(const std::vector<int>& misread, const std::vector<PieceEvidence>& pieces) {
    return !keeps_hard_rules(misread, pieces) &&
           readings_keeping_rules(misread, pieces).size() == 1;
}

// The true shapes of a placement's pieces and where they stand, in the reader's order.
std::pair<std::vector<int>, std::vector<PieceEvidence>> position_of(const QString& placement) {
    const QString squares = test::placement_squares(placement);
    std::vector<int> shapes;
    std::vector<PieceEvidence> pieces;
    for (int i = 0; i < 64; ++i) {
        if (squares[i] != '.') {
            PieceEvidence piece;
            piece.square = i;
            piece.color = squares[i].isUpper() ? PieceColor::white : PieceColor::black;
            pieces.push_back(piece);
            shapes.push_back(static_cast<int>(SHAPES.indexOf(squares[i].toLower())));
        }
    }
    return {shapes, pieces};
}

QString shapes_text(const std::vector<int>& shapes, const std::vector<PieceEvidence>& pieces) {
    QString text;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const QChar letter = SHAPES[shapes[k]];
        text += QString("%1%2%3 ")
                    .arg(QChar('a' + pieces[k].square % 8))
                    .arg(8 - pieces[k].square / 8)
                    .arg(pieces[k].color == PieceColor::white ? letter.toUpper() : letter);
    }
    return text;
}

} // namespace

Q_DECLARE_METATYPE(Reads)

class TestSetConsensus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!onnx_runtime_available()) {
            QFAIL("ONNX Runtime is missing: run tools/fetch_onnxruntime.sh");
        }
    }

    // Each shipped set read by a network that takes its shapes for others in one way.
    // Where that reading breaks a rule no position escapes (a side without its king or
    // with two, a pawn on the first or last rank) and one reading of the set alone keeps
    // every rule, that one comes back; where the reading breaks no rule, it stands; and
    // elsewhere it stands too, or each side keeps one king and its pawns off the edge
    // ranks. As drawn, every board reads right.
    void a_style_read_wrong_one_way_is_put_right_by_its_counts_data() {
        QTest::addColumn<Reads>("reads");
        QTest::addColumn<bool>("counts_can_decide");
        QTest::newRow("kings as queens, queens as bishops, bishops as kings")
            << Reads{PAWN, KNIGHT, KING, ROOK, BISHOP, QUEEN} << true;
        QTest::newRow("kings as bishops, bishops as queens, queens as kings")
            << Reads{PAWN, KNIGHT, QUEEN, ROOK, KING, BISHOP} << true;
        QTest::newRow("kings and queens exchanged")
            << Reads{PAWN, KNIGHT, BISHOP, ROOK, KING, QUEEN} << true;
        // Counts cannot tell a queen from a bishop, nor a rook from a knight.
        QTest::newRow("queens and bishops exchanged")
            << Reads{PAWN, KNIGHT, QUEEN, ROOK, BISHOP, KING} << false;
        QTest::newRow("rooks and pawns exchanged")
            << Reads{ROOK, KNIGHT, BISHOP, PAWN, QUEEN, KING} << false;
    }
    void a_style_read_wrong_one_way_is_put_right_by_its_counts() {
        QFETCH(Reads, reads);
        QFETCH(bool, counts_can_decide);
        // Boards that the counts decide and boards that they do not, found from the
        // positions alone before any is drawn.
        QStringList decided;
        QStringList open;
        for (const QString& placement : game_placements(1000)) {
            const auto [truth, pieces] = position_of(placement);
            const std::vector<int> misread = relabelled(truth, reads);
            if (!allowed(truth, pieces)) {
                continue;
            }
            if (decides(misread, pieces)) {
                if (decided.size() < 10) {
                    decided << placement;
                }
            } else if (open.size() < 12) {
                open << placement;
            }
        }
        QCOMPARE(decided.size(), counts_can_decide ? 10 : 0);
        int k = 0;
        QStringList failures;
        for (const QString& placement : decided + open) {
            const char* set = PIECE_SETS[static_cast<std::size_t>(k) % PIECE_SETS.size()];
            const ReadBoard board = read(set, placement, 40 + (k * 7) % 40, 1 + k);
            ++k;
            QVERIFY2(board.steps_before_right, qPrintable(placement));
            QCOMPARE(consistent_shapes(board.pieces), board.truth);
            const std::vector<int> misread = relabelled(board.truth, reads);
            const std::vector<int> got = consistent_shapes(board.misread(reads));
            const bool right = decided.contains(placement) ? got == board.truth
                               : allowed(misread, board.pieces)
                                   ? got == misread
                                   : got == misread || keeps_hard_rules(got, board.pieces);
            if (!right) {
                failures
                    << QString("%1 %2: %3").arg(set, placement, shapes_text(got, board.pieces));
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
    }

    // Promotions break the counts a set keeps to; a board that shows one is read as the
    // network reads it, not turned into another set's reading.
    void promotions_are_read_as_they_stand_data() {
        QTest::addColumn<QString>("placement");
        QTest::newRow("a second white queen") << "6k1/1Q3ppp/8/8/8/5Q2/5PPP/6K1";
        QTest::newRow("a third knight") << "6k1/5ppp/8/3N4/8/2N2N2/5PPP/6K1";
        QTest::newRow("two bishops on one shade") << "6k1/5ppp/8/8/2B5/8/B4PPP/6K1";
        QTest::newRow("a king, a queen and a bishop a side") << "3qk3/4b3/8/8/8/8/4B3/3QK3";
    }
    void promotions_are_read_as_they_stand() {
        QFETCH(QString, placement);
        int k = 0;
        int checked = 0;
        for (const char* set : PIECE_SETS) {
            const ReadBoard board = read(set, placement, 48 + 5 * k, 7 + k);
            ++k;
            // Emptiness and colours are not the consensus's to answer for.
            if (board.steps_before_right) {
                QCOMPARE(consistent_shapes(board.pieces), board.truth);
                ++checked;
            }
        }
        QVERIFY(checked >= 8);
    }
};

QTEST_MAIN(TestSetConsensus)
#include "test_set_consensus.moc"
