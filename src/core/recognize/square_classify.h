#pragma once

#include "core/recognize/image_array.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace tarnwick::recognize {

// Square classes by index: 0 empty, 1-6 white P N B R Q K, 7-12 black p n b r q k.
inline constexpr std::array<const char*, 13> CLASSES = {"1", "P", "N", "B", "R", "Q", "K",
                                                        "p", "n", "b", "r", "q", "k"};
inline constexpr int SHAPE_SIZE = 28;
inline constexpr int SHAPE_COUNT = 6; // pawn, knight, bishop, rook, queen, king

// The network's shapes by index, in its output order.
namespace shapes {
inline constexpr int PAWN = 0;
inline constexpr int KNIGHT = 1;
inline constexpr int BISHOP = 2;
inline constexpr int ROOK = 3;
inline constexpr int QUEEN = 4;
inline constexpr int KING = 5;
} // namespace shapes

enum class PieceColor { white, black };

using BoardLabels = std::array<int, 64>; // row-major, row 0 = the picture's top = rank 8

using Rgb = std::array<float, 3>;

// The square's own colour as its patch shows it: per channel, the median of rings a little
// inside its edge, clear of a slightly misplaced cut and of a highlight's frame.
Rgb square_background(const ImageArray& patch);
// The silhouette of whatever stands on the square patch (cell x cell x 3), against the
// patch's own background or a given one.
Mask piece_mask(const ImageArray& patch);
Mask piece_mask(const ImageArray& patch, const Rgb& background);
// Whether the middle of the square shows only the square's own colour. Coordinates,
// highlight frames and strips of the neighbouring squares lie at the edge, where this
// does not look.
bool square_looks_empty(const ImageArray& patch);
bool square_looks_empty(const ImageArray& patch, const Rgb& background);
// The share of the square's middle that differs from its colour (MIN_CENTRE_AREA and more
// is a piece).
double centre_difference(const ImageArray& patch, const Rgb& background);
// White or black from the brightness of the piece's own fill; absent for an empty mask.
std::optional<PieceColor> piece_color(const ImageArray& patch, const Mask& mask);
// How light the piece's body is: the mean brightness (0..1) of the pixels under the
// silhouette eroded up to FILL_EROSION times.
double piece_fill(const ImageArray& patch, const Mask& mask);
// The same without the body's pixels of the square's own colour, which are holes in the
// drawing, unless they are MAX_HOLE_SHARE of it or more.
double piece_fill(const ImageArray& patch, const Mask& mask, const Rgb& square);
// piece_fill of the piece on a patch, through its own silhouette.
double detailed_fill(const ImageArray& patch);
double detailed_fill(const ImageArray& patch, const Rgb& background);
// White or black for each piece of one board from their fills: the pieces split into the
// two groups furthest apart, or by a fixed threshold when there are not two groups.
std::vector<PieceColor> split_colors(const std::vector<double>& fills);
// The same, knowing which pieces are drawn alike (index groups into `fills`): where the
// fills of one group lie GROUP_FILL_GAP apart, the group holds both colours and the
// threshold is placed in that gap. Given which pieces stand on light squares, a gap that
// only parts the two shades of square is not counted.
std::vector<PieceColor> split_colors(const std::vector<double>& fills,
                                     const std::vector<std::vector<int>>& alike,
                                     const std::vector<bool>& on_light = {});
// The silhouette cropped, scaled into SHAPE_SIZE x SHAPE_SIZE and centred; values 0..1.
ImageArray normalize_shape(const Mask& mask);

// What one square holds, decided without the network: emptiness, colour and the shape
// to classify.
struct SquareReading {
    bool occupied = false;
    PieceColor color = PieceColor::white; // of the piece alone; see split_colors
    double fill = 0.0;
    double area = 0.0;   // share of the patch under the silhouette
    double centre = 0.0; // see centre_difference
    ImageArray shape;    // SHAPE_SIZE x SHAPE_SIZE x 1 when occupied
    Mask mask;           // the silhouette on the patch, uncropped
};
// Whether a silhouette is a small disc in the square's middle: the dot that marks where a
// piece may go, not a piece.
bool looks_like_dot(const Mask& mask);
SquareReading read_square(const ImageArray& patch);
SquareReading read_square(const ImageArray& patch, const Rgb& background);

// The placement of the 64 classes followed by " w - - 0 1".
QString fen_from_labels(const BoardLabels& labels);
// Doubtful readings: "kings" per side without exactly one king, "pawns" once.
QStringList validate_fen(const QString& fen);

namespace detail {
inline constexpr double MASK_THRESHOLD = 45.0;
inline constexpr double MIN_PIECE_AREA = 0.06;
// A round mark in the middle of a square up to this share of it is a move hint's dot.
inline constexpr double MAX_DOT_AREA = 0.15;
// An edge line of a patch with this share set is a strip of the neighbouring square.
inline constexpr double EDGE_STRIP = 0.75;
inline constexpr double PIECE_LUMINANCE = 110.0;
// The middle of a square looked at for emptiness, as a share of its side from each edge,
// and the share of it that must differ from the square's colour for a piece.
inline constexpr double CENTRE_MARGIN = 0.25;
inline constexpr double MIN_CENTRE_AREA = 0.06;
// A piece alone is white from this fill; on a board, two groups of fills at least
// MIN_FILL_GAP apart are the two sides.
inline constexpr double FILL_THRESHOLD = 0.43;
inline constexpr double MIN_FILL_GAP = 0.25;
inline constexpr double GROUP_FILL_GAP = 0.10;
// A pixel this near the square's colour (RGB distance) is the square seen through the
// piece.
inline constexpr double HOLE_DISTANCE = 12.0;
inline constexpr double MAX_HOLE_SHARE = 0.3;
// Side of the patches that colours are judged on.
inline constexpr int DETAIL_CELL = 64;
// Erosions of a silhouette on a DETAIL_CELL patch before its fill is judged.
inline constexpr int FILL_EROSION = 4;
} // namespace detail

} // namespace tarnwick::recognize
