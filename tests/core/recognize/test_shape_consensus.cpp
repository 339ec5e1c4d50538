// Choosing the pieces' shapes for a whole board at once.
#include "core/recognize/shape_consensus.h"

#include <QTest>

using namespace tarnwick::recognize;

namespace {

using namespace tarnwick::recognize::shapes;

// Silhouettes on a 32 x 32 patch: a narrow column, a wide block, a disc on a foot, a
// column with a notch cut out of its top, and a column with a nub on its side.
Mask silhouette(char kind, int shift = 0) {
    Mask mask(32, 32);
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            const int x = c - shift;
            bool set = false;
            switch (kind) {
            case 'c':
                set = r >= 6 && r < 28 && x >= 12 && x < 20;
                break;
            case 'w':
                set = r >= 10 && r < 28 && x >= 6 && x < 26;
                break;
            case 'd': {
                const int dy = r - 12;
                const int dx = x - 16;
                set = dy * dy + dx * dx <= 36 || (r >= 18 && r < 28 && x >= 10 && x < 22);
                break;
            }
            case 'n':
                set = r >= 6 && r < 28 && x >= 10 && x < 22 && !(r < 14 && x >= 14 && x < 18);
                break;
            case 'e':
                set = (r >= 6 && r < 28 && x >= 12 && x < 20) ||
                      (r >= 16 && r < 20 && x >= 20 && x < 24);
                break;
            }
            mask.at(r, c) = set ? 1 : 0;
        }
    }
    return mask;
}

// Scores that favour `best`, with `second` behind (close behind unless told).
std::array<float, SHAPE_COUNT> favouring(int best, int second = -1, float second_score = 3.0f) {
    std::array<float, SHAPE_COUNT> scores{};
    scores.fill(-4.0f);
    scores[static_cast<std::size_t>(best)] = 4.0f;
    if (second >= 0) {
        scores[static_cast<std::size_t>(second)] = second_score;
    }
    return scores;
}

struct Board {
    std::vector<Mask> masks; // kept apart so that the evidence may point into them
    std::vector<PieceEvidence> pieces;

    void add(int square, PieceColor color, char kind, std::array<float, SHAPE_COUNT> scores,
             int shift = 0) {
        masks.push_back(silhouette(kind, shift));
        PieceEvidence piece;
        piece.square = square;
        piece.color = color;
        piece.scores = scores;
        pieces.push_back(piece);
    }
    std::vector<int> shapes() {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            pieces[i].mask = &masks[i];
        }
        return consistent_shapes(pieces);
    }
};

constexpr PieceColor W = PieceColor::white;
constexpr PieceColor B = PieceColor::black;

} // namespace

class TestShapeConsensus : public QObject {
    Q_OBJECT
private slots:
    void silhouettes_of_one_kind_are_close_and_kinds_far_apart() {
        QCOMPARE(silhouette_distance(silhouette('c'), silhouette('c')), 0.0);
        // A pixel's shift or a coordinate printed in a corner is no difference.
        QCOMPARE(silhouette_distance(silhouette('c'), silhouette('c', 1)), 0.0);
        Mask marked = silhouette('w');
        for (int r = 27; r < 32; ++r) {
            for (int c = 27; c < 32; ++c) {
                marked.at(r, c) = 1;
            }
        }
        QCOMPARE(silhouette_distance(silhouette('w'), marked), 0.0);
        QVERIFY(silhouette_distance(silhouette('c'), silhouette('w')) > 0.5);
        QVERIFY(silhouette_distance(silhouette('c'), silhouette('d')) > 0.5);
        // A notch of 4 x 8 pixels in a column is a different piece.
        QVERIFY(silhouette_distance(silhouette('c'), silhouette('n')) > detail::SAME_SILHOUETTE);
        QVERIFY(std::isinf(silhouette_distance(silhouette('c'), Mask(16, 16))));
    }

    void pieces_drawn_alike_take_one_shape() {
        // Four columns, one of them scored as a bishop: the group's evidence wins.
        Board board;
        board.add(20, W, 'c', favouring(PAWN));
        board.add(21, W, 'c', favouring(PAWN));
        board.add(30, B, 'c', favouring(PAWN), 1);
        board.add(31, B, 'c', favouring(BISHOP, PAWN));
        board.add(4, W, 'd', favouring(KING));
        board.add(60, B, 'd', favouring(KING));
        QCOMPARE(board.shapes(), (std::vector<int>{PAWN, PAWN, PAWN, PAWN, KING, KING}));
    }

    void two_kinds_of_one_side_never_share_a_shape() {
        // Wide blocks and columns both scored as rooks; the columns' second choice is pawn.
        Board board;
        board.add(1, W, 'w', favouring(ROOK));
        board.add(2, W, 'w', favouring(ROOK));
        board.add(40, W, 'c', favouring(ROOK, PAWN));
        board.add(41, W, 'c', favouring(ROOK, PAWN));
        board.add(42, W, 'c', favouring(ROOK, PAWN));
        board.add(4, W, 'd', favouring(KING));
        board.add(60, B, 'd', favouring(KING));
        QCOMPARE(board.shapes(), (std::vector<int>{ROOK, ROOK, PAWN, PAWN, PAWN, KING, KING}));
    }

    void one_kind_parted_by_a_small_change_keeps_its_shape() {
        // Pawns of both sides in two groups, a nub on some of them as a highlight's edge
        // might leave: closer than two kinds ever are. Both groups read as pawns.
        const double apart = silhouette_distance(silhouette('c'), silhouette('e'));
        QVERIFY(apart > detail::SAME_SILHOUETTE && apart < 1.0);
        const auto pawn = favouring(PAWN, BISHOP, 2.0f);
        Board board;
        board.add(40, W, 'c', pawn);
        board.add(41, W, 'c', pawn);
        board.add(42, B, 'c', pawn);
        board.add(44, W, 'e', pawn);
        board.add(45, B, 'e', pawn);
        board.add(46, B, 'e', pawn);
        board.add(4, W, 'd', favouring(KING));
        board.add(60, B, 'd', favouring(KING));
        QCOMPARE(board.shapes(),
                 (std::vector<int>{PAWN, PAWN, PAWN, PAWN, PAWN, PAWN, KING, KING}));
    }

    void each_side_gets_its_king() {
        // A king drawn nearly like its queen falls in the queens' group; the one that looks
        // most like a king leaves it.
        Board board;
        board.add(3, W, 'd', favouring(QUEEN, KING));
        board.add(59, B, 'd', favouring(QUEEN));
        board.add(12, B, 'd', favouring(QUEEN, KING), 1);
        board.add(52, W, 'n', favouring(KING));
        QCOMPARE(board.shapes(), (std::vector<int>{QUEEN, QUEEN, KING, KING}));
    }

    void the_crown_goes_to_the_piece_most_like_a_king() {
        // Kings and queens drawn with one outline: the group reads as queens, and each side
        // needs a king from it. A queen with king second comes first on the board; the
        // white king, scored king, comes later and must still get the crown.
        Board board;
        board.add(2, W, 'd', favouring(QUEEN, KING, 2.0f));
        board.add(9, B, 'd', favouring(KING, QUEEN, 1.0f));
        for (int square : {10, 31, 54, 60, 61}) {
            board.add(square, B, 'd', favouring(QUEEN));
        }
        board.add(18, W, 'd', favouring(KING, QUEEN, 1.0f));
        QCOMPARE(board.shapes(),
                 (std::vector<int>{QUEEN, KING, QUEEN, QUEEN, QUEEN, QUEEN, QUEEN, KING}));
    }

    void the_crown_goes_to_the_taller_of_two_the_network_cannot_tell_apart() {
        // A wide block (18 px tall) scored king a little over queen, a column (22 px) the
        // other way round: a set draws its king tallest.
        Board board;
        board.add(60, W, 'w', favouring(KING, QUEEN, 3.5f));
        board.add(59, W, 'c', favouring(QUEEN, KING, 3.5f));
        board.add(4, B, 'd', favouring(KING));
        QCOMPARE(board.shapes(), (std::vector<int>{QUEEN, KING, KING}));
    }

    void two_pieces_drawn_alike_between_queen_and_bishop_are_bishops() {
        // One side's two like pieces on opposite shades, scored queen a little over
        // bishop: a second queen takes a promotion, a pair of bishops does not.
        Board board;
        board.add(58, W, 'c', favouring(QUEEN, BISHOP, 3.5f));
        board.add(61, W, 'c', favouring(QUEEN, BISHOP, 3.5f));
        board.add(60, W, 'w', favouring(KING));
        board.add(4, B, 'd', favouring(KING));
        QCOMPARE(board.shapes(), (std::vector<int>{BISHOP, BISHOP, KING, KING}));
    }

    void a_set_whose_bishops_look_like_kings_keeps_its_kings() {
        // Six bishops scored as kings, bishop a distant second; the kings are scored king
        // with queen behind, and queens stand on the board as well. Giving the kings'
        // group away first to the queens traps a search by single changes: only moving
        // the bishops and the kings at once reads the board.
        const auto bishop_like_king = favouring(KING, BISHOP, 1.5f);
        const auto king_like_queen = favouring(KING, QUEEN, 1.5f);
        Board board;
        board.add(3, W, 'd', king_like_queen);
        board.add(9, B, 'd', king_like_queen);
        for (int square : {4, 13, 31, 41}) {
            board.add(square, W, 'c', bishop_like_king);
        }
        for (int square : {15, 49}) {
            board.add(square, B, 'c', bishop_like_king);
        }
        board.add(10, W, 'w', favouring(QUEEN));
        for (int square : {11, 38, 52, 54}) {
            board.add(square, B, 'w', favouring(QUEEN));
        }
        const std::vector<int> want{KING,   KING,  BISHOP, BISHOP, BISHOP, BISHOP, BISHOP,
                                    BISHOP, QUEEN, QUEEN,  QUEEN,  QUEEN,  QUEEN};
        QCOMPARE(board.shapes(), want);
    }

    void pawns_keep_off_the_edge_ranks() {
        // A lone column on the first rank scored pawn, knight close behind.
        Board board;
        board.add(58, W, 'c', favouring(PAWN, KNIGHT));
        board.add(4, W, 'd', favouring(KING));
        board.add(60, B, 'd', favouring(KING));
        QCOMPARE(board.shapes().front(), KNIGHT);
    }

    void a_board_of_kings_alone_and_an_empty_board() {
        Board kings;
        kings.add(4, W, 'd', favouring(KING));
        kings.add(60, B, 'd', favouring(KING));
        QCOMPARE(kings.shapes(), (std::vector<int>{KING, KING}));
        QVERIFY(consistent_shapes({}).empty());
    }
};

QTEST_MAIN(TestShapeConsensus)
#include "test_shape_consensus.moc"
